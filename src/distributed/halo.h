// The halo slices of a part of the model: the slice of each neighbouring part next to this
// part's own, which the rates of its edge cells read. Each exchange sends this part's edge
// slices to its neighbours and receives their edge slices into its halo slices, with
// non-blocking messages, so that the cells away from the edges can be worked on meanwhile.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <vector>

#include "distributed/communicator.h"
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
  // One contiguous per-cell block: its element 0 and the size of an element (2 or 4 bytes).
  struct Column {
    char* base;
    std::size_t size;
  };
  void AddColumn(void* base, std::size_t size) {
    columns_.push_back({static_cast<char*>(base), size});
  }

  const Communicator& comm_;
  std::vector<Column> columns_;
  std::size_t sliceCells_ = 0;
  // The first cell of the lower halo, the lower edge, the upper edge and the upper halo; the
  // halos only where there is a neighbour.
  std::size_t lowerHalo_ = 0, lowerEdge_ = 0, upperEdge_ = 0, upperHalo_ = 0;
  bool hasLower_ = false, hasUpper_ = false;
  std::vector<MPI_Request> requests_;
};

}  // namespace dravik
