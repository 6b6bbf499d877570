#include "distributed/halo.h"

namespace dravik {

HaloExchange::HaloExchange(Model& m, const Communicator& comm, HaloArrays arrays) : comm_(comm) {
  const ModelPart& part = m.Part;
  sliceCells_ = static_cast<std::size_t>(m.Stride[m.nDim]);
  hasLower_ = part.index > 0;
  hasUpper_ = part.index + 1 < part.count;
  lowerHalo_ = 1 + static_cast<std::size_t>(part.ownedFirst - 1) * sliceCells_;
  lowerEdge_ = 1 + static_cast<std::size_t>(part.ownedFirst) * sliceCells_;
  upperEdge_ = 1 + static_cast<std::size_t>(part.ownedLast) * sliceCells_;
  upperHalo_ = 1 + static_cast<std::size_t>(part.ownedLast + 1) * sliceCells_;

  const auto rows = [&](auto& table, int lo, int hi) {
    for (int k = lo; k <= hi; ++k) AddColumn(table.Row(k), sizeof(*table.Row(k)));
  };
  const auto slots = [&](auto& staged, int lo, int hi, int from, int to) {
    for (int k = lo; k <= hi; ++k) {
      for (int s = from; s <= to; ++s) AddColumn(staged.Block(k, s), sizeof(float));
    }
  };
  if (arrays == HaloArrays::kStage) {
    const int work = m.WorkSlot;
    for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CellMass}) AddColumn(a->data(), sizeof(float));
    rows(m.CC, 0, m.nSpec);
    rows(m.Vel, 1, m.nDim);
    slots(m.Mom, 1, m.nDim, work, work);
    slots(m.SpMass, 0, m.nSpec, work, work);
    AddColumn(m.Heat.Block(work), sizeof(float));
    return;
  }
  for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH, &m.Vol, &m.CellMass}) {
    AddColumn(a->data(), sizeof(float));
  }
  for (auto* a : {&m.WT, &m.WP, &m.WC}) AddColumn(a->data(), sizeof(int16_t));
  rows(m.CC, 0, m.nSpec);
  rows(m.WV, 0, m.nDim);
  for (auto* a : {&m.VV, &m.DD, &m.Pos, &m.Vel, &m.InvDx, &m.FaceA, &m.CondK, &m.ViscK}) {
    rows(*a, 1, m.nDim);
  }
  slots(m.Mom, 1, m.nDim, 0, kSlots - 1);
  slots(m.SpMass, 0, m.nSpec, 0, kSlots - 1);
  for (int s = 0; s < kSlots; ++s) AddColumn(m.Heat.Block(s), sizeof(float));
}

void HaloExchange::Start() {
  Finish();
  const MPI_Comm comm = comm_.Comm();
  const int lower = comm_.Rank() - 1;
  const int upper = comm_.Rank() + 1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& col = columns_[i];
    // Counted in elements, not bytes: a slice's bytes may exceed what an int counts.
    const int count = static_cast<int>(sliceCells_);
    const MPI_Datatype type = col.size == sizeof(int16_t) ? MPI_UINT16_T : MPI_UINT32_T;
    const int tag = static_cast<int>(i);
    const auto post = [&](std::size_t cell, int peer, bool send) {
      requests_.emplace_back();
      char* at = col.base + cell * col.size;
      if (send) {
        MPI_Isend(at, count, type, peer, tag, comm, &requests_.back());
      } else {
        MPI_Irecv(at, count, type, peer, tag, comm, &requests_.back());
      }
    };
    if (hasLower_) {
      post(lowerHalo_, lower, false);
      post(lowerEdge_, lower, true);
    }
    if (hasUpper_) {
      post(upperHalo_, upper, false);
      post(upperEdge_, upper, true);
    }
  }
}

void HaloExchange::Finish() {
  if (requests_.empty()) return;
  MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
  requests_.clear();
}

}  // namespace dravik
