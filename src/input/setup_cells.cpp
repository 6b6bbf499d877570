#include "input/setup_steps.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "input/parallel.h"
#include "model/text_format.h"

namespace dravik::setup {
namespace {

// Why the cell in `s` (its single cell, as the cell under the cursor will hold it) cannot be
// computed, if it cannot.
std::optional<std::string> CheckCell(const Model& s, const CellCursor& at) {
  const auto refuse = [&](const std::string& why) {
    return at.Name() + " " + why + std::string(kNotStarted);
  };
  for (int k = 1; k <= s.nDim; ++k) {
    if (s.DD(k, 0) == 0.0f) {
      return refuse("has the size 0 along dimension " + FormatWhole(k) +
                    " (\"DD\"): a cell size of 0 cannot be computed.");
    }
  }
  if (s.TT[0] == 0.0f) {
    return refuse("has the temperature 0 (\"TT\"): a temperature of 0 K cannot be computed.");
  }
  if (s.WC[0] == 1 && s.nSpec < 1) {
    return refuse(
        "is a reaction cell (\"WC\" 1), but the model has no species 1 (\"NS\" is 0): the "
        "reaction converts species 1.");
  }
  if (s.RampSteps <= 0) {
    for (int k = 0; k <= s.nDim; ++k) {
      if (s.WV(k, 0) != -2) continue;
      const std::string along = k == 0 ? "every dimension" : "dimension " + FormatWhole(k);
      return refuse("has the face flag -2 along " + along +
                    " (\"WV\"), which ramps the velocity over \"TR\" iterations, but \"TR\" is " +
                    FormatWhole(s.RampSteps) + ": a ramp needs 1 iteration or more.");
    }
  }
  for (int k = 1; k <= s.nDim; ++k) {
    const int16_t flag = s.WV(k, 0);
    if (flag != -1 && flag != -2) continue;
    // The density a fresh set-up gives the cell; the prescribed velocity is divided by it.
    const float density = ToSingle(double{s.PP[0]} / (double{s.Rgas} * s.TT[0]));
    if (density != 0.0f) break;
    return refuse("has the face flag " + FormatWhole(flag) + " along dimension " + FormatWhole(k) +
                  " (\"WV\"), a velocity prescribed at the default density, but its own density "
                  "is 0 (pressure \"PP\" " +
                  FormatMessage(s.PP[0] + 0.0f) + "): the velocity cannot be scaled to it.");
  }
  return std::nullopt;
}

// Calls fn(at) for the cells of chunk c in order; fn returns false to stop.
template <class Fn>
void Walk(const Model& m, const Chunk& c, Fn&& fn) {
  for (CellCursor at(m, static_cast<int32_t>(c.begin)); at.Cell() < c.end; at.Next()) {
    if (!fn(at)) return;
  }
}

// Rebuilds the cell under the cursor in the single cell of `scratch` (a copy of the staging
// model): the staged default cell, the values the set-up does not copy, the cell sizes `sizeOr`
// gives and its own text, read by `apply`. Returns the message of its refusal, if any.
template <class SizeOr, class Apply>
std::optional<std::string> CheckOneCell(const Model& m, const Model& stage, Model& scratch,
                                        bool& fromDefault, const CellCursor& at, SizeOr&& sizeOr,
                                        Apply&& apply) {
  const int32_t c = at.Cell();
  if (!fromDefault) CopyCellProperties(stage, 0, scratch, 0);
  // What the default copy leaves in the cell apart from the default cell's own values.
  scratch.WV(0, 0) = m.WV(0, c);
  scratch.WP[0] = m.WP[static_cast<std::size_t>(c)];
  scratch.WC[0] = m.WC[static_cast<std::size_t>(c)];
  for (int k = 1; k <= m.nDim; ++k) {
    scratch.VV(k, 0) = m.VV(k, c);
    scratch.WV(k, 0) = at.IsLastAlong(k) ? int16_t{1} : stage.WV(k, 0);
    scratch.DD(k, 0) = sizeOr(k, stage.DD(k, 0));
  }
  const std::string_view text = at.Text();
  fromDefault = text.empty();
  if (!fromDefault) {
    if (const std::optional<CodeRangeError> error = apply(text)) {
      return RangeMessage(m, at.Line(), at.Field(), *error);
    }
  }
  return CheckCell(scratch, at);
}

}  // namespace

CellChunks::CellChunks(const Model& m) {
  int count = 1;
  if (m.nCells >= kParallelCells) {
    count = std::min<int>(4 * MaxThreads(), m.nCells / (kParallelCells / 4));
  }
  cells = SplitInto(1, int64_t{m.nCells} + 1, count, ThreadsFor(m.nCells, kParallelCells));
  // The texts kept for reading once are shared out, so that the chunks together keep not much
  // more than one reader would.
  const std::size_t capacity = std::max<std::size_t>(
      1024, 65536 / static_cast<std::size_t>(std::max<int64_t>(1, cells.count)));
  for (int64_t i = 0; i < cells.count; ++i) {
    readers.push_back(std::make_unique<CellTextReader>(m, capacity));
  }
}

// Collected from every chunk in cell order. A part of a model collects those of its own cells
// (not of its halo slices) and gets every part's, in cell order; a part that runs out of memory
// still joins the exchange, and gets nothing.
std::optional<SliceIndex> CollectSlices(const Model& m, CellChunks& chunks) {
  const int32_t ownBegin = OwnedBegin(m);
  const int32_t ownEnd = OwnedEnd(m);
  std::vector<GivenToSlice> all;
  bool outOfMemory = false;
  try {
    std::vector<std::vector<GivenToSlice>> byChunk(static_cast<std::size_t>(chunks.cells.count));
    ForEachChunk(chunks.cells, [&](const Chunk& c) {
      const auto i = static_cast<std::size_t>(c.index);
      CellTextReader& texts = *chunks.readers[i];
      Walk(m, c, [&](const CellCursor& at) {
        if (at.Text().empty() || at.Cell() < ownBegin || at.Cell() >= ownEnd) return true;
        for (const SliceDefinition& d : texts.Reach(at.Text())) {
          byChunk[i].push_back({at.WholeCell(), at.Coord(d.k), d});
        }
        return true;
      });
    });
    for (std::vector<GivenToSlice>& given : byChunk) {
      all.insert(all.end(), given.begin(), given.end());
      given = {};
    }
  } catch (const std::bad_alloc&) {
    if (m.Part.peers->Size() == 1) throw;
    all = {};
    outOfMemory = true;
  }
  if (m.Part.peers->Size() == 1) return SliceIndex(m, all);
  static_assert(std::is_trivially_copyable_v<GivenToSlice>);
  const std::string every = m.Part.peers->GatherAll(std::string_view(
      reinterpret_cast<const char*>(all.data()), all.size() * sizeof(GivenToSlice)));
  if (outOfMemory) return std::nullopt;
  try {
    all.resize(every.size() / sizeof(GivenToSlice));
    if (!all.empty()) std::memcpy(all.data(), every.data(), all.size() * sizeof(GivenToSlice));
    return SliceIndex(m, all);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// The cells go out in chunks to all cores, each cell depending only on its own text and on the
// slice sizes of `slices`. Each chunk stops at its first refusal or, without `slices`, at the
// first text that reaches other cells; the first verdict of the chunks in cell order stands.
std::optional<std::string> CheckCells(const Model& m, const Model& stage, CellChunks& chunks,
                                      const SliceIndex* slices, bool& reaches) {
  struct Verdict {
    std::optional<std::string> refusal;
    bool reaches = false;
  };
  std::vector<Verdict> verdicts(static_cast<std::size_t>(chunks.cells.count));
  // A part of a shared model that runs out of memory here still gives its verdict, so that no
  // other part waits for it.
  try {
    ForEachChunk(chunks.cells, [&](const Chunk& c) {
      Verdict& verdict = verdicts[static_cast<std::size_t>(c.index)];
      CellTextReader& texts = *chunks.readers[static_cast<std::size_t>(c.index)];
      Model scratch = stage;
      bool fromDefault = true;
      Walk(m, c, [&](const CellCursor& at) {
        verdict.refusal = CheckOneCell(
            m, stage, scratch, fromDefault, at,
            [&](int k, float otherwise) {
              return slices ? slices->SizeOr(k, at, otherwise) : otherwise;
            },
            [&](std::string_view text) {
              std::optional<CodeRangeError> error = texts.Apply(text, scratch, 0);
              verdict.reaches = !error && !slices && !texts.Reach(text).empty();
              return error;
            });
        if (verdict.reaches) verdict.refusal.reset();
        return !verdict.refusal && !verdict.reaches;
      });
    });
  } catch (const std::bad_alloc&) {
    if (m.Part.peers->Size() == 1) throw;
    verdicts.assign(1, Verdict{MemoryRefusal(m), false});
  }
  // The first verdict in cell order; across the parts of a shared model, the first part's.
  PartFinding first;
  for (Verdict& verdict : verdicts) {
    if (verdict.reaches) {
      first = {'s', {}};
      break;
    }
    if (verdict.refusal) {
      first = {'r', std::move(*verdict.refusal)};
      break;
    }
  }
  first = FirstFinding(*m.Part.peers, first);
  reaches = first.kind == 's';
  if (first.kind == 'r') return std::move(first.text);
  return std::nullopt;
}

// VV, WP, WC and WV(0, c) are not copied: they keep what the
// cell's own text gave them. Each chunk of cells is filled by its own thread.
void CopyDefaultCell(Model& m, const CellChunks& chunks) {
  ForEachChunk(chunks.cells, [&](const Chunk& c) {
    const auto b = static_cast<std::size_t>(c.begin);
    const auto e = static_cast<std::size_t>(c.end);
    const auto fill = [b, e](auto* row, auto value) { std::fill(row + b, row + e, value); };
    for (auto values : {&Model::RH, &Model::CP, &Model::LA, &Model::ET, &Model::TT, &Model::PP,
                        &Model::RR, &Model::HH}) {
      fill((m.*values).data(), (m.*values)[0]);
    }
    for (int k = 0; k <= m.nSpec; ++k) fill(m.CC.Row(k), m.CC(k, 0));
    for (int k = 1; k <= m.nDim; ++k) {
      fill(m.Vel.Row(k), 0.0f);
      fill(m.DD.Row(k), m.DD(k, 0));
      int16_t* wv = m.WV.Row(k);
      fill(wv, m.WV(k, 0));
      // The last cells along k: coordinate DimSize(k) - 1 in every block of dimension k + 1.
      const std::size_t stride = static_cast<std::size_t>(m.Stride[k]);
      const std::size_t block = static_cast<std::size_t>(m.Stride[k + 1]);
      for (std::size_t start = 1 + (b - 1) / block * block; start < e; start += block) {
        const std::size_t lo = std::max(start + block - stride, b);
        const std::size_t hi = std::min(start + block, e);
        if (lo < hi) std::fill(wv + lo, wv + hi, int16_t{1});
      }
    }
    fill(m.WT.data(), m.WT[0]);
  });
}

// The cells' own definitions, on all cores, each chunk with the reader that checked it. Sizes
// given to a slice by earlier cells are handed to each cell before its own text is read; the
// volume factor given last to any of its slices by an earlier cell before it, and one given by a
// later cell after it. CheckCells has read the same texts, so none can fail here.
void ApplyCellTexts(Model& m, CellChunks& chunks, const SliceIndex* slices) {
  const bool sizes = slices && slices->AnySize();
  const bool volumes = slices && slices->AnyVolumeFactor();
  ForEachChunk(chunks.cells, [&](const Chunk& chunk) {
    CellTextReader& texts = *chunks.readers[static_cast<std::size_t>(chunk.index)];
    Walk(m, chunk, [&](const CellCursor& at) {
      const int32_t c = at.Cell();
      const std::size_t i = static_cast<std::size_t>(c);
      if (sizes) {
        for (int a = 1; a <= m.nDim; ++a) m.DD(a, c) = slices->SizeOr(a, at, m.DD(a, c));
      }
      if (volumes) {
        if (const SliceIndex::Given* before = slices->LatestBefore(at)) {
          m.HH[i] = before->value;
        }
      }
      if (!at.Text().empty()) {
        [[maybe_unused]] const bool applied = !texts.Apply(at.Text(), m, c);
        assert(applied);
      }
      if (volumes) {
        const SliceIndex::Given* latest = slices->Latest(at);
        if (latest && latest->fromCell > at.WholeCell()) m.HH[i] = latest->value;
      }
      return true;
    });
  });
}

}  // namespace dravik::setup
