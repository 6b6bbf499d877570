// Each example shows what the README says it shows, checked on the state of a full run: the
// heated box keeps its mass, the furnace shaft vents through its open top so its mass levels off,
// the channel's flow speeds up past its block, and the reformer converts about half of species 1
// by the outlet, most next to the heated wall. Full runs take seconds only when optimised, so
// these run in builds without the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The gas mass of every cell, summed in cell order in double precision.
double TotalMass(const Model& m) {
  double total = 0;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    for (int k = 0; k <= m.nSpec; ++k) total += m.SpMass(c, k, 0);
  }
  return total;
}

int32_t CellAt(const Model& m, int32_t x, int32_t y) {
  return 1 + x + y * m.DimSize[1];
}

// A port that samples the model at the end of chosen iterations.
class SamplingPort : public testing::RecordingPort {
 public:
  std::function<void(const Model&)> atIteration;
  void IterationEnded(Model& m) override {
    if (atIteration) atIteration(m);
  }
};

// Runs the example as shipped, in a scratch folder (the run writes beside the model), but without
// its pictures: this port has no picture surface.
class ExampleRun : public ::testing::Test {
 protected:
  void Run(const std::string& name) {
    const fs::path examples = DRAVIK_EXAMPLES_DIR;
    const std::regex pictures("FT[0-9]+");
    dir_.Write(name + ".gmt",
               std::regex_replace(ReadFile(examples / (name + ".gmt")), pictures, "FT1000000000"));
    const bool rad = fs::exists(examples / (name + "_rad"));
    if (rad) dir_.Write(name + "_rad", ReadFile(examples / (name + "_rad")));
    testing::CurrentDir here(dir_.Path());
    m_.BatchMode = 1;
    ASSERT_TRUE(ReadGeometry(m_, port_, dir_.Path(), name + ".gmt"));
    if (rad) {
      ASSERT_TRUE(ImportViewFactors(m_, port_));
    }
    port_.messages.clear();
    ASSERT_TRUE(RunSimulation(m_, port_));
    EXPECT_TRUE(port_.messages.empty()) << port_.messages.front();
    EXPECT_FALSE(m_.Outcome.negativeDensity);
  }

  testing::TempDir dir_;
  Model m_;
  SamplingPort port_;
};

TEST_F(ExampleRun, HeatedBoxKeepsItsMass) {
  double first = 0;
  port_.atIteration = [&](const Model& m) {
    if (m.IterCount == 1) first = TotalMass(m);
  };
  Run("heated_box");
  const double last = TotalMass(m_);
  // Rounded in single precision at every step, it keeps 2 parts in 10^7 over the run.
  EXPECT_NEAR(last, first, first * 1e-5);
}

TEST_F(ExampleRun, FurnaceShaftVentsAndItsMassLevelsOff) {
  std::map<int32_t, double> mass;  // at 0.3, 0.6 and 0.9 s
  port_.atIteration = [&](const Model& m) {
    if (m.IterCount % 10000 == 0) mass[m.IterCount] = TotalMass(m);
  };
  Run("furnace_shaft");
  ASSERT_EQ(mass.size(), 3u);
  // Closed, the shaft would fill with the burner's gas and gain 15 % between 0.3 and 0.9 s.
  // Venting, it loses a little as hot gas takes the place of cooler gas, less and less.
  const double early = mass[20000] - mass[10000];
  const double late = mass[30000] - mass[20000];
  EXPECT_LT(std::abs(late), 0.5 * std::abs(early));
  EXPECT_LT(std::abs(late), 0.01 * mass[20000]);
  // The pressure below the open top stays at the held 101.3 kPa.
  double highest = 0;
  for (int32_t x = 1; x < m_.DimSize[1] - 1; ++x) {
    highest = std::max(highest, std::abs(double{m_.PP[CellAt(m_, x, 1)]} - 101300.0));
  }
  EXPECT_LT(highest, 500.0);
}

TEST_F(ExampleRun, ChannelSpeedsUpPastItsBlock) {
  Run("channel");
  // The block fills columns 10 to 13 of rows 6 to 9; the flow comes in at 5 m/s.
  float fastest = 0;
  for (int32_t x = 10; x <= 13; ++x) {
    for (int32_t y : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}) {
      fastest = std::max(fastest, m_.Vel(1, CellAt(m_, x, y)));
    }
  }
  const float inflow = m_.Vel(1, CellAt(m_, 0, 2));
  EXPECT_NEAR(inflow, 5.0, 0.5);
  // About 8 m/s.
  EXPECT_GT(fastest, 7.0f);
  EXPECT_LT(fastest, 9.0f);
}

TEST_F(ExampleRun, ReformerConvertsAboutHalfBeforeTheOutlet) {
  Run("reformer_tube");
  // Fed with 10 % of species 1; the last reaction cells before the outlet are column 22, the
  // heated wall is row 0.
  const int32_t last = m_.DimSize[1] - 2;
  double left = 0;
  const int32_t rows = m_.DimSize[2] - 1;
  for (int32_t y = 1; y <= rows; ++y) left += m_.CC(1, CellAt(m_, last, y));
  const double converted = 1.0 - left / rows / 0.1;
  const double nextToWall = 1.0 - m_.CC(1, CellAt(m_, last, 1)) / 0.1;
  const double farthest = 1.0 - m_.CC(1, CellAt(m_, last, rows)) / 0.1;
  // About half: 48 % over the four rows, 87 % next to the wall, 15 % farthest from it.
  EXPECT_GT(converted, 0.4);
  EXPECT_LT(converted, 0.6);
  EXPECT_GT(nextToWall, farthest);
}

}  // namespace
}  // namespace dravik
