// Where the halo slices of a part of a shared model lie (model/part.h), and which per-cell blocks
// a halo exchange copies into them: one slice of each block from each neighbouring part's edge.
// Whatever carries the bytes (MPI between processes, a copy between threads in the tests) takes
// the layout from here.
#pragma once

#include <cstddef>
#include <vector>

#include "model/model.h"

namespace dravik {

// One contiguous per-cell block: its element 0 and the size of an element (2 or 4 bytes).
struct HaloColumn {
  char* base;
  std::size_t size;
};

// The blocks of `arrays`, in the same order for every part of a model.
std::vector<HaloColumn> HaloColumns(Model& m, HaloArrays arrays);

// The first cell of the lower halo, the lower edge, the upper edge and the upper halo, and the
// cells of a slice; the halos only where there is a neighbour.
struct HaloSlices {
  std::size_t sliceCells = 0;
  std::size_t lowerHalo = 0, lowerEdge = 0, upperEdge = 0, upperHalo = 0;
  bool hasLower = false, hasUpper = false;
};
HaloSlices HaloSlicesOf(const Model& m);

}  // namespace dravik
