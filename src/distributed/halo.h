// The halo slices of a part of the model: the slice of each neighbouring part next to this
// part's own, which the rates of its edge cells read. Each exchange sends this part's edge
// slices to its neighbours and receives their edge slices into its halo slices, with
// non-blocking messages, so that the cells away from the edges can be worked on meanwhile.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <vector>

#include "distributed/communicator.h"
#include "model/halo_layout.h"
#include "model/model.h"

namespace dravik {

class HaloExchange {
 public:
  HaloExchange(Model& m, const Communicator& comm, HaloArrays arrays);
  HaloExchange(const HaloExchange&) = delete;
  HaloExchange& operator=(const HaloExchange&) = delete;
  ~HaloExchange() { Finish(); }

  // Posts the messages of one exchange; the edge slices must be final, and the halo slices are
  // not to be read until Finish.
  void Start();
  // Waits until the halo slices hold the neighbours' edge slices.
  void Finish();

 private:
  const Communicator& comm_;
  std::vector<HaloColumn> columns_;
  HaloSlices slices_;
  std::vector<MPI_Request> requests_;
};

}  // namespace dravik
