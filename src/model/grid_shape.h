// The structure of a whole model without its cells: the dimensions, the cells along each and the
// strides of the cell numbering. An output that reads a few cells of a model can work out from it
// which cells it needs and where they lie, whether or not the cells themselves are at hand.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace dravik {

struct GridShape {
  int16_t nDim = 0;
  std::vector<int32_t> dimSize;  // 0..nDim
  std::vector<int32_t> stride;   // 1..nDim+1 (index 0 unused)
  int32_t nCells = 0;
};

// The shape of m's structure: its nDim, DimSize, Stride and nCells as they are.
inline GridShape ShapeOf(const Model& m) {
  return {m.nDim, m.DimSize, m.Stride, m.nCells};
}

// The shape of the whole model that m is, or is a part of (model/part.h).
inline GridShape WholeShape(const Model& m) {
  GridShape shape = ShapeOf(m);
  if (m.Part.wholeCells == 0 || m.nDim < 1) return shape;
  shape.dimSize[static_cast<std::size_t>(m.nDim)] = m.Part.wholeSlices;
  if (shape.stride.size() > static_cast<std::size_t>(m.nDim) + 1) {
    shape.stride[static_cast<std::size_t>(m.nDim) + 1] = m.Part.wholeCells;
  }
  shape.nCells = m.Part.wholeCells;
  return shape;
}

// 0-based coordinate of cell c along dimension k, as CellCoord of the model gives it.
inline int32_t CellCoord(const GridShape& shape, int32_t c, int k) {
  return ((c - 1) % shape.stride[k + 1]) / shape.stride[k];
}

}  // namespace dravik
