#include "model/model.h"

#include <cstdlib>

namespace dravik {

uint64_t ModelArrayBytes(int nDim, int nSpec, int64_t nCells) {
  const uint64_t cells = static_cast<uint64_t>(nCells) + 1;
  const uint64_t dims = static_cast<uint64_t>(nDim > 0 ? nDim : 0);
  const uint64_t species = static_cast<uint64_t>(nSpec >= 0 ? nSpec + 1 : 0);
  // TT PP RH CP LA ET RR HH Vol CellMass; DD VV Pos Vel InvDx FaceA CondK ViscK; CC.
  const uint64_t floats = 10 + 8 * dims + species + kSlots * (dims + species + 1);
  // WT WP WC and WV (0..nDim).
  const uint64_t shorts = 3 + dims + 1;
  // RowEnds.
  const uint64_t bytes = 1;
  return cells * (floats * sizeof(float) + shorts * sizeof(int16_t) + bytes);
}

void AllocateModel(Model& m) {
  const int32_t n = m.nCells;
  const int nDim = m.nDim;
  const std::size_t cells = static_cast<std::size_t>(n) + 1;

  for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH, &m.Vol, &m.CellMass}) {
    a->assign(cells, 0.0f);
  }
  for (auto* a : {&m.WT, &m.WP, &m.WC}) a->assign(cells, 0);
  m.RowEnds.assign(cells, 0);
  m.RowEndsFor = 0;

  m.CC.Resize(0, m.nSpec, n);
  m.WV.Resize(0, nDim, n);
  for (auto* a : {&m.VV, &m.DD, &m.Pos, &m.Vel, &m.InvDx, &m.FaceA, &m.CondK, &m.ViscK}) {
    a->Resize(1, nDim, n);
  }
  m.Mom.Resize(1, nDim, n);
  m.SpMass.Resize(0, m.nSpec, n);
  m.Heat.Resize(n);

  const std::size_t dims = static_cast<std::size_t>(nDim) + 1;
  m.Stride.assign(dims + 1, 0);
  m.Grav.assign(dims, 0.0f);
  m.DimZoom.assign(dims, 0.0f);
  m.DimOffset.assign(dims, 0.0f);
  m.DimSlice.assign(dims, 0);
}

void FillStrides(Model& m) {
  m.Stride.assign(static_cast<std::size_t>(m.nDim) + 2, 0);
  m.Stride[1] = 1;
  for (int k = 1; k <= m.nDim; ++k) m.Stride[k + 1] = m.Stride[k] * m.DimSize[k];
}

int LinkEndOutside(const std::array<int32_t, 2>& link, int32_t nCells) {
  if (link[0] < 0 || link[0] > nCells) return 0;
  if (std::abs(static_cast<int64_t>(link[1])) > nCells) return 1;
  return -1;
}

int32_t FirstLinkOutside(const Model& m) {
  for (int32_t i = 1; i <= m.RadN; ++i) {
    if (LinkEndOutside(m.RadCell[static_cast<std::size_t>(i)], m.nCells) >= 0) return i;
  }
  return 0;
}

}  // namespace dravik
