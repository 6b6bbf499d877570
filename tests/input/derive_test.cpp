#include "input/derive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dravik {
namespace {

// The gas constant of the built-in default cell: 101300 / (298.15f x 1) = 339.76187...
constexpr float kRgas = 0x1.53c30ap+8f;

// A model of the given sizes whose cells hold the built-in default properties, as the set-up
// leaves them before the derived arrays are computed.
Model Cells(std::vector<int32_t> sizes, int nSpec = 0) {
  Model m;
  m.nDim = static_cast<int16_t>(sizes.size());
  m.nSpec = static_cast<int16_t>(nSpec);
  m.DimSize = {0};
  m.DimSize.insert(m.DimSize.end(), sizes.begin(), sizes.end());
  m.nCells = 1;
  for (int32_t s : sizes) m.nCells *= s;
  AllocateModel(m);
  FillStrides(m);
  for (int32_t c = 0; c <= m.nCells; ++c) {
    const auto i = static_cast<std::size_t>(c);
    m.TT[i] = 298.15f;
    m.PP[i] = 101300.0f;
    m.RH[i] = 1.0f;
    m.CP[i] = 1000.0f;
    m.LA[i] = 0.02f;
    m.ET[i] = 0.00001f;
    m.HH[i] = 1.0f;
    m.CC(0, c) = 1.0f;
    for (int k = 1; k <= m.nDim; ++k) m.DD(k, c) = 0.01f;
  }
  m.Rgas = kRgas;
  m.RampSteps = 1;
  m.RunState = kSetUp;
  return m;
}

TEST(DeriveCellArrays, EvaluatesInDoubleAndRoundsOnceOnStore) {
  Model m = Cells({2});
  // Cell 1 holds its own properties. Rounding every operation to single precision would give
  // RH 0x1.fbf624p-1, Heat 0x1.c091bep+11 and CondK 2.5000002 instead.
  m.LA[1] = 0.025f;
  m.TT[1] = 293.0f;
  m.PP[1] = 98765.0f;
  m.CP[1] = 1234.5f;
  m.ET[1] = 1.8e-5f;
  m.RR[1] = 7.0f;
  DeriveCellArrays(m);

  EXPECT_EQ(m.Vol[1], 0.01f);
  EXPECT_EQ(m.RH[1], 0x1.fbf622p-1f);  // 98765 / (339.76187 x 293) = 0.99211222
  EXPECT_EQ(m.CellMass[1], 0x1.451868p-7f);
  EXPECT_EQ(m.Heat(1, 0), 0x1.c091bcp+11f);  // 293 x 0.0099211223 x 1234.5 = 3588.5542
  EXPECT_EQ(m.CondK(1, 1), 2.5f);            // 0.025 x 0.01 / 0.01^2
  EXPECT_EQ(m.ViscK(1, 1), 0x1.d7dbf6p-10f);
  EXPECT_EQ(m.FaceA(1, 1), 1.0f);
  EXPECT_EQ(m.InvDx(1, 1), 100.0f);
  EXPECT_EQ(m.RR[1], 0x1.1eb852p-4f);  // 7 x 0.01 per cell
  EXPECT_EQ(m.SpMass(1, 0, 0), m.CellMass[1]);

  // Cell 2 keeps the defaults: density 1 exactly, so the mass equals the volume.
  EXPECT_EQ(m.RH[2], 1.0f);
  EXPECT_EQ(m.CellMass[2], m.Vol[2]);
  EXPECT_EQ(m.Heat(2, 0), 0x1.74affep+11f);  // 298.15 x 0.01 x 1000 = 2981.4998
  EXPECT_EQ(m.IterCount, 0);
}

TEST(DeriveCellArrays, VolumeIsStoredAfterEachMultiplication) {
  Model m = Cells({1, 1, 1});
  m.DD(1, 1) = 0.7f;
  m.DD(2, 1) = 0.3f;
  m.DD(3, 1) = 0.07f;
  DeriveCellArrays(m);
  // 0.7 x 0.3 rounds to 0.21000001 before the third factor; the exact product of the three
  // singles would round to 0x1.e1b08ap-7.
  EXPECT_EQ(m.Vol[1], 0x1.e1b08cp-7f);
}

TEST(DeriveCellArrays, SpeciesZeroBalancesTheOthers) {
  Model m = Cells({3}, 2);
  m.CC(1, 1) = 0.3f;
  m.CC(2, 1) = 0.5f;
  m.CC(1, 2) = 0.7f;
  m.CC(2, 2) = 0.5f;
  m.CC(0, 3) = 0.25f;  // overwritten: species 0 is always the balance
  DeriveCellArrays(m);
  EXPECT_EQ(m.CC(0, 1), 0x1.999998p-3f);   // 1 - 0.80000001 = 0.19999999
  EXPECT_EQ(m.CC(0, 2), -0x1.999998p-3f);  // fractions above 1 are not checked
  EXPECT_EQ(m.CC(0, 3), 1.0f);
  EXPECT_EQ(m.SpMass(1, 2, 0), 0x1.47ae14p-8f);  // 0.5 x 0.01
  EXPECT_EQ(m.SpMass(1, 0, 5), m.SpMass(1, 0, 0));
}

TEST(DeriveCellArrays, InitialFaceVelocities) {
  Model m = Cells({5});
  m.RampSteps = 10;
  m.WV(1, 1) = -2;  // ramped: a tenth of VV at the default density
  m.VV(1, 1) = 3.0f;
  m.WV(1, 2) = -1;  // prescribed: the mass flux of VV at the default density
  m.VV(1, 2) = 2.0f;
  m.PP[2] = 2e5f;
  m.VV(1, 3) = 4.0f;  // open face: VV as it is
  m.PP[3] = 2e5f;
  m.WV(0, 4) = -1;  // the shorthand is applied only after the velocities are set
  m.VV(1, 4) = 4.0f;
  m.PP[4] = 2e5f;
  DeriveCellArrays(m);

  EXPECT_EQ(m.Vel(1, 1), 0.3f);
  EXPECT_EQ(m.Mom(1, 1, 0), 0x1.89374cp-9f);  // 0.3 x 0.01
  EXPECT_EQ(m.Mom(1, 1, 5), m.Mom(1, 1, 0));
  // Pressure 2E5 at the default temperature: density 1.9743337, and 2 / 1.9743337 = 1.0130000.
  EXPECT_EQ(m.RH[2], 0x1.f96deep+0f);
  EXPECT_EQ(m.Vel(1, 2), 0x1.0353f8p+0f);
  EXPECT_EQ(m.Vel(1, 3), 4.0f);
  EXPECT_EQ(m.Vel(1, 4), 4.0f);
  EXPECT_EQ(m.WV(1, 4), -1);
  EXPECT_EQ(m.Vel(1, 5), 0.0f);
}

TEST(DeriveCellArrays, FlagTwoWallsBothFacesAlongItsDimension) {
  // 3 x 3 cells: 1 2 3 / 4 5 6 / 7 8 9.
  Model m = Cells({3, 3});
  m.WV(2, 5) = 2;   // closes 5 and its lower neighbour 2 along dimension 2
  m.WV(1, 4) = 2;   // first cell of its row: 3 lies in another row and stays open
  m.WV(1, 3) = -1;  //   (shows that 3 is left alone)
  m.WV(0, 9) = 2;   // every face of 9 and the faces of 8 and 6 toward it
  DeriveCellArrays(m);
  const std::vector<int16_t> along1 = {0, 0, -1, 1, 0, 0, 0, 1, 1};
  const std::vector<int16_t> along2 = {0, 1, 0, 0, 1, 1, 0, 0, 1};
  for (int32_t c = 1; c <= 9; ++c) {
    EXPECT_EQ(m.WV(1, c), along1[static_cast<std::size_t>(c - 1)]) << c;
    EXPECT_EQ(m.WV(2, c), along2[static_cast<std::size_t>(c - 1)]) << c;
  }
  EXPECT_EQ(m.WV(0, 9), 2);
}

TEST(DeriveCellArrays, PositionsRestartAtTheFirstCellOfEveryRow) {
  Model m = Cells({3, 2});
  m.DD(1, 2) = 0.03f;
  m.DD(1, 5) = 0.03f;
  m.DD(2, 1) = 0.5f;
  DeriveCellArrays(m);
  const float along1[] = {0.0f, 0.01f, 0.04f, 0.0f, 0.01f, 0.04f};
  const float along2[] = {0.0f, 0.0f, 0.0f, 0.5f, 0.01f, 0.01f};
  for (int32_t c = 1; c <= 6; ++c) {
    EXPECT_EQ(m.Pos(1, c), along1[c - 1]) << c;
    EXPECT_EQ(m.Pos(2, c), along2[c - 1]) << c;
  }
  Model even = Cells({4});
  DeriveCellArrays(even);
  EXPECT_EQ(even.Pos(1, 3), 0.02f);
}

TEST(DeriveCellArrays, ContinuationKeepsTheStagedStateBitForBit) {
  Model m = Cells({2, 2}, 1);
  m.WV(1, 1) = -1;
  m.VV(1, 1) = 1.0f;
  DeriveCellArrays(m);
  // A run has moved on: distinctive values in every slot and in the cell masses.
  float v = 1.5f;
  for (int32_t c = 1; c <= 4; ++c) {
    for (int s = 0; s < kSlots; ++s) {
      for (int k = 0; k <= 1; ++k) m.SpMass(c, k, s) = v += 0.25f;
      m.Heat(c, s) = v += 0.25f;
      for (int k = 1; k <= 2; ++k) m.Mom(k, c, s) = v += 0.25f;
    }
    m.CellMass[static_cast<std::size_t>(c)] = v += 0.25f;
    m.RH[static_cast<std::size_t>(c)] = 1.0f;
  }
  m.IterCount = 77;
  const Model before = m;
  m.RunState = kContinue;
  m.HH[2] = 2.0f;
  DeriveCellArrays(m);

  const auto same = [](const auto& a, const auto& b) {
    return a.Bytes() == b.Bytes() &&
           std::memcmp(a.Slot(a.Lo(), 0), b.Slot(b.Lo(), 0), a.Bytes()) == 0;
  };
  EXPECT_TRUE(same(m.SpMass, before.SpMass));
  EXPECT_TRUE(same(m.Mom, before.Mom));
  EXPECT_EQ(std::memcmp(m.Heat.Slot(0), before.Heat.Slot(0), m.Heat.Bytes()), 0);
  EXPECT_EQ(m.CellMass, before.CellMass);
  EXPECT_EQ(m.IterCount, 77);
  EXPECT_EQ(m.Vel(1, 1), before.Vel(1, 1));
  // Everything else is recomputed.
  EXPECT_EQ(m.Vol[2], 0x1.a36e2ep-13f);  // 2 x 0.01 x 0.01
  EXPECT_EQ(m.FaceA(1, 2), 0.02f);
}

// A model large enough to be taken in several blocks of cells on several threads, each cell
// with its own properties: every cell gets what the formulas give for it alone.
TEST(DeriveCellArrays, EveryCellOfALargeModelGetsItsOwnValues) {
  Model m = Cells({50, 90, 3}, 1);
  for (int32_t c = 1; c <= m.nCells; ++c) {
    const auto i = static_cast<std::size_t>(c);
    m.TT[i] = 280.0f + static_cast<float>(c % 97);
    m.CC(1, c) = 0.001f * static_cast<float>(c % 89);
    m.DD(1, c) = 0.01f + 0.001f * static_cast<float>(c % 13);
    m.VV(2, c) = 0.5f;
    m.WV(2, c) = c % 5 == 0 ? int16_t{-1} : int16_t{0};
  }
  DeriveCellArrays(m);
  for (int32_t c = 1; c <= m.nCells; ++c) {
    const auto i = static_cast<std::size_t>(c);
    float vol = m.HH[i];
    for (int k = 1; k <= 3; ++k) vol = static_cast<float>(double{vol} * m.DD(k, c));
    const float rh = static_cast<float>(101300.0 / (double{kRgas} * m.TT[i]));
    const float mass = static_cast<float>(double{vol} * rh);
    const float vel = c % 5 == 0 ? static_cast<float>(0.5 * 1.0 / rh) : 0.5f;
    const float pos = CellCoord(m, c, 1) == 0
                          ? 0.0f
                          : static_cast<float>(double{m.DD(1, c - 1)} + m.Pos(1, c - 1));
    ASSERT_EQ(m.Vol[i], vol) << c;
    ASSERT_EQ(m.RH[i], rh) << c;
    ASSERT_EQ(m.CC(0, c), static_cast<float>(1.0 - m.CC(1, c))) << c;
    ASSERT_EQ(m.SpMass(c, 1, 5), static_cast<float>(double{m.CC(1, c)} * mass)) << c;
    ASSERT_EQ(m.Heat(c, 0), static_cast<float>(double{m.TT[i]} * mass * 1000.0)) << c;
    ASSERT_EQ(m.Heat(c, 3), 0.0f) << c;
    ASSERT_EQ(m.Mom(2, c, 5), static_cast<float>(double{vel} * mass)) << c;
    ASSERT_EQ(m.Pos(1, c), pos) << c;
    ASSERT_EQ(m.CondK(1, c),
              static_cast<float>(double{m.LA[i]} * vol / (double{m.DD(1, c)} * m.DD(1, c))))
        << c;
  }
}

}  // namespace
}  // namespace dravik
