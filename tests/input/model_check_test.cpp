#include "input/model_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "input/geometry_reader.h"
#include "support/current_dir.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

// The default gas: Rgas = 101300 / 298.15 J/(kg K), at 298.15 K.
const double kSound = std::sqrt(101300.0);

struct StepCase {
  const char* name;
  std::string model;
  double stable;  // s, worked out by hand from the rule of the header
  std::vector<int32_t> limitingAt;
  bool waveLimited;  // the waves alone give the estimate, give or take the slow diffusion
};

// The fastest rates by hand: waves 2 c sqrt(sum 1 / DD^2) against 2 sqrt(2), diffusion twice the
// face coefficients against 2.785.
std::vector<StepCase> Cases() {
  using testing::Layer2D;
  using testing::Row1D;
  const double reach = 2.0 * std::sqrt(2.0);
  return {
      // A row of 1 cm cells: sqrt(2) DD / c.
      // The middle cell conducts through two faces, which makes it the slowest by a little.
      {"Row", Row1D("DT1E-5", {"", "", ""}), reach / (2 * kSound / 0.01), {1}, true},
      // 2 x 2 cells of 1 cm: DD / c. The cell at 4 x 298.15 K has twice the sound speed.
      {"HotCell",
       Layer2D("DT1E-5", {{"", "TT1192.6"}, {"", ""}}),
       reach / (2 * 2 * kSound * std::sqrt(2.0) / 0.01),
       {1, 0},
       true},
      // 1 x 4 cm cells: c sqrt(1 / 0.01^2 + 1 / 0.04^2).
      {"Oblong",
       Layer2D("DT1E-5:DD1;0.01:DD2;0.04", {{"", ""}, {"", ""}}),
       reach / (2 * kSound * std::sqrt(1e4 + 625.0)),
       {0, 0},
       true},
      // A wall carries no wave, however hot it is.
      {"HotWall",
       Row1D("DT1E-5", {"", "", "TT1192.6:WV0;2"}),
       reach / (2 * kSound / 0.01),
       {1},
       true},
      // Conduction in 1 mm cells of the default gas (1 kg/m3, CP 1000) with LA 2000: CondK / (CP
      // x mass) = LA / (CP RH DD^2) = 2000 per second per face; the middle cell has two faces.
      {"Conduction",
       Row1D("DT1E-9:DD0;0.001:LA2000", {"", "", ""}),
       1.0 / (2 * kSound / 0.001 / reach + 2 * 2 * 2e6 / 2.785293563405282),
       {1},
       false},
  };
}

void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.name;
}

class StableStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(StableStep, FollowsTheRuleOfTheScheme) {
  const StepCase& c = GetParam();
  testing::TempDir dir;
  testing::CurrentDir here(dir.Path());
  dir.Write("m.gmt", c.model);
  Model m;
  m.BatchMode = 1;
  testing::RecordingPort port;
  ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), "m.gmt"));
  const ModelFacts facts = CheckModel(m, port);
  ASSERT_TRUE(facts.accepted) << port.messages.back();
  const TimeStepLimit& step = facts.step;
  ASSERT_TRUE(step.known);
  // The default gas conducts, which shortens the step of the waves by about 1e-5.
  EXPECT_NEAR(step.stableDt, c.stable, c.stable * 1e-4);
  EXPECT_EQ(step.limitingAt, c.limitingAt);
  EXPECT_EQ(std::abs(step.waveDt - step.stableDt) < step.stableDt * 1e-4, c.waveLimited);
  EXPECT_NEAR(step.ratio, step.dt / c.stable, step.ratio * 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Models, StableStep, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StableStep, SuggestsARoundStepBelowTheEstimate) {
  struct Case {
    double step, suggested;
  };
  for (const Case c : {Case{3.0812e-5, 2.7e-5}, Case{1.0, 0.9}, Case{0.0002494, 0.00022},
                       Case{1e-3, 9e-4}, Case{0, 0}}) {
    EXPECT_NEAR(SuggestedStep(c.step), c.suggested, c.suggested * 1e-9) << c.step;
    EXPECT_LE(SuggestedStep(c.step), c.step);
  }
}

}  // namespace
}  // namespace dravik
