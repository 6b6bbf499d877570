// How a pass over cells (or over lines, bytes or pages) shares its work among threads: the
// range is cut into contiguous chunks, and each chunk goes whole to whichever thread is free.
// Every pass that runs on several threads does it this way; how large its chunks are and how
// many threads it takes is the pass's own choice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace dravik {

// The threads a pass may use: as many as the machine offers, or one without OpenMP.
inline int MaxThreads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// MaxThreads() for a pass over `items` of at least `fewest` items, one below that: starting
// threads for a small pass costs more than they bring.
inline int ThreadsFor(int64_t items, int64_t fewest) {
  return items >= fewest ? MaxThreads() : 1;
}

// One chunk: its number (chunks are numbered in the order of the range) and its items.
struct Chunk {
  int64_t index = 0;
  int64_t begin = 0;
  int64_t end = 0;
};

// The range [begin, end) cut into `count` chunks of `size` items each, the last one shorter,
// shared among `threads` threads.
struct Chunks {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t size = 1;
  int64_t count = 0;
  int threads = 1;

  Chunk At(int64_t i) const {
    const int64_t b = begin + i * size;
    return {i, b, std::min(end, b + size)};
  }
};

// [begin, end) in chunks of `size` items (at least 1).
inline Chunks ChunksOf(int64_t begin, int64_t end, int64_t size, int threads) {
  size = std::max<int64_t>(1, size);
  const int64_t n = std::max<int64_t>(0, end - begin);
  return {begin, end, size, (n + size - 1) / size, std::max(1, threads)};
}

// [begin, end) in at most `count` chunks of nearly equal size.
inline Chunks SplitInto(int64_t begin, int64_t end, int64_t count, int threads) {
  const int64_t n = std::max<int64_t>(0, end - begin);
  count = std::max<int64_t>(1, count);
  return ChunksOf(begin, end, (n + count - 1) / count, threads);
}

// Calls fn(chunk) for every chunk, each on whichever thread is free, on this thread alone when
// there is one chunk or one thread; true when any call returned true. An exception thrown by a
// call must not leave a thread of the team: the first one in chunk order is thrown again once
// every chunk is done.
template <class Fn>
bool AnyChunk(const Chunks& chunks, Fn&& fn) {
  bool any = false;
  std::exception_ptr failure;
  int64_t failedAt = chunks.count;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) reduction(||     \
                                                        : any) \
    num_threads(chunks.threads) if (chunks.threads > 1 && chunks.count > 1)
#endif
  for (int64_t i = 0; i < chunks.count; ++i) {
    try {
      if (fn(chunks.At(i))) any = true;
    } catch (...) {
#ifdef _OPENMP
#pragma omp critical(dravik_chunk_failure)
#endif
      if (i < failedAt) {
        failedAt = i;
        failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  return any;
}

// AnyChunk for calls that return nothing.
template <class Fn>
void ForEachChunk(const Chunks& chunks, Fn&& fn) {
  AnyChunk(chunks, [&fn](const Chunk& c) {
    fn(c);
    return false;
  });
}

}  // namespace dravik
