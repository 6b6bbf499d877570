/*
 * Swaps edge slices with the parts one rank below and above, one message per column and direction.
 * Start posts the receives and sends and returns without waiting; until Finish has waited for
 * them, the edge slices must not be changed either.
 */
#include "distributed/halo.h"

namespace dravik {

HaloExchange::HaloExchange(Model& m, const Communicator& comm, HaloArrays arrays)
    : comm_(comm), columns_(HaloColumns(m, arrays)), slices_(HaloSlicesOf(m)) {}

void HaloExchange::Start() {
  // Completes an exchange still under way, so that its buffers are not reused early.
  Finish();
  const MPI_Comm comm = comm_.Comm();
  const int lower = comm_.Rank() - 1;
  const int upper = comm_.Rank() + 1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const HaloColumn& col = columns_[i];
    // Counted in elements, not bytes: a slice's bytes may exceed what an int counts.
    const int count = static_cast<int>(slices_.sliceCells);
    const MPI_Datatype type = col.size == sizeof(int16_t) ? MPI_UINT16_T : MPI_UINT32_T;
    // The column's index is the tag, so neighbours must list the same columns in the same order.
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
    if (slices_.hasLower) {
      post(slices_.lowerHalo, lower, false);
      post(slices_.lowerEdge, lower, true);
    }
    if (slices_.hasUpper) {
      post(slices_.upperHalo, upper, false);
      post(slices_.upperEdge, upper, true);
    }
  }
}

void HaloExchange::Finish() {
  if (requests_.empty()) return;
  MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
  requests_.clear();
}

}  // namespace dravik
