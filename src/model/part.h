// One model shared out among several processes: each holds a contiguous range of whole slices of
// the slowest dimension (whole layers of a 3-D model), balanced by cell count, plus one slice of
// each neighbouring part (its halo) that the rates of its own cells read.
//
// A process's Model is then a model in its own right, numbered 1..nCells over its slices, halos
// included, with DimSize(nDim) the number of slices it holds; ModelPart says where those slices
// lie in the whole model. A model held whole has the default ModelPart, and nothing of this
// header changes what it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

// The other processes of a shared model, as the set-up needs them. Implemented over MPI; every
// process must make the same calls in the same order.
class PartPeers {
 public:
  virtual ~PartPeers() = default;
  // Every part's bytes, concatenated in part order (which is cell order).
  virtual std::string GatherAll(std::string_view mine) const = 0;
};

struct ModelPart {
  int32_t index = 0;  // 0..count-1, in cell order
  int32_t count = 1;
  int32_t wholeCells = 0;   // cells of the whole model; 0 while the model is held whole
  int32_t wholeSlices = 0;  // slices of the whole model along dimension nDim
  int32_t sliceBase = 0;    // the whole model's index of this model's slice 0
  int32_t cellBase = 0;     // whole cell number = local cell number + cellBase
  int32_t ownedFirst = 0;   // local slices ownedFirst..ownedLast are this part's own
  int32_t ownedLast = -1;
  const PartPeers* peers = nullptr;  // null while the model is held whole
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

// What a part found in a walk over its cells: nothing (kind 0), or a kind of its own and a text.
struct PartFinding {
  char kind = 0;
  std::string text;
};
// The first finding in part order (cell order), or nothing when no part found anything; every
// part gets the same answer. A model held whole answers with its own finding.
PartFinding FirstFinding(const PartPeers* peers, const PartFinding& mine);
// The first refusal in part order.
std::optional<std::string> FirstRefusal(const PartPeers* peers,
                                        const std::optional<std::string>& mine);
// Whether any part says yes.
bool AnyPart(const PartPeers* peers, bool mine);

}  // namespace dravik
