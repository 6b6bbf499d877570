/*
 * Checks how a half-open range is cut into chunks and how work on those chunks is run across
 * threads. The cutting tests vary the range and the chunk size or count, and pass each result to
 * one shared helper that walks the chunks from end to end. The running tests count calls per item
 * or per chunk with atomics, since callbacks may run at the same time, and look at the counts only
 * after the call returns.
 */
#include "model/chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace dravik {
namespace {

// Chunks that cover [begin, end) once, in order, none empty and none above `size`.
void ExpectCover(const Chunks& chunks, int64_t begin, int64_t end) {
  int64_t next = begin;
  for (int64_t i = 0; i < chunks.count; ++i) {
    const Chunk c = chunks.At(i);
    EXPECT_EQ(c.index, i);
    ASSERT_EQ(c.begin, next) << "chunk " << i;
    EXPECT_LT(c.begin, c.end) << "chunk " << i;
    EXPECT_LE(c.end - c.begin, chunks.size) << "chunk " << i;
    next = c.end;
  }
  // For a reversed range such as [3, 1) no chunk is made and `next` stays at 3, hence the larger
  // of the two bounds.
  EXPECT_EQ(next, std::max(begin, end));
}

TEST(Chunks, CoverTheRangeInOrder) {
  struct Case {
    int64_t begin, end, size;
  };
  for (const Case& k : std::vector<Case>{{1, 1, 4},
                                         {1, 2, 4},
                                         {1, 9, 4},
                                         {1, 10, 4},
                                         {0, 4096, 4096},
                                         {5, 4102, 4096},
                                         {3, 1, 2}}) {
    const Chunks chunks = ChunksOf(k.begin, k.end, k.size, 3);
    SCOPED_TRACE(testing::Message() << "[" << k.begin << ", " << k.end << ") by " << k.size);
    // Rounds up, so [1, 10) by 4 gives (9 + 3) / 4 = 3 chunks, of 4, 4 and 1 items.
    EXPECT_EQ(chunks.count, k.end > k.begin ? (k.end - k.begin + k.size - 1) / k.size : 0);
    ExpectCover(chunks, k.begin, k.end);
  }
}

TEST(Chunks, SplitIntoGivesAtMostTheCountAskedFor) {
  struct Case {
    int64_t begin, end, count;
  };
  for (const Case& k :
       std::vector<Case>{{0, 10, 4}, {0, 9, 4}, {1, 3, 8}, {1, 1 << 20, 6}, {7, 8, 1}}) {
    // Fewer chunks than asked for may come out: [0, 9) in 4 has size (9 + 3) / 4 = 3, which fills
    // only 3 chunks.
    const Chunks chunks = SplitInto(k.begin, k.end, k.count, 2);
    SCOPED_TRACE(testing::Message() << "[" << k.begin << ", " << k.end << ") in " << k.count);
    EXPECT_LE(chunks.count, k.count);
    // Every chunk but the last holds the range's share of one chunk, rounded up.
    EXPECT_EQ(chunks.size, (k.end - k.begin + k.count - 1) / k.count);
    ExpectCover(chunks, k.begin, k.end);
  }
}

TEST(Chunks, EveryItemIsWorkedOnOnceOnAnyNumberOfThreads) {
  for (int threads : {1, 2, 4, 7}) {
    std::vector<std::atomic<int>> seen(1000);
    // 1000 items by 37 make 28 chunks, the last holding a single item.
    ForEachChunk(ChunksOf(0, 1000, 37, threads), [&](const Chunk& c) {
      for (int64_t i = c.begin; i < c.end; ++i) ++seen[static_cast<std::size_t>(i)];
    });
    for (std::size_t i = 0; i < seen.size(); ++i) {
      ASSERT_EQ(seen[i].load(), 1) << "item " << i << " on " << threads << " threads";
    }
  }
}

TEST(Chunks, AnyChunkTellsWhetherAnyCallSaidYes) {
  const Chunks chunks = ChunksOf(0, 100, 10, 4);
  EXPECT_FALSE(AnyChunk(chunks, [](const Chunk&) { return false; }));
  EXPECT_TRUE(AnyChunk(chunks, [](const Chunk& c) { return c.index == 7; }));
  // An empty range makes no call, so even a callback that says yes gives false.
  EXPECT_FALSE(AnyChunk(ChunksOf(0, 0, 10, 4), [](const Chunk&) { return true; }));
}

// A failing chunk lets every other chunk run, and the failure of the first failing chunk in
// chunk order comes out, whichever thread met its failure first.
TEST(Chunks, TheFirstFailureInChunkOrderIsThrownAfterAllChunks) {
  for (int threads : {1, 4}) {
    std::atomic<int> ran = 0;
    try {
      ForEachChunk(ChunksOf(0, 64, 1, threads), [&](const Chunk& c) {
        // Counted before the throws, so the failing chunks are among the 64.
        ++ran;
        if (c.index == 50) throw std::runtime_error("chunk 50");
        if (c.index == 20) throw std::runtime_error("chunk 20");
      });
      ADD_FAILURE() << "no exception on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "chunk 20");
    }
    EXPECT_EQ(ran.load(), 64);
  }
}

}  // namespace
}  // namespace dravik
