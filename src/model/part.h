// One model shared out among several processes: each holds a contiguous range of whole slices of
// the slowest dimension (whole layers of a 3-D model), balanced by cell count, plus one slice of
// each neighbouring part (its halo) that the rates of its own cells read.
//
// A process's Model is then a model in its own right, numbered 1..nCells over its slices, halos
// included, with DimSize(nDim) the number of slices it holds; ModelPart says where those slices
// lie in the whole model. A model held whole has the default ModelPart, whose peers are Alone().
#pragma once

#include <cstdint>

#include "model/peers.h"

namespace dravik {

struct ModelPart {
  int32_t index = 0;  // 0..count-1, in cell order
  int32_t count = 1;
  int32_t wholeCells = 0;   // cells of the whole model; 0 while the model is held whole
  int32_t wholeSlices = 0;  // slices of the whole model along dimension nDim
  int32_t sliceBase = 0;    // the whole model's index of this model's slice 0
  int32_t cellBase = 0;     // whole cell number = local cell number + cellBase
  int32_t ownedFirst = 0;   // local slices ownedFirst..ownedLast are this part's own
  int32_t ownedLast = -1;
  const Peers* peers = &Alone();  // the group of one while the model is held whole
};

// The slices [first, last] of part `index` of `count` when `slices` slices are shared out by cell
// count; empty (last < first) when there are fewer slices than parts.
struct SliceRange {
  int32_t first = 0;
  int32_t last = -1;
  int32_t Count() const { return last - first + 1; }
};
inline SliceRange PartSlices(int32_t slices, int32_t index, int32_t count) {
  const auto start = [&](int32_t i) { return static_cast<int32_t>(int64_t{slices} * i / count); };
  return {start(index), start(index + 1) - 1};
}

// The part that owns `slice` when `slices` slices are shared among `count` parts.
int32_t SliceOwner(int32_t slices, int32_t slice, int32_t count);

// The slices a part holds: its own and, where there are neighbouring parts, one halo slice on
// each side.
inline SliceRange HeldSlices(int32_t slices, int32_t index, int32_t count) {
  SliceRange own = PartSlices(slices, index, count);
  if (index > 0) --own.first;
  if (index + 1 < count) ++own.last;
  return own;
}

struct Model;

// The part that owns whole-model cell c, and the whole-model cells [begin, end) that part
// `part` owns; a model held whole owns every cell.
int PartOfCell(const Model& m, int32_t c);
struct CellSpan {
  int32_t begin, end;
};
CellSpan OwnedCells(const Model& m, int part);

}  // namespace dravik
