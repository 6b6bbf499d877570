#include "output/totals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"
#include "support/thread_peers.h"

namespace dravik {
namespace {

using testing::TempDir;

// 3 x 2 cells of 0.5 x 0.25 m (volume 0.125 m3 each, as the set-up would leave Vol), species 0
// and 1, with a state the display could show: every number is exact in binary, so the sums
// below are worked out by hand.
Model ShownState() {
  Model m = testing::MakeSetUpModel({3, 2}, 1);
  m.DT = 0.01f;
  m.IterCount = 80;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    m.Vol[c] = 0.125f;
    m.SpMass(c, 0, m.WorkSlot) = 0.25f * static_cast<float>(c);  // 0.25 .. 1.5, sum 5.25
    m.SpMass(c, 1, m.WorkSlot) = 0.125f;                         // sum 0.75
    m.CellMass[c] = m.SpMass(c, 0, m.WorkSlot) + 0.125f;         // sum 6
    m.Heat(c, m.WorkSlot) = 1000.0f * static_cast<float>(c);     // sum 21000
    m.PP[c] = 100000.0f + 64.0f * static_cast<float>(c);         // mean 100224
    m.RH[c] = m.CellMass[c] / m.Vol[c];
  }
  // Cell 5, (1 1), moves at (3, 4) m/s: speed 5, 1/2 x 1.375 kg x 25 = 17.1875 J. Cell 2, (1 0),
  // at (-1, 0): 1/2 x 0.625 x 1 = 0.3125 J.
  m.Vel(1, 5) = 3.0f;
  m.Vel(2, 5) = 4.0f;
  m.Vel(1, 2) = -1.0f;
  // The smallest density, 3 kg/m3, is that of cell 1 (0.375 kg in 0.125 m3) and of cell 4: the
  // first counts.
  m.RH[4] = 3.0f;
  return m;
}

TEST(Totals, SumTheShownStateOverEveryCell) {
  const Model m = ShownState();
  const Totals t = CollectTotals(m);
  EXPECT_EQ(t.mass, 6.0);
  EXPECT_EQ(t.species, std::vector<double>({5.25, 0.75}));
  EXPECT_EQ(t.heat, 21000.0);
  EXPECT_EQ(t.kinetic, 17.5);
  EXPECT_EQ(t.maxSpeed, 5.0);
  EXPECT_EQ(t.minDensity, 3.0);
  EXPECT_EQ(t.minDensityAt, std::vector<int32_t>({0, 0}));
  EXPECT_EQ(t.meanPressure, 100224.0);
}

TEST(Totals, TheSmallestDensityIsTheFirstInCellOrderAndANanBeatsEveryNumber) {
  struct Case {
    float rh3, rh6;
    std::vector<int32_t> at;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {1.0f, 1.0f, {2, 0}},  // cells 3 and 6 tie: cell 3 counts
      {4.0f, -1.0f, {2, 1}},
      {nan, -1.0f, {2, 0}},  // the density that is not a number is the cell to look at
      {-1.0f, nan, {2, 1}},
  };
  for (const Case& c : cases) {
    Model m = ShownState();
    m.RH[3] = c.rh3;
    m.RH[6] = c.rh6;
    EXPECT_EQ(CollectTotals(m).minDensityAt, c.at) << c.rh3 << " " << c.rh6;
  }
}

TEST(Totals, TheHeaderNamesEveryColumnWithItsUnitAndTheRowFollowsIt) {
  const Model m = ShownState();
  EXPECT_EQ(TotalsHeader(m),
            "iteration,time [s],mass [kg],species 0 mass [kg],species 1 mass [kg],heat [J],"
            "kinetic energy [J],max speed [m/s],min density [kg/m3],min density x1,"
            "min density x2,mean pressure [Pa]");
  // The time is 80 x 0.01 = 0.8 s, not the single-precision 0.79999995.
  EXPECT_EQ(TotalsRowOf(m, CollectTotals(m)), "80,0.8,6,5.25,0.75,21000,17.5,5,3,0,0,100224");
}

TEST(Totals, ChartsGroupTheSpeciesWithTheGasMass) {
  SeriesTable table;
  const Model m = ShownState();
  const std::string header = TotalsHeader(m);
  for (std::string_view name : SplitCommas(header)) table.columns.emplace_back(name);
  table.rows = {std::vector<double>(table.columns.size(), 1.0),
                std::vector<double>(table.columns.size(), 2.0)};
  std::vector<std::string> words;
  for (const NamedChart& chart : TotalsCharts(table, "duct")) {
    words.push_back(chart.word);
    EXPECT_EQ(chart.chart.xLabel, "time [s]");
    if (chart.word == "mass") {
      ASSERT_EQ(chart.chart.series.size(), 3u);
      EXPECT_EQ(chart.chart.series[0].name, "mass");
      EXPECT_EQ(chart.chart.series[2].name, "species 1 mass");
    } else {
      EXPECT_EQ(chart.chart.series.size(), 1u) << chart.word;
    }
  }
  EXPECT_EQ(words,
            std::vector<std::string>({"mass", "heat", "kinetic", "speed", "density", "pressure"}));
}

// A 3-D box of 3 x 2 cells in 5 layers with a different pressure and temperature in every cell,
// so that the order of the additions shows in the last bits of the sums, run for 3 iterations.
std::string UnevenBox() {
  std::string gmt = "NT3:DT1E-5:NS1:CC0;0.7:DD0.1;0.1:DD0.1;0.2\t\t\r\nL\t\t\r\n";
  int n = 0;
  for (int layer = 0; layer < 5; ++layer) {
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 3; ++col, ++n) {
        if (col > 0) gmt += '\t';
        gmt += "PP" + std::to_string(100000 + (n * 7919) % 3001) + ":TT" +
               std::to_string(290 + (n * 37) % 61);
        if (n % 4 == 1) gmt += ":CC1;0.3";
      }
      gmt += "\r\n";
    }
    gmt += "L\t\t\r\n";
  }
  return gmt;
}

class SharedTotals : public ::testing::TestWithParam<int> {};

TEST_P(SharedTotals, AreThoseOfTheModelHeldWhole) {
  const int parts = GetParam();
  TempDir dir;
  const testing::CurrentDir here(dir.Path());
  dir.Write("box.gmt", UnevenBox());

  Model whole;
  testing::RecordingPort port;
  ASSERT_TRUE(ReadGeometry(whole, port, dir.Path(), "box.gmt"));
  ASSERT_TRUE(RunSimulation(whole, port));
  const std::string expected = TotalsRowOf(whole, CollectTotals(whole));

  testing::ThreadGroup group(parts);
  std::string shared;
  group.Run([&](int rank, const Peers& peers) {
    Model m;
    QuietPort quiet;
    const bool read = ReadGeometryPart(m, quiet, dir.Path(), "box.gmt", peers, rank, parts);
    group.Hold(rank, m);
    if (!Agree(peers, quiet, read) || !RunSimulation(m, quiet)) {
      ADD_FAILURE() << "part " << rank << " of " << parts << " did not run";
      return;
    }
    const Totals t = CollectTotals(m);
    if (rank == 0) shared = TotalsRowOf(m, t);
  });
  EXPECT_EQ(shared, expected);
}

INSTANTIATE_TEST_SUITE_P(Parts, SharedTotals, ::testing::Values(2, 3, 5),
                         [](const auto& info) { return std::to_string(info.param) + "parts"; });

}  // namespace
}  // namespace dravik
