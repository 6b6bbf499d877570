#include "engine/rates.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

namespace dravik {
namespace {

// Two cells side by side: cell 1 pushes gas into cell 2 through their open face.
Model TwoCells(int16_t nSpec = 1) {
  Model m = testing::Row(2, nSpec);
  for (int32_t c = 1; c <= 2; ++c) {
    m.InvDx(1, c) = 2;
    m.FaceA(1, c) = 3;
    m.CondK(1, c) = 5;
    m.ViscK(1, c) = 7;
  }
  m.RH[1] = 1.2f;
  m.RH[2] = 0.9f;
  m.Vel(1, 1) = 0.5f;
  m.Mom(1, 1, 5) = 0.25f;
  m.CC(0, 1) = 0.75f;
  m.CC(1, 1) = 0.25f;
  m.CC(0, 2) = 0.5f;
  m.CC(1, 2) = 0.5f;
  m.CP[1] = 1000;
  m.CP[2] = 2000;
  m.TT[1] = 300;
  m.TT[2] = 400;
  m.PP[1] = 1.5e5f;
  m.PP[2] = 1e5f;
  m.RR[1] = 2;
  m.Grav[1] = -10;
  m.CellMass[1] = 0.5f;
  m.CellMass[2] = 0.25f;
  return m;
}

TEST(EvalRates, TwoCellsByHand) {
  Model m = TwoCells();
  EvalRates(m, 2);
  // Flow F = -InvDx * Mom = -0.5 out of cell 1, carried with the donor's (cell 1's) properties.
  EXPECT_EQ(m.SpMass(1, 0, 2), -0.375f);
  EXPECT_EQ(m.SpMass(1, 1, 2), -0.125f);
  EXPECT_EQ(m.SpMass(2, 0, 2), 0.375f);
  EXPECT_EQ(m.SpMass(2, 1, 2), 0.125f);
  // Convection -150000 plus conduction (400 - 300) * 5.
  EXPECT_EQ(m.Heat(1, 2), -149500.0f);
  EXPECT_EQ(m.Heat(2, 2), 149500.0f);
  // -0.25 convected, +150000 pressure, -3.5 viscous, -1 drag, -5 gravity.
  EXPECT_EQ(m.Mom(1, 1, 2), 149990.25f);
  // The closed last face: only gravity, which acts whatever the flag.
  EXPECT_EQ(m.Mom(1, 2, 2), -2.5f);
  // Nothing outside slot 2 or for the default cell.
  EXPECT_EQ(m.SpMass(1, 0, 1), 0.0f);
  EXPECT_EQ(m.Heat(0, 2), 0.0f);
}

TEST(EvalRates, ManySpeciesGiveTheSameRates) {
  // Forty species are summed in the slot arrays rather than in a local block.
  Model m = TwoCells(40);
  EvalRates(m, 2);
  EXPECT_EQ(m.SpMass(1, 0, 2), -0.375f);
  EXPECT_EQ(m.SpMass(2, 1, 2), 0.125f);
  EXPECT_EQ(m.SpMass(2, 40, 2), 0.0f);
  EXPECT_EQ(m.Heat(1, 2), -149500.0f);
  EXPECT_EQ(m.Mom(1, 1, 2), 149990.25f);
  EXPECT_EQ(m.Mom(1, 2, 2), -2.5f);
}

TEST(EvalRates, DonorAtRhoMinCarriesNothingButExchangeGoesOn) {
  Model m = TwoCells();
  m.RH[1] = 0.01f;
  EvalRates(m, 3);
  for (int32_t c = 1; c <= 2; ++c) {
    EXPECT_EQ(m.SpMass(c, 0, 3), 0.0f);
    EXPECT_EQ(m.SpMass(c, 1, 3), 0.0f);
  }
  EXPECT_EQ(m.Heat(1, 3), 500.0f);
  EXPECT_EQ(m.Heat(2, 3), -500.0f);
  EXPECT_EQ(m.Mom(1, 1, 3), 150000.0f - 3.5f - 1.0f - 5.0f);
}

TEST(EvalRates, ZeroVelocityMakesTheUpperCellTheDonor) {
  Model m = TwoCells();
  m.Vel(1, 1) = 0;  // momentum left at 0.25 so the donor's composition shows
  EvalRates(m, 1);
  EXPECT_EQ(m.SpMass(1, 0, 1), -0.25f);  // -0.5 * CC(0, 2)
  EXPECT_EQ(m.Heat(1, 1), -0.5f * 2000 * 400 + 500);
}

TEST(EvalRates, FixedMassCellSendsItsGainBack) {
  Model m = TwoCells();
  m.WP[2] = -1;
  EvalRates(m, 4);
  // Inflow (0.375, 0.125) minus 0.5 of the cell's own composition (0.5, 0.5).
  EXPECT_EQ(m.SpMass(2, 0, 4), 0.125f);
  EXPECT_EQ(m.SpMass(2, 1, 4), -0.125f);
  EXPECT_EQ(m.SpMass(2, 0, 4) + m.SpMass(2, 1, 4), 0.0f);
  EXPECT_EQ(m.Heat(2, 4), 149500.0f - 0.5f * 400 * 2000);
}

TEST(EvalRates, OneCellHasOnlyBodyForcesAndConversion) {
  Model m = testing::Row(1, 1);
  m.CellMass[1] = 0.5f;
  m.TT[1] = 973;
  m.CC(0, 1) = 0.25f;
  m.CC(1, 1) = 0.75f;
  m.WC[1] = 1;
  m.Grav[1] = 2;
  m.GP[11] = 1;  // K = 1
  m.GP[12] = 0;
  m.GP[13] = 0.5;  // equilibrium fraction Q = 0.25
  m.GP[14] = 0;
  m.GP[15] = 0.5;  // rate 2 per second
  m.WV(1, 1) = 0;
  EvalRates(m, 1);
  // X = (0.75 - 0.25) * 0.5 * 2 = 0.5 kg/s of species 1 turned into species 0.
  EXPECT_EQ(m.SpMass(1, 1, 1), -0.5f);
  EXPECT_EQ(m.SpMass(1, 0, 1), 0.5f);
  EXPECT_EQ(m.Heat(1, 1), -6.5e6f);
  EXPECT_EQ(m.Mom(1, 1, 1), 1.0f);

  m.GP[15] = 0.001f;  // rate 1000 per second, cut to 0.5 / DT = 50
  EvalRates(m, 1);
  EXPECT_EQ(m.SpMass(1, 1, 1), -12.5f);
  EXPECT_EQ(m.Heat(1, 1), -1.625e8f);
}

TEST(EvalRates, RadiationUsesTheMagnitudeOfTheSecondCell) {
  Model m = TwoCells();
  m.Mom(1, 1, 5) = 0;
  m.Vel(1, 1) = 0;
  m.CondK(1, 1) = 0;
  m.RadOn = 1;
  m.RadN = 1;
  m.RadCell = {{0, 0}, {1, -2}};
  m.RadF = {0, 1};
  m.SigmaRoot4 = 0.01;  // (3^4 - 4^4) = -175 W from cell 2 to cell 1
  EvalRates(m, 2);
  EXPECT_EQ(m.Heat(1, 2), 175.0f);
  EXPECT_EQ(m.Heat(2, 2), -175.0f);

  m.RadCell[1] = {1, 0};  // the default cell radiates but receives nothing
  m.TT[0] = 400;
  EvalRates(m, 2);
  EXPECT_EQ(m.Heat(1, 2), 175.0f);
  EXPECT_EQ(m.Heat(0, 2), 0.0f);
}

}  // namespace
}  // namespace dravik
