// Small hand-made models for the engine tests: a row of cells along dimension 1 with every
// array sized, strides filled and the last face closed, as a run set-up leaves them.
#pragma once

#include "model/model.h"

namespace dravik::testing {

inline Model Row(int32_t cells, int16_t nSpec) {
  Model m;
  m.nDim = 1;
  m.nSpec = nSpec;
  m.DimSize = {0, cells};
  m.nCells = cells;
  AllocateModel(m);
  FillStrides(m);
  m.WorkSlot = 5;
  m.RhoMin = 0.01f;
  m.DT = 0.01f;
  m.RH[0] = 1.0f;
  m.WV(1, cells) = 1;
  return m;
}

}  // namespace dravik::testing
