// Small structures as a run set-up leaves them, built by hand so drawing tests know every number:
// cells 0.5 long along dimension 1, 0.25 along dimension 2 and 0.125 along dimension 3, the
// default cell at density 1, every cell at 298.15 K, and the display selection of a fresh run
// (temperature, scale 600 to 1000, dimension 1 as columns, 2 as rows, slice 0 of the others).
#pragma once

#include <array>
#include <vector>

#include "model/model.h"

namespace dravik::testing {

inline Model MakeSetUpModel(const std::vector<int32_t>& sizes, int nSpec = 0) {
  constexpr std::array<float, 4> kCellSize = {0, 0.5f, 0.25f, 0.125f};
  const auto size = [&](int k) { return k < 4 ? kCellSize[k] : 0.125f; };
  Model m;
  m.nDim = static_cast<int16_t>(sizes.size());
  m.nSpec = static_cast<int16_t>(nSpec);
  m.DimSize.assign(1, 0);
  m.nCells = 1;
  for (int32_t size : sizes) {
    m.DimSize.push_back(size);
    m.nCells *= size;
  }
  AllocateModel(m);
  FillStrides(m);

  m.RH[0] = 1;
  m.TT[0] = 298.15f;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    m.TT[c] = 298.15f;
    m.RH[c] = 1;
    m.HH[c] = 1;
    for (int k = 1; k <= m.nDim; ++k) {
      m.DD(k, c) = size(k);
      m.Pos(k, c) = static_cast<float>(CellCoord(m, c, k)) * size(k);
    }
  }

  m.BaseName = "duct";
  m.OutName = "duct_out";
  m.GraphTitle = "duct";
  m.DispQuantity = 1;
  m.MinScale = 600;
  m.MaxScale = 1000;
  m.ColRowDim = {1, 2};
  for (int k = 1; k <= m.nDim; ++k) {
    m.DimZoom[k] = 1;
    m.DimSlice[k] = k == 1 ? -2 : k == 2 ? -1 : 0;
  }
  return m;
}

}  // namespace dravik::testing
