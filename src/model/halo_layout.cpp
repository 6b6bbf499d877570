/*
 * Lists the per-cell blocks that a halo exchange copies and finds the cell index where each copied
 * slice starts. The two results combine: cell c of a block lies at base + c * size, and a slice is
 * sliceCells cells from one of the four starts. The model's arrays must be allocated and its
 * strides filled beforehand.
 */
#include "model/halo_layout.h"

namespace dravik {

// The pointers go straight into m's arrays, so resizing those makes the list stale.
std::vector<HaloColumn> HaloColumns(Model& m, HaloArrays arrays) {
  std::vector<HaloColumn> columns;
  const auto add = [&](void* base, std::size_t size) {
    columns.push_back({static_cast<char*>(base), size});
  };
  const auto rows = [&](auto& table, int lo, int hi) {
    for (int k = lo; k <= hi; ++k) add(table.Row(k), sizeof(*table.Row(k)));
  };
  const auto slots = [&](auto& staged, int lo, int hi, int from, int to) {
    for (int k = lo; k <= hi; ++k) {
      for (int s = from; s <= to; ++s) add(staged.Slot(k, s), sizeof(float));
    }
  };
  if (arrays == HaloArrays::kStage) {
    const int work = m.WorkSlot;
    for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CellMass}) add(a->data(), sizeof(float));
    rows(m.CC, 0, m.nSpec);
    rows(m.Vel, 1, m.nDim);
    slots(m.Mom, 1, m.nDim, work, work);
    slots(m.SpMass, 0, m.nSpec, work, work);
    add(m.Heat.Slot(work), sizeof(float));
    return columns;
  }
  for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH, &m.Vol, &m.CellMass}) {
    add(a->data(), sizeof(float));
  }
  for (auto* a : {&m.WT, &m.WP, &m.WC}) add(a->data(), sizeof(int16_t));
  rows(m.CC, 0, m.nSpec);
  rows(m.WV, 0, m.nDim);
  for (auto* a : {&m.VV, &m.DD, &m.Pos, &m.Vel, &m.InvDx, &m.FaceA, &m.CondK, &m.ViscK}) {
    rows(*a, 1, m.nDim);
  }
  slots(m.Mom, 1, m.nDim, 0, kSlots - 1);
  slots(m.SpMass, 0, m.nSpec, 0, kSlots - 1);
  for (int s = 0; s < kSlots; ++s) add(m.Heat.Slot(s), sizeof(float));
  return columns;
}

HaloSlices HaloSlicesOf(const Model& m) {
  const ModelPart& part = m.Part;
  HaloSlices h;
  h.sliceCells = static_cast<std::size_t>(m.Stride[m.nDim]);
  h.hasLower = part.index > 0;
  h.hasUpper = part.index + 1 < part.count;
  // With 100 cells a slice and own slices 1 to 4, the starts are 1, 101, 401 and 501. With
  // ownedFirst 0 the subtraction gives -1, which wraps once unsigned, so lowerHalo has a meaning
  // only when hasLower is set.
  h.lowerHalo = 1 + static_cast<std::size_t>(part.ownedFirst - 1) * h.sliceCells;
  h.lowerEdge = 1 + static_cast<std::size_t>(part.ownedFirst) * h.sliceCells;
  h.upperEdge = 1 + static_cast<std::size_t>(part.ownedLast) * h.sliceCells;
  h.upperHalo = 1 + static_cast<std::size_t>(part.ownedLast + 1) * h.sliceCells;
  return h;
}

}  // namespace dravik
