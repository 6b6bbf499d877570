/*
 * Runs UpdateDerived on short hand-made rows of cells and checks both what it computes from the
 * masses, heat and momentum in slot 5 and what it writes back there. A free cell gets its density,
 * fractions, temperature, velocity and pressure from the stored amounts; a held value works the
 * other way and replaces the stored amount. A negative density is reported per cell and marks the
 * run to stop, yet the cell's values are still computed.
 */
#include "engine/derived.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"
#include "support/recording_port.h"

namespace dravik {
namespace {

// Cells of volume 2 holding 3 kg, species (1, 2) kg, heat 3 * 1000 * 300 J.
Model Cells(int32_t n) {
  Model m = testing::Row(n, 1);
  m.Rgas = 287;
  m.RampSteps = 100;
  for (int32_t c = 1; c <= n; ++c) {
    m.Vol[c] = 2;
    m.CP[c] = 1000;
    m.SpMass(c, 0, 5) = 1;
    m.SpMass(c, 1, 5) = 2;
    m.Heat(c, 5) = 9e5f;
    m.Mom(1, c, 5) = 6;
    m.VV(1, c) = 4;
  }
  return m;
}

TEST(UpdateDerived, FreeCell) {
  Model m = Cells(2);
  testing::RecordingPort port;
  UpdateDerived(m, port);
  EXPECT_EQ(m.CellMass[1], 3.0f);
  EXPECT_EQ(m.RH[1], 1.5f);
  EXPECT_EQ(m.CC(1, 1), 2.0f / 3.0f);
  EXPECT_EQ(m.TT[1], 300.0f);
  EXPECT_EQ(m.Vel(1, 1), 2.0f);
  EXPECT_EQ(m.PP[1], static_cast<float>(287.0 * 3 * 300 / 2));
  EXPECT_EQ(m.Vel(1, 2), 0.0f);  // the closed last face keeps its velocity
  EXPECT_TRUE(port.messages.empty());
  EXPECT_FALSE(m.Outcome.negativeDensity);
}

TEST(UpdateDerived, HeldValuesAreWrittenBack) {
  Model m = Cells(2);
  m.WC[1] = -1;
  m.CC(0, 1) = 0.5f;
  m.CC(1, 1) = 0.5f;
  m.WT[1] = -1;
  m.TT[1] = 350;
  m.WP[1] = -1;
  m.PP[1] = 123;
  m.WV(1, 1) = -1;
  m.RH[0] = 0.75f;  // the cell (1.5) is twice as dense as the default cell
  testing::RecordingPort port;
  UpdateDerived(m, port);
  EXPECT_EQ(m.SpMass(1, 0, 5), 1.5f);
  EXPECT_EQ(m.SpMass(1, 1, 5), 1.5f);
  EXPECT_EQ(m.TT[1], 350.0f);
  EXPECT_EQ(m.Heat(1, 5), 1000.0f * 3 * 350);
  EXPECT_EQ(m.PP[1], 123.0f);
  // The prescribed 4 is scaled by default density over cell density, 0.75 / 1.5, which gives 2;
  // times 3 kg this is the momentum of 6.
  EXPECT_EQ(m.Vel(1, 1), 2.0f);  // VV / 2
  EXPECT_EQ(m.Mom(1, 1, 5), 6.0f);
}

TEST(UpdateDerived, RampedFaceGrowsWithTheIterations) {
  struct Case {
    int32_t iter;
    float share;
  };
  // The share is IterCount / RampSteps, capped at 1: 25 of 100 gives 0.25, and 250 stays at 1. At
  // 25 the velocity is 0.25 * 4 / 1.5, about 0.67, and the momentum about 2.
  for (const Case& c : {Case{25, 0.25f}, Case{100, 1.0f}, Case{250, 1.0f}, Case{0, 0.0f}}) {
    Model m = Cells(2);
    m.WV(1, 1) = -2;
    m.IterCount = c.iter;
    testing::RecordingPort port;
    UpdateDerived(m, port);
    const float vel = static_cast<float>(c.share * 4.0 * 1.0 / 1.5);
    EXPECT_EQ(m.Vel(1, 1), vel) << c.iter;
    EXPECT_EQ(m.Mom(1, 1, 5), static_cast<float>(vel * 3.0)) << c.iter;
  }
}

TEST(UpdateDerived, NegativeDensityStopsTheRunWithOneMessagePerCell) {
  Model m = Cells(4);
  // The sum over the species decides: cell 2 holds -5 + 2 = -3 kg, cell 4 holds 1 - 5 = -4 kg.
  m.SpMass(2, 0, 5) = -5;
  m.SpMass(4, 1, 5) = -5;
  testing::RecordingPort port;
  UpdateDerived(m, port);
  EXPECT_EQ(port.messages,
            (std::vector<std::string>{"Stopped because of negative density in point 2",
                                      "Stopped because of negative density in point 4"}));
  EXPECT_EQ(m.StopRun, 1);
  EXPECT_TRUE(m.Outcome.negativeDensity);
  EXPECT_EQ(m.TT[2], static_cast<float>(9e5 / (1000.0 * -3)));  // still computed in full
}

}  // namespace
}  // namespace dravik
