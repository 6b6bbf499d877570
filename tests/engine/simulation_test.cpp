#include "engine/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "input/geometry_reader.h"
#include "model/text_format.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/session.h"

namespace dravik {
namespace {

using testing::Layer2D;
using testing::Row1D;

using testing::Session;

// A 4 x 3 box with a hot cell, a pressure step, a second species, a held temperature, a held
// pressure and a prescribed inflow face, so every term of the balance moves something.
std::string BusyBox(const std::string& nt) {
  return Layer2D("NS1:DT0.00001:CC1;0.1:" + nt, {{"TT400", "", "PP102000", "WT-1:TT350"},
                                                 {"CC1;0.5", "WV1;-1:VV1;0.5", "", "WP-1:PP101000"},
                                                 {"", "TT320:CC1;0.3", "PP100500", ""}});
}

void ExpectSameState(const Model& a, const Model& b) {
  ASSERT_EQ(a.nCells, b.nCells);
  for (int32_t c = 1; c <= a.nCells; ++c) {
    for (int s = 0; s <= 5; ++s) {
      for (int k = 0; k <= a.nSpec; ++k) ASSERT_EQ(a.SpMass(c, k, s), b.SpMass(c, k, s));
      ASSERT_EQ(a.Heat(c, s), b.Heat(c, s)) << c << " slot " << s;
      for (int j = 1; j <= a.nDim; ++j) ASSERT_EQ(a.Mom(j, c, s), b.Mom(j, c, s));
    }
    ASSERT_EQ(a.TT[c], b.TT[c]);
    ASSERT_EQ(a.PP[c], b.PP[c]);
    ASSERT_EQ(a.RH[c], b.RH[c]);
    for (int j = 1; j <= a.nDim; ++j) ASSERT_EQ(a.Vel(j, c), b.Vel(j, c));
  }
}

TEST(RunSimulation, WithoutNTEachRecalcIsOneIteration) {
  Session run(Row1D("DT0.01", {"TT300", ""}));
  RunSimulation(run.model, run.port);
  EXPECT_EQ(run.model.IterCount, 1);
  RunSimulation(run.model, run.port);
  EXPECT_EQ(run.model.IterCount, 1);
  ContCommand(run.model, run.port);
  EXPECT_EQ(run.model.IterCount, 2);
}

TEST(RunSimulation, ContinuationEqualsAnUninterruptedRun) {
  Session split(BusyBox("NT5"));
  RunSimulation(split.model, split.port);
  EXPECT_EQ(split.model.IterCount, 5);
  std::vector<int32_t> iterations;
  split.port.onYield = [&] {
    if (iterations.empty() || iterations.back() != split.model.IterCount) {
      iterations.push_back(split.model.IterCount);
    }
  };
  ContCommand(split.model, split.port);
  EXPECT_EQ(iterations, (std::vector<int32_t>{6, 7, 8, 9, 10}));

  Session whole(BusyBox("NT10"));
  RunSimulation(whole.model, whole.port);
  EXPECT_EQ(whole.model.IterCount, 10);
  ExpectSameState(split.model, whole.model);
}

TEST(RunSimulation, AnEmptyExtraSpeciesChangesNothing) {
  // Small models run a pass compiled for their shape, others a general one; a fifth species that
  // is nowhere moves the model from the first kind to the second, and must change no bit.
  const auto box = [](const std::string& species) {
    return Layer2D("NS" + species + ":DT0.00001:NT6:GG2;-9.81",
                   {{"TT400:CC1;0.2", "WT-1:TT350", "PP102000:CC3;0.4", "WP-1:CC2;0.1"},
                    {"WC1:CC1;0.5", "WV1;-1:VV1;0.5", "", "WC-1:CC2;0.3"},
                    {"", "TT320:CC1;0.3", "PP100500", ""}});
  };
  Session fixed(box("3"));
  Session general(box("4"));
  fixed.model.GP[11] = general.model.GP[11] = 1;
  fixed.model.GP[13] = general.model.GP[13] = 0.5f;
  fixed.model.GP[15] = general.model.GP[15] = 0.01f;
  ASSERT_TRUE(RunSimulation(fixed.model, fixed.port));
  ASSERT_TRUE(RunSimulation(general.model, general.port));
  const Model& a = fixed.model;
  const Model& b = general.model;
  for (int32_t c = 1; c <= a.nCells; ++c) {
    for (int s = 0; s <= 5; ++s) {
      for (int k = 0; k <= a.nSpec; ++k) ASSERT_EQ(a.SpMass(c, k, s), b.SpMass(c, k, s));
      ASSERT_EQ(b.SpMass(c, 4, s), 0.0f);
      ASSERT_EQ(a.Heat(c, s), b.Heat(c, s)) << c << " slot " << s;
      for (int j = 1; j <= a.nDim; ++j) ASSERT_EQ(a.Mom(j, c, s), b.Mom(j, c, s));
    }
    ASSERT_EQ(a.TT[c], b.TT[c]);
  }
}

TEST(RunSimulation, ContRightAfterAnImportStartsFresh) {
  Session recalc(BusyBox("NT3"));
  RunSimulation(recalc.model, recalc.port);
  Session cont(BusyBox("NT3"));
  ContCommand(cont.model, cont.port);
  EXPECT_EQ(cont.model.IterCount, 3);
  ExpectSameState(cont.model, recalc.model);
}

TEST(RunSimulation, WithoutGeometry) {
  testing::RecordingPort port;
  Model m;
  ContCommand(m, port);
  EXPECT_EQ(port.messages, std::vector<std::string>{"load an input geometry first"});
  port.messages.clear();
  RunSimulation(m, port);
  EXPECT_EQ(port.messages,
            (std::vector<std::string>{"select an input geometry first", "No geometry"}));
  EXPECT_EQ(m.IterCount, 0);
}

TEST(RunSimulation, YieldsAtEveryStageAndStopsAfterTheCurrentIteration) {
  Session run(BusyBox("NT-100"));  // MaxIter = -100: no limit
  std::vector<int> yieldsPerIteration(8, 0);
  run.port.onYield = [&] {
    ++yieldsPerIteration[static_cast<std::size_t>(run.model.IterCount)];
    if (run.model.IterCount == 3) run.model.StopRun = 1;  // a click during iteration 3
  };
  RunSimulation(run.model, run.port);
  EXPECT_EQ(run.model.IterCount, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_GE(yieldsPerIteration[i], 4) << i;
}

// The record of how a run went starts afresh with every run: what the run before met (here a
// negative density, a stop request and a failed save) is gone from a run that reaches its limit,
// and a negative density in the run is recorded.
TEST(RunSimulation, EveryRunStartsAFreshRecordOfItsOutcome) {
  Session run(BusyBox("NT2"));
  run.model.Outcome = {true, true, true};
  ASSERT_TRUE(RunSimulation(run.model, run.port));
  EXPECT_EQ(run.model.IterCount, 2);
  EXPECT_FALSE(run.model.Outcome.negativeDensity);
  EXPECT_FALSE(run.model.Outcome.stopRequested);
  EXPECT_FALSE(run.model.Outcome.saveFailed);

  Session unstable(Row1D("DT0.01:NT5", {"PP200000", "", ""}));
  ASSERT_TRUE(RunSimulation(unstable.model, unstable.port));
  EXPECT_TRUE(unstable.model.Outcome.negativeDensity);
  EXPECT_FALSE(unstable.model.Outcome.stopRequested);
  EXPECT_LT(unstable.model.IterCount, 5);
}

TEST(RunSimulation, HeldValuesOnlyMoveThroughTheBaseCopy) {
  Session run(Row1D("NT20:DT0.00001", {"PP105000", "WT1:WP1:TT350", "", "TT280"}));
  RunSimulation(run.model, run.port);
  Session start(Row1D("NT0:DT0.00001", {"PP105000", "WT1:WP1:TT350", "", "TT280"}));
  RunSimulation(start.model, start.port);  // one iteration: the initial state in slot 0
  const Model& m = run.model;
  EXPECT_EQ(m.Heat(2, 0), start.model.Heat(2, 0));
  EXPECT_EQ(m.Heat(2, 5), start.model.Heat(2, 5));
  EXPECT_EQ(m.SpMass(2, 0, 0), start.model.SpMass(2, 0, 0));
  EXPECT_NE(m.Heat(1, 0), start.model.Heat(1, 0));  // a free neighbour did change
  EXPECT_EQ(m.Mom(1, 4, 0), 0.0f);                  // the closed last face
}

// Total mass of every species over a closed box, in double.
double TotalMass(const Model& m) {
  double total = 0;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    for (int k = 0; k <= m.nSpec; ++k) total += m.SpMass(c, k, 0);
  }
  return total;
}

TEST(Physics, ClosedBoxKeepsItsMass) {
  Session run(Layer2D("NS1:DT0.00001:NT1000:ET0.0001", {{"PP110000:TT400", "", "", "CC1;1", ""},
                                                        {"", "", "TT350", "", ""},
                                                        {"", "PP95000", "", "", "TT250"},
                                                        {"", "", "", "", "CC1;0.5"}}));
  Session start(Layer2D("NS1:DT0.00001:NT0", {{"PP110000:TT400", "", "", "CC1;1", ""},
                                              {"", "", "TT350", "", ""},
                                              {"", "PP95000", "", "", "TT250"},
                                              {"", "", "", "", "CC1;0.5"}}));
  RunSimulation(start.model, start.port);
  RunSimulation(run.model, run.port);
  ASSERT_EQ(run.model.IterCount, 1000);
  const double before = TotalMass(start.model);
  EXPECT_NEAR(TotalMass(run.model) / before, 1.0, 1e-5);
  EXPECT_GT(std::abs(run.model.Vel(1, 1)), 1e-3);  // the gas did move
}

TEST(Physics, ConductionFollowsTheHeatEquation) {
  // Twenty cells of 1 cm with every face closed: heat only conducts. A cosine profile over the
  // row decays as exp(-alpha (pi/L)^2 t) with alpha = LA / (RH CP).
  constexpr int kCells = 20;
  constexpr double kAmplitude = 1.0;
  std::vector<std::string> cells;
  for (int i = 0; i < kCells; ++i) {
    const double x = (i + 0.5) / kCells;
    cells.push_back("TT" + FormatMessage(298.15 + kAmplitude * std::cos(std::numbers::pi * x)) +
                    ":WV1;1");
  }
  Session run(Row1D("DT0.1:NT400:LA0.1", cells));
  RunSimulation(run.model, run.port);
  const Model& m = run.model;

  double amplitude = 0;
  for (int i = 0; i < kCells; ++i) {
    amplitude += (m.TT[i + 1] - 298.15) * std::cos(std::numbers::pi * (i + 0.5) / kCells);
  }
  amplitude *= 2.0 / kCells;
  const double alpha = 0.1 / (1.0 * 1000.0);
  const double length = kCells * 0.01;
  const double t = 400 * 0.1;  // what the cells show after iteration n is the state at n DT
  const double k = std::numbers::pi / length;
  const double expected = kAmplitude * std::exp(-alpha * k * k * t);
  EXPECT_NEAR(amplitude / expected, 1.0, 0.01) << amplitude << " vs " << expected;
}

TEST(Physics, PressurePulseTravelsAtTheIsothermalSoundSpeed) {
  // With the heat carried at CP T and no compression work, a uniform temperature stays uniform
  // and the gas law gives the sound speed sqrt(PP / RH) = sqrt(101300) m/s.
  constexpr int kCells = 400;
  std::vector<std::string> cells(kCells);
  for (int i = 195; i < 205; ++i) cells[static_cast<std::size_t>(i)] = "PP102300";
  Session run(Row1D("DT0.00001:NT400", cells));
  RunSimulation(run.model, run.port);
  const Model& m = run.model;

  int peak = 205;
  for (int c = 206; c <= kCells; ++c) {
    if (m.PP[c] > m.PP[peak]) peak = c;
  }
  const double travelled = (peak - 200.5) * 0.01;  // from the pulse centre between cells 200, 201
  const double expected = std::sqrt(101300.0) * 400 * 0.00001;
  EXPECT_NEAR(travelled / expected, 1.0, 0.05) << "peak at cell " << peak;
}

}  // namespace
}  // namespace dravik
