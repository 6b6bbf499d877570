/*
 * Pins down how the model numbers its cells and how its arrays lie in memory. Structure builds a
 * bare model from a list of sizes; the numbering tests compare its strides, coordinates and
 * neighbours with values worked out by hand, and the allocation tests run AllocateModel on it.
 * Cells and dimensions count from 1, coordinates from 0.
 */
#include "model/model.h"

#include <gtest/gtest.h>

#include <vector>

namespace dravik {
namespace {

// The leading 0 in DimSize puts dimension 1 at index 1. The sizes must be in place before
// FillStrides, which is handed nothing but the model.
Model Structure(std::vector<int32_t> sizes) {
  Model m;
  m.nDim = static_cast<int16_t>(sizes.size());
  m.DimSize.assign(1, 0);
  m.DimSize.insert(m.DimSize.end(), sizes.begin(), sizes.end());
  m.nCells = 1;
  for (int32_t s : sizes) m.nCells *= s;
  FillStrides(m);
  return m;
}

TEST(CellNumbering, OneDimension) {
  const Model m = Structure({5});
  EXPECT_EQ(m.Stride, (std::vector<int32_t>{0, 1, 5}));
  for (int32_t c = 1; c <= 5; ++c) EXPECT_EQ(CellCoord(m, c, 1), c - 1);
  EXPECT_FALSE(HasLowerNeighbour(m, 1, 1));
  EXPECT_TRUE(HasUpperNeighbour(m, 1, 1));
  EXPECT_TRUE(HasLowerNeighbour(m, 5, 1));
  EXPECT_FALSE(HasUpperNeighbour(m, 5, 1));
}

TEST(CellNumbering, NeighboursStayInTheirBlock) {
  const Model m = Structure({4, 3, 2});
  EXPECT_EQ(m.Stride, (std::vector<int32_t>{0, 1, 4, 12, 24}));
  // Cell 17 = 1 + 0*1 + 1*4 + 1*12.
  EXPECT_EQ(CellCoord(m, 17, 1), 0);
  EXPECT_EQ(CellCoord(m, 17, 2), 1);
  EXPECT_EQ(CellCoord(m, 17, 3), 1);
  EXPECT_TRUE(HasUpperNeighbour(m, 17, 1));  // 18
  EXPECT_TRUE(HasUpperNeighbour(m, 17, 2));  // 21
  // Coordinate 1 is the last of the two in dimension 3; 17 + 12 = 29 would pass the 24 cells.
  EXPECT_FALSE(HasUpperNeighbour(m, 17, 3));
  EXPECT_FALSE(HasLowerNeighbour(m, 17, 1));
  // Cell 4 ends its row: 5 exists but starts the next row.
  EXPECT_EQ(CellCoord(m, 4, 1), 3);
  EXPECT_FALSE(HasUpperNeighbour(m, 4, 1));
  EXPECT_FALSE(HasLowerNeighbour(m, 1, 3));
  EXPECT_TRUE(HasLowerNeighbour(m, 13, 3));
}

TEST(AllocateModel, SizesEveryArrayAndZeroesIt) {
  Model m = Structure({3, 2});
  m.nSpec = 2;
  AllocateModel(m);
  EXPECT_EQ(m.TT.size(), 7u);
  EXPECT_EQ(m.WC.size(), 7u);
  EXPECT_EQ(m.CC.Lo(), 0);
  EXPECT_EQ(m.CC.Hi(), 2);
  EXPECT_EQ(m.WV.Lo(), 0);
  EXPECT_EQ(m.DD.Lo(), 1);
  EXPECT_EQ(m.DD.Hi(), 2);
  EXPECT_EQ(m.Grav.size(), 3u);
  EXPECT_EQ(m.DimSlice.size(), 3u);
  EXPECT_EQ(m.Stride.size(), 4u);

  // These marks show that a second call clears the arrays, even when dropping to no species makes
  // CC shorter.
  m.TT[6] = 1;
  m.CC(2, 6) = 1;
  m.Mom(2, 6, 5) = 1;
  m.SpMass(6, 2, 5) = 1;
  m.Heat(6, 5) = 1;
  m.DimZoom[2] = 3;
  m.nSpec = 0;
  AllocateModel(m);
  EXPECT_EQ(m.TT[6], 0);
  EXPECT_EQ(m.CC.Hi(), 0);
  EXPECT_EQ(m.Mom(2, 6, 5), 0);
  EXPECT_EQ(m.SpMass(6, 0, 5), 0);
  EXPECT_EQ(m.Heat(6, 5), 0);
  EXPECT_EQ(m.DimZoom[2], 0);
}

TEST(AllocateModel, EachComponentAndSlotIsOneContiguousBlock) {
  Model m = Structure({3, 2});
  m.nSpec = 1;
  AllocateModel(m);
  // The distance from the start of a block equals the cell number, so each block also has an entry
  // 0 that no cell uses.
  EXPECT_EQ(&m.Mom(2, 6, 3) - m.Mom.Slot(2, 3), 6);
  EXPECT_EQ(&m.SpMass(4, 1, 5) - m.SpMass.Slot(1, 5), 4);
  EXPECT_EQ(&m.Heat(5, 1) - m.Heat.Slot(1), 5);
  EXPECT_EQ(&m.DD(2, 6) - m.DD.Row(2), 6);
}

}  // namespace
}  // namespace dravik
