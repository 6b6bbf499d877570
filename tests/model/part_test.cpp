#include "model/part.h"

#include <gtest/gtest.h>

#include "support/scripted_peers.h"

#include <string>
#include <vector>

namespace dravik {
namespace {

using testing::ScriptedPeers;

TEST(PartSlices, PartsTileTheSlicesInOrderAndDifferByOneAtMost) {
  for (int32_t slices : {1, 2, 7, 8, 216}) {
    for (int32_t count = 1; count <= std::min(slices, 9); ++count) {
      int32_t next = 0;
      int32_t fewest = slices;
      int32_t most = 0;
      for (int32_t r = 0; r < count; ++r) {
        const SliceRange own = PartSlices(slices, r, count);
        ASSERT_EQ(own.first, next) << slices << " slices, part " << r << " of " << count;
        next = own.last + 1;
        fewest = std::min(fewest, own.Count());
        most = std::max(most, own.Count());
        for (int32_t s = own.first; s <= own.last; ++s) EXPECT_EQ(SliceOwner(slices, s, count), r);
        // One halo slice on each side where there is a neighbour.
        const SliceRange held = HeldSlices(slices, r, count);
        EXPECT_EQ(held.first, own.first - (r > 0 ? 1 : 0));
        EXPECT_EQ(held.last, own.last + (r + 1 < count ? 1 : 0));
      }
      EXPECT_EQ(next, slices);
      EXPECT_GE(fewest, 1);
      EXPECT_LE(most - fewest, 1);
    }
  }
}

// The bytes a part sends for a finding, as FirstFinding makes them.
std::string Sent(const PartFinding& finding) {
  std::string bytes;
  struct Echo : ScriptedPeers {
    std::string* out = nullptr;
    std::string GatherAll(std::string_view mine) const override {
      *out = std::string(mine);
      return {};
    }
  } echo;
  echo.out = &bytes;
  FirstFinding(echo, finding);
  return bytes;
}

TEST(FirstFinding, ThePartFirstInCellOrderSpeaksForAll) {
  const PartFinding none;
  const PartFinding refusal{'r', "Cell 40 (coordinates 3, 1, 2) has the temperature 0"};
  const PartFinding reaches{'s', ""};
  // Held whole: its own finding.
  EXPECT_EQ(FirstFinding(Alone(), refusal).text, refusal.text);
  // A part with nothing of its own hears the first of those before it, else after it.
  const ScriptedPeers around(Sent(none) + Sent(refusal), Sent(reaches));
  const PartFinding heard = FirstFinding(around, none);
  EXPECT_EQ(heard.kind, 'r');
  EXPECT_EQ(heard.text, refusal.text);
  const ScriptedPeers later(Sent(none), Sent(reaches) + Sent(refusal));
  EXPECT_EQ(FirstFinding(later, none).kind, 's');
  EXPECT_EQ(FirstFinding(later, refusal).text, refusal.text);
  const ScriptedPeers quiet(Sent(none), Sent(none));
  EXPECT_EQ(FirstFinding(quiet, none).kind, 0);
  EXPECT_FALSE(FirstRefusal(quiet, std::nullopt).has_value());
}

}  // namespace
}  // namespace dravik
