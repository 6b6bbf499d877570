// The engine's passes allocate no memory: everything they use is sized at import. Its own test
// program, because it replaces the global allocation functions to watch them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/derived.h"
#include "engine/rates.h"
#include "engine/simulation.h"
#include "support/gmt_builder.h"
#include "support/session.h"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<bool> gWatching{false};
}  // namespace

void* operator new(std::size_t size) {
  if (gWatching) ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace dravik {
namespace {

TEST(Engine, StagesAllocateNothing) {
  // Large enough for the passes to run on several threads, with every kind of flag and a link.
  std::vector<std::vector<std::string>> rows(100, std::vector<std::string>(100));
  rows[3][4] = "WT-1:TT400";
  rows[5][5] = "WP-1:PP102000";
  rows[7][1] = "WV1;-2:VV1;1";
  rows[9][9] = "WC1:CC1;0.5";
  rows[2][2] = "WC-1:CC1;0.2";
  testing::Session s(testing::Layer2D("NS1:DT0.00001:NT1:TR10:GP15;1", rows));
  ASSERT_TRUE(RunSimulation(s.model, s.port));
  Model& m = s.model;

  gWatching = true;
  ::operator delete(::operator new(1));  // the watch itself works (a call, never elided)
  ASSERT_EQ(gAllocations.exchange(0), 1);
  for (int stage = 1; stage <= 4; ++stage) {
    AdvanceStage(m, stage, stage < 4 ? 0.5f * m.DT : m.DT);
    UpdateDerived(m, s.port);
    EvalRates(m, stage);
  }
  gWatching = false;
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace dravik
