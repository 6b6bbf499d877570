#include "engine/sweep.h"

#include <algorithm>
#include <optional>

#include "engine/dispatch.h"
#include "model/chunks.h"

namespace dravik {
namespace {

using AdvanceKernel = bool (*)(const SweepView&, int, float, int, int32_t, int32_t);
using RatesKernel = void (*)(const SweepView&, int, int32_t, int32_t);

struct Kernels {
  AdvanceKernel advance;
  RatesKernel rates;
};

Kernels KernelsFor(VectorPath requested) {
  switch (ResolvePath(requested)) {
#ifdef DRAVIK_WIDE_KERNELS
    case VectorPath::kAvx512:
      return {sweep_avx512::AdvanceDerive, sweep_avx512::Rates};
    case VectorPath::kAvx2:
      return {sweep_avx2::AdvanceDerive, sweep_avx2::Rates};
#endif
    default:
      return {sweep_baseline::AdvanceDerive, sweep_baseline::Rates};
  }
}

// Each thread of a pass gets at least m.CellsPerThread cells: below that, waiting for the
// slowest thread at the end of the pass (on a shared machine one descheduled thread holds up
// all) costs more than the extra threads bring.
int Threads(const Model& m) {
  return std::max(1, std::min(MaxThreads(), m.nCells / std::max(1, m.CellsPerThread)));
}

// The cells [begin, end) of a pass in chunks, several per thread, so that a core slowed by
// other work on a shared machine does not hold the others back at the end.
Chunks SplitCells(const Model& m, int32_t begin, int32_t end) {
  const int threads = Threads(m);
  if (threads <= 1) return SplitInto(begin, end, 1, 1);
  const int64_t wanted = int64_t{threads} * 6;
  return ChunksOf(begin, end, std::max<int64_t>(4096, (int64_t{end} - begin + wanted - 1) / wanted),
                  threads);
}

// The view of the model's arrays that the kernels work on, for the current stage.
SweepView MakeSweepView(Model& m) {
  SweepView v;
  v.nDim = m.nDim;
  v.nSpec = m.nSpec;
  v.nCells = m.nCells;
  v.cells = static_cast<std::size_t>(m.nCells) + 1;
  v.stride = m.Stride.data();
  v.dimSize = m.DimSize.data();
  v.work = m.WorkSlot;
  v.componentStride = m.Heat.ComponentStride();  // every staged array has the same cells
  v.mom = m.Mom.Slot(1, 0);
  v.spMass = m.SpMass.Slot(0, 0);
  v.heat = m.Heat.Slot(0);
  v.cc = m.CC.Row(0);
  v.vel = m.Vel.Row(1);
  v.vv = m.VV.Row(1);
  v.invDx = m.InvDx.Row(1);
  v.faceA = m.FaceA.Row(1);
  v.condK = m.CondK.Row(1);
  v.viscK = m.ViscK.Row(1);
  v.wv = m.WV.Row(0);
  v.tt = m.TT.data();
  v.pp = m.PP.data();
  v.rh = m.RH.data();
  v.cellMass = m.CellMass.data();
  v.cp = m.CP.data();
  v.rr = m.RR.data();
  v.vol = m.Vol.data();
  v.grav = m.Grav.data();
  v.wt = m.WT.data();
  v.wp = m.WP.data();
  v.wc = m.WC.data();
  v.rhoMin = m.RhoMin;
  v.rgas = m.Rgas;
  v.rh0 = m.RH[0];
  v.dt = m.DT;
  // The share of a ramped face's full velocity grows with the iterations.
  double share = static_cast<double>(m.IterCount) / m.RampSteps;
  if (share > 1.0) share = 1.0;
  v.rampShare = share;
  v.gp11 = m.GP[11];
  v.gp12 = m.GP[12];
  v.gp13 = m.GP[13];
  v.gp14 = m.GP[14];
  v.gp15 = m.GP[15];
  return v;
}

}  // namespace

bool AdvanceDerivePass(Model& m, int s, float h, int work) {
  return AdvanceDeriveCells(m, s, h, work, 1, m.nCells + 1);
}

bool AdvanceDeriveCells(Model& m, int s, float h, int work, int32_t begin, int32_t end) {
  if (end <= begin) return false;
  const SweepView v = MakeSweepView(m);
  const AdvanceKernel kernel = KernelsFor(m.EnginePath).advance;
  return AnyChunk(SplitCells(m, begin, end), [&](const Chunk& c) {
    return kernel(v, s, h, work, static_cast<int32_t>(c.begin), static_cast<int32_t>(c.end));
  });
}

namespace {

// The cells of a tile of the fused pass: their rates are summed in one call of the rates kernel,
// with the derived quantities they read run just ahead of them.
constexpr int32_t kRatesTile = 2048;

// The chunks of the fused pass: each at least four times the reach of the rates (the cells a
// cell's rates look ahead and behind), so that most of its cells are derived just before their
// rates; one chunk per thread, or two where the model is large enough. None when the model is
// too thin for any.
std::optional<Chunks> SplitFused(const Model& m, int32_t begin, int32_t end, int32_t reach) {
  const int threads = Threads(m);
  if (threads <= 1) return SplitInto(begin, end, 1, 1);
  for (const int64_t count : {int64_t{threads} * 2, int64_t{threads}}) {
    const Chunks chunks = SplitInto(begin, end, count, threads);
    if (chunks.size >= 4 * int64_t{reach} && chunks.size >= kRatesTile) return chunks;
  }
  return std::nullopt;
}

}  // namespace

bool StageCells(Model& m, int s, float h, int32_t begin, int32_t end) {
  if (end <= begin) return false;
  const int32_t reach = m.Stride[static_cast<std::size_t>(m.nDim)];
  const std::optional<Chunks> chunks = SplitFused(m, begin, end, reach);
  if (!chunks) {
    const bool negative = AdvanceDeriveCells(m, s, h, kAdvance | kDerive, begin, end);
    RatesCells(m, s, begin, end);
    return negative;
  }
  const SweepView v = MakeSweepView(m);
  const Kernels kernels = KernelsFor(m.EnginePath);
  const int work = kAdvance | kDerive;
  const bool alone = chunks->count == 1;
  bool negative = false;

  // The rates of a cell read the derived quantities of the cells up to `reach` away, which may
  // lie in the neighbouring chunks: those edges of every chunk are derived first, by all
  // threads. Every cell is derived exactly once (the stage update is not idempotent): the low
  // edge, the high edge and the middle of a chunk never overlap.
  struct Span {
    int32_t begin, lowEnd, highBegin, end;
  };
  const auto span = [&](const Chunk& c) {
    const auto b = static_cast<int32_t>(c.begin);
    const auto e = static_cast<int32_t>(c.end);
    if (alone) return Span{b, b, e, e};
    const int32_t lowEnd = static_cast<int32_t>(std::min<int64_t>(e, int64_t{b} + reach));
    return Span{b, lowEnd, std::max(e - reach, lowEnd), e};
  };
  if (!alone) {
    negative = AnyChunk(*chunks, [&](const Chunk& c) {
      const Span at = span(c);
      const bool low = kernels.advance(v, s, h, work, at.begin, at.lowEnd);
      return kernels.advance(v, s, h, work, at.highBegin, at.end) || low;
    });
  }
  // Then each chunk on one thread, tile by tile: the middle of it derived just ahead of the
  // rates that read it, while it is still in the cache.
  const bool middle = AnyChunk(*chunks, [&](const Chunk& c) {
    const Span at = span(c);
    bool found = false;
    int32_t derived = at.lowEnd;  // the middle is derived up to here
    for (int32_t from = at.begin; from < at.end; from += kRatesTile) {
      const int32_t to = at.end - from > kRatesTile ? from + kRatesTile : at.end;
      const auto needed =
          static_cast<int32_t>(std::min<int64_t>(at.highBegin, int64_t{to} + reach));
      if (needed > derived) {
        if (kernels.advance(v, s, h, work, derived, needed)) found = true;
        derived = needed;
      }
      kernels.rates(v, s, from, to);
    }
    return found;
  });
  return negative || middle;
}

void RatesPass(Model& m, int s) {
  RatesCells(m, s, 1, m.nCells + 1);
}

void RatesCells(Model& m, int s, int32_t begin, int32_t end) {
  if (end <= begin) return;
  const SweepView v = MakeSweepView(m);
  const RatesKernel kernel = KernelsFor(m.EnginePath).rates;
  ForEachChunk(SplitCells(m, begin, end), [&](const Chunk& c) {
    kernel(v, s, static_cast<int32_t>(c.begin), static_cast<int32_t>(c.end));
  });
}

}  // namespace dravik
