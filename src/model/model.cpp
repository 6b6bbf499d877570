/*
 * Obtains, zeroes and releases the memory of per-cell arrays, sizes a model from its dimensions,
 * and answers questions about its cells, links and output paths. Blocks from kHugeFrom bytes on
 * take a separate path through allocation, zeroing and release. AllocateModel leaves the strides
 * at zero, so FillStrides has to follow before a coordinate is worked out, since that divides by
 * them.
 */
#include "model/model.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/chunks.h"
#include "model/grid_shape.h"
#include "model/text_format.h"

namespace dravik {

namespace {

// Arrays from this size on go onto huge pages of this size.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;

// Gives aligned_alloc a multiple of its alignment: 5 MiB becomes 6 MiB.
std::size_t HugeRounded(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* AllocateCells(std::size_t bytes) {
  if (bytes < kHugeFrom) return ::operator new(bytes == 0 ? 1 : bytes);
  void* memory = std::aligned_alloc(kHugePage, HugeRounded(bytes));
  if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(memory, HugeRounded(bytes), MADV_HUGEPAGE);  // advice only: no huge pages is no error
#endif
  return memory;
}

// The byte count must be the one given to AllocateCells, since it alone decides whether the block
// goes back through operator delete or free.
void ReleaseCells(void* memory, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) {
    ::operator delete(memory);
  } else {
    std::free(memory);
  }
}

void ZeroCells(void* memory, std::size_t bytes) {
  auto* const bytesOf = static_cast<unsigned char*>(memory);
  if (bytes < kHugeFrom) {
    if (bytes > 0) std::memset(bytesOf, 0, bytes);
    return;
  }
  // One chunk of whole huge pages for each thread, so that every thread zeroes (and first
  // touches) whole pages side by side with the others.
  const auto pages = static_cast<int64_t>(HugeRounded(bytes) / kHugePage);
  const int threads = MaxThreads();
  ForEachChunk(SplitInto(0, pages, threads, threads), [&](const Chunk& c) {
    const std::size_t from = static_cast<std::size_t>(c.begin) * kHugePage;
    // The last page may reach past the request: 5 MiB spans three pages, but the last chunk stops
    // at 5 MiB.
    const std::size_t to = std::min(bytes, static_cast<std::size_t>(c.end) * kHugePage);
    std::memset(bytesOf + from, 0, to - from);
  });
}

const std::string& OutputFolder(const Model& m) {
  return m.OutDir.empty() ? m.DirPath : m.OutDir;
}

std::string OutputPath(const Model& m, std::string_view name) {
  return JoinPath(OutputFolder(m), name);
}

// Counts in 64 bits and includes the default cell. Three dimensions and nSpec 0, with six slots,
// make 10 + 24 + 1 + 30 = 65 floats and 7 shorts, so 274 bytes a cell.
uint64_t ModelArrayBytes(int nDim, int nSpec, int64_t nCells) {
  const uint64_t cells = static_cast<uint64_t>(nCells) + 1;
  const uint64_t dims = static_cast<uint64_t>(nDim > 0 ? nDim : 0);
  const uint64_t species = static_cast<uint64_t>(nSpec >= 0 ? nSpec + 1 : 0);
  // TT PP RH CP LA ET RR HH Vol CellMass; DD VV Pos Vel InvDx FaceA CondK ViscK; CC.
  const uint64_t floats = 10 + 8 * dims + species + kSlots * (dims + species + 1);
  // WT WP WC and WV (0..nDim).
  const uint64_t shorts = 3 + dims + 1;
  return cells * (floats * sizeof(float) + shorts * sizeof(int16_t));
}

void AllocateModel(Model& m) {
  const int32_t n = m.nCells;
  const int nDim = m.nDim;
  const std::size_t cells = static_cast<std::size_t>(n) + 1;

  for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH, &m.Vol, &m.CellMass}) {
    FillCells(*a, cells);
  }
  for (auto* a : {&m.WT, &m.WP, &m.WC}) FillCells(*a, cells);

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
  // Sizes 4, 3 and 2 give strides 1, 4, 12 and 24, the last being the cell count.
  for (int k = 1; k <= m.nDim; ++k) m.Stride[k + 1] = m.Stride[k] * m.DimSize[k];
}

int LinkEndOutside(const std::array<int32_t, 2>& link, int32_t nCells) {
  if (link[0] < 0 || link[0] > nCells) return 0;
  // The second cell may carry a minus sign; widening first lets even the lowest int32_t have a
  // magnitude.
  if (std::abs(static_cast<int64_t>(link[1])) > nCells) return 1;
  return -1;
}

std::string WholeCoordinates(const Model& m, int32_t wholeCell) {
  const GridShape shape = WholeShape(m);
  std::string text;
  for (int k = 1; k <= m.nDim; ++k) {
    if (k > 1) text += ", ";
    // In a 4 by 3 model, cell 7 gives 6 % 4 / 1 = 2, then 6 % 12 / 4 = 1.
    text += FormatWhole(CellCoord(shape, wholeCell, k));
  }
  return text;
}

int32_t FirstLinkOutside(const Model& m) {
  for (int32_t i = 1; i <= m.RadN; ++i) {
    // A part checks links against the whole model's count, not its own smaller one.
    if (LinkEndOutside(m.RadCell[static_cast<std::size_t>(i)], WholeCells(m)) >= 0) return i;
  }
  return 0;
}

}  // namespace dravik
