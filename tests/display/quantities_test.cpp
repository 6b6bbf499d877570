#include "display/quantities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/set_up_model.h"

namespace dravik {
namespace {

// A 3 x 2 x 2 structure with two species. Cell 1 sits at (0, 0, 0); its upper neighbours are
// cell 2 along dimension 1, cell 4 along 2 and cell 7 along 3. Cell 3 is the last of its row:
// cell 4 follows it in numbering but lies in the next row.
Model QuantityModel() {
  Model m = testing::MakeSetUpModel({3, 2, 2}, 1);
  m.RH[0] = 1;
  m.TT[1] = 400;
  m.LA[1] = 20;
  m.TT[2] = 300;  // step along 1 from cell 1: 100 * 20 / 1000 = 2
  m.TT[4] = 350;  // along 2: 50 * 0.02 = 1
  m.TT[7] = 400;  // along 3: 0
  m.Vel(1, 1) = 3;
  m.Vel(2, 1) = 0;
  m.Vel(3, 1) = -4;
  m.RH[1] = 2;
  m.PP[1] = 101300;
  m.CC(0, 1) = 0.75f;
  m.CC(1, 1) = 0.25f;
  m.HH[1] = 0.5f;

  m.WT[2] = 1;  // held temperature: no single step, but part of the magnitude
  m.LA[2] = 10;
  m.TT[3] = 500;  // step along 1 from cell 2: -200 * 10 / 1000 = -2
  m.TT[5] = 300;
  m.TT[8] = 300;

  m.LA[3] = 10;
  m.TT[6] = 470;  // along 2 from cell 3: 30 * 0.01 = 0.3
  m.TT[9] = 460;  // along 3: 0.4
  return m;
}

struct Case {
  const char* what;
  int quantity;
  int component;
  int32_t cell;
  float value;
  int componentAfter;
};

TEST(QuantityValue, GivesEveryQuantityWithItsComponentClamps) {
  const Case cases[] = {
      {"Celsius", 1, 7, 1, 126.85f, 7},
      {"speed", 2, 0, 1, 5, 0},
      {"velocity component", 2, 3, 1, -4, 3},
      {"component beyond nDim", 2, 5, 1, -4, 3},
      {"negative component", 2, -2, 1, 5, 0},
      {"std velocity at twice the density", 3, 1, 1, 6, 1},
      {"std speed", 3, 0, 1, 10, 0},
      {"pressure", 4, 9, 1, 101300, 9},
      {"density", 5, 9, 1, 2, 9},
      {"species below 0", 6, -1, 1, 0.75f, 0},
      {"species beyond nSpec", 6, 4, 1, 0.25f, 1},
      {"step along 1", 7, 1, 1, 2, 1},
      {"step along 2", 7, 2, 1, 1, 2},
      {"step beyond nDim", 7, 7, 1, 0, 3},
      {"step magnitude", 7, -1, 1, std::sqrt(5.0f), -1},
      {"step magnitude at 0", 7, 0, 1, std::sqrt(5.0f), 0},
      {"held temperature, one component", 7, 1, 2, 0, 1},
      {"held temperature, magnitude", 7, 0, 2, 2, 0},
      {"last of its row, no wrap", 7, 1, 3, 0, 1},
      {"last of its row, magnitude", 7, 0, 3, 0.5f, 0},
      {"dx for Total", 8, 0, 1, 0.5f, 1},
      {"dx beyond nDim", 8, 9, 1, 0.125f, 3},
      {"dh", 9, 0, 1, 0.5f, 0},
      {"at along 1, last of a row", 10, 1, 12, 2, 1},
      {"at along 2", 10, 2, 12, 1, 2},
      {"at for Total", 10, 0, 4, 0, 1},
      {"vector plot has no value", 11, 2, 1, 0, 2},
      {"code 0", 0, 2, 1, 0, 2},
      {"cell 0", 1, 2, 0, 0, 2},
      {"cell beyond nCells", 1, 2, 13, 0, 2},
  };
  for (const Case& c : cases) {
    Model m = QuantityModel();
    m.DispComponent = static_cast<int16_t>(c.component);
    EXPECT_FLOAT_EQ(QuantityValue(m, c.quantity, c.cell), c.value) << c.what;
    EXPECT_EQ(m.DispComponent, c.componentAfter) << c.what;
  }
}

TEST(QuantityValue, ZeroCelsiusAndColder) {
  Model m = QuantityModel();
  m.TT[1] = 273.15f;
  EXPECT_NEAR(QuantityValue(m, 1, 1), 0, 1e-5);
  m.TT[1] = 263.15f;
  EXPECT_NEAR(QuantityValue(m, 1, 1), -10, 1e-5);
}

}  // namespace
}  // namespace dravik
