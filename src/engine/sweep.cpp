#include "engine/sweep.h"

#include <algorithm>

#include "engine/dispatch.h"

#ifdef _OPENMP
#include <omp.h>
#endif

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

// The cells go out in parts to whichever thread is free, several parts per thread, so that a
// core slowed by other work on a shared machine does not hold the others back at the end.
struct Parts {
  int32_t count;
  int32_t size;
  int threads = 1;
};

// Each thread of a pass gets at least m.CellsPerThread cells: below that, waiting for the
// slowest thread at the end of the pass (on a shared machine one descheduled thread holds up
// all) costs more than the extra threads bring.
int32_t Threads(const Model& m) {
#ifdef _OPENMP
  return std::max(1, std::min(omp_get_max_threads(), m.nCells / std::max(1, m.CellsPerThread)));
#else
  (void)m;
  return 1;
#endif
}

// The cells [1, 1 + nCells) of a pass split into parts.
Parts SplitCells(const Model& m, int32_t nCells) {
  const int32_t threads = Threads(m);
  if (threads <= 1) return {1, nCells};
  const int64_t wanted = int64_t{threads} * 6;
  const int32_t size =
      static_cast<int32_t>(std::max<int64_t>(4096, (int64_t{nCells} + wanted - 1) / wanted));
  return {static_cast<int32_t>((int64_t{nCells} + size - 1) / size), size, threads};
}

int32_t PartEnd(int32_t begin, Parts parts, int32_t end) {
  return static_cast<int32_t>(std::min<int64_t>(end, int64_t{begin} + parts.size));
}

// Calls work(p) for every part p, each on whichever thread is free; true when any call was.
template <class Work>
bool AnyPart(const Parts& parts, Work&& work) {
  bool any = false;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) reduction(||     \
                                                        : any) \
    num_threads(parts.threads) if (parts.count > 1)
#endif
  for (int32_t p = 0; p < parts.count; ++p) {
    if (work(p)) any = true;
  }
  return any;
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
  v.mom = m.Mom.Block(1, 0);
  v.spMass = m.SpMass.Block(0, 0);
  v.heat = m.Heat.Block(0);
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
  const Parts parts = SplitCells(m, end - begin);
  return AnyPart(parts, [&](int32_t p) {
    const int32_t b = begin + p * parts.size;
    return kernel(v, s, h, work, b, PartEnd(b, parts, end));
  });
}

namespace {

// Cells whose rates are summed in one call of the rates kernel while the derived quantities run
// ahead of them.
constexpr int32_t kRatesStep = 2048;

// The parts of the fused pass: each at least four times the reach of the rates (the cells a
// cell's rates look ahead and behind), so that most of its cells are derived just before their
// rates; one part per thread, or two where the model is large enough. No parts (count 0) when
// the model is too thin for any.
Parts SplitFused(const Model& m, int32_t nCells, int32_t reach) {
  const int32_t threads = Threads(m);
  if (threads <= 1) return {1, nCells};
  for (const int64_t count : {int64_t{threads} * 2, int64_t{threads}}) {
    const int64_t size = (int64_t{nCells} + count - 1) / count;
    if (size >= 4 * int64_t{reach} && size >= kRatesStep) {
      return {static_cast<int32_t>((nCells + size - 1) / size), static_cast<int32_t>(size),
              threads};
    }
  }
  return {0, 0};
}

}  // namespace

bool StagePass(Model& m, int s, float h) {
  return StageCells(m, s, h, 1, m.nCells + 1);
}

bool StageCells(Model& m, int s, float h, int32_t begin, int32_t end) {
  if (end <= begin) return false;
  const int32_t reach = m.Stride[static_cast<std::size_t>(m.nDim)];
  const Parts parts = SplitFused(m, end - begin, reach);
  if (parts.count == 0) {
    const bool negative = AdvanceDeriveCells(m, s, h, kAdvance | kDerive, begin, end);
    RatesCells(m, s, begin, end);
    return negative;
  }
  const SweepView v = MakeSweepView(m);
  const Kernels kernels = KernelsFor(m.EnginePath);
  const int work = kAdvance | kDerive;
  const bool alone = parts.count == 1;
  bool negative = false;

  // The rates of a cell read the derived quantities of the cells up to `reach` away, which may
  // lie in the neighbouring parts: those edges of every part are derived first, by all threads.
  // Every cell is derived exactly once (the stage update is not idempotent): the low edge, the
  // high edge and the middle of a part never overlap.
  struct Span {
    int32_t begin, lowEnd, highBegin, end;
  };
  const auto span = [&](int32_t p) {
    const int32_t b = begin + p * parts.size;
    const int32_t e = PartEnd(b, parts, end);
    if (alone) return Span{b, b, e, e};
    const int32_t lowEnd = static_cast<int32_t>(std::min<int64_t>(e, int64_t{b} + reach));
    return Span{b, lowEnd, std::max(e - reach, lowEnd), e};
  };
  if (!alone) {
    negative = AnyPart(parts, [&](int32_t p) {
      const Span at = span(p);
      const bool low = kernels.advance(v, s, h, work, at.begin, at.lowEnd);
      return kernels.advance(v, s, h, work, at.highBegin, at.end) || low;
    });
  }
  // Then each part on one thread: the middle of it derived just ahead of the rates that read
  // it, while it is still in the cache.
  const bool middle = AnyPart(parts, [&](int32_t p) {
    const Span at = span(p);
    bool found = false;
    int32_t derived = at.lowEnd;  // the middle is derived up to here
    for (int32_t from = at.begin; from < at.end; from += kRatesStep) {
      const int32_t to = at.end - from > kRatesStep ? from + kRatesStep : at.end;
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
  const Parts parts = SplitCells(m, end - begin);
  AnyPart(parts, [&](int32_t p) {
    const int32_t b = begin + p * parts.size;
    kernel(v, s, b, PartEnd(b, parts, end));
    return false;
  });
}

}  // namespace dravik
