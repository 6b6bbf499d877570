#include "model/part.h"

#include "model/model.h"

namespace dravik {

// With 10 slices in 4 parts, starting at 0, 2, 5 and 7, slice 4 gives (16 + 3) / 10 = 1.
int32_t SliceOwner(int32_t slices, int32_t slice, int32_t count) {
  // PartSlices gives part r the slices from floor(slices * r / count) on.
  int32_t r = static_cast<int32_t>((int64_t{slice} * count + count - 1) / slices);
  if (r >= count) r = count - 1;
  while (r > 0 && PartSlices(slices, r, count).first > slice) --r;
  while (r + 1 < count && PartSlices(slices, r + 1, count).first <= slice) ++r;
  return r;
}

int PartOfCell(const Model& m, int32_t c) {
  // The slice sizes come from the structure itself: a model only imported has no strides yet.
  if (m.Part.count == 1) return 0;
  return SliceOwner(WholeDimSize(m, m.nDim), (c - 1) / SliceCells(m), m.Part.count);
}

CellSpan OwnedCells(const Model& m, int part) {
  if (m.Part.count == 1) return {1, WholeCells(m) + 1};
  const SliceRange own = PartSlices(WholeDimSize(m, m.nDim), part, m.Part.count);
  const int32_t slice = SliceCells(m);
  return {1 + own.first * slice, 1 + (own.last + 1) * slice};
}

}  // namespace dravik
