// What the engine's inner loops see of the model: plain pointers to the per-cell arrays and the
// few scalars of one stage. The loops are compiled once per vector width (see dispatch.h), so
// this header holds data only: no function of it can be emitted with one width and picked up by
// code of another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravik {

struct SweepView {
  int nDim = 0;
  int nSpec = 0;
  int32_t nCells = 0;
  std::size_t cells = 0;             // nCells + 1: the length of every per-cell array
  const int32_t* stride = nullptr;   // Stride(1..nDim+1)
  const int32_t* dimSize = nullptr;  // DimSize(1..nDim)

  // Staged arrays; element (k, c, s) lies at base[(k - lo) * componentStride + s * cells + c].
  std::size_t componentStride = 0;
  float* mom = nullptr;     // lo = 1
  float* spMass = nullptr;  // lo = 0
  float* heat = nullptr;    // one component
  int work = 5;             // WorkSlot

  // Component arrays; element (k, c) lies at base[(k - lo) * cells + c].
  float* cc = nullptr;           // lo = 0
  float* vel = nullptr;          // lo = 1
  const float* vv = nullptr;     // lo = 1
  const float* invDx = nullptr;  // lo = 1
  const float* faceA = nullptr;  // lo = 1
  const float* condK = nullptr;  // lo = 1
  const float* viscK = nullptr;  // lo = 1
  const int16_t* wv = nullptr;   // lo = 0

  float* tt = nullptr;
  float* pp = nullptr;
  float* rh = nullptr;
  float* cellMass = nullptr;
  const float* cp = nullptr;
  const float* rr = nullptr;
  const float* vol = nullptr;
  const float* grav = nullptr;  // Grav(0..nDim)
  const int16_t* wt = nullptr;
  const int16_t* wp = nullptr;
  const int16_t* wc = nullptr;

  double rhoMin = 0;
  double rgas = 0;
  double rh0 = 0;        // RH(0), the density of the default cell
  double dt = 0;         // DT
  double rampShare = 0;  // IterCount / RampSteps, at most 1
  double gp11 = 0, gp12 = 0, gp13 = 0, gp14 = 0, gp15 = 0;
};

// Bits of the row-end mask of a tile: the cell has a neighbour below, above it along
// dimension 1.
inline constexpr uint8_t kHasLower = 1;
inline constexpr uint8_t kHasUpper = 2;

// What AdvanceDerive does: the stage update, the derived quantities, or both, cell by cell.
inline constexpr int kAdvance = 1;
inline constexpr int kDerive = 2;

// The kernels of one vector width. `begin`..`end` is a range of cell numbers (end excluded) that
// one thread handles; the rates of a cell read the derived quantities of its neighbours, which
// the whole derived pass must have written before.
#define DRAVIK_SWEEP_KERNELS(ns)                                                                \
  namespace ns {                                                                                \
  /* The stage update of slot 5 (kAdvance) and the derived quantities (kDerive) of the cells;   \
     returns whether a density failed the check. */                                             \
  bool AdvanceDerive(const SweepView& v, int s, float h, int work, int32_t begin, int32_t end); \
  /* Rates of stage s into slot s, radiation left out. */                                       \
  void Rates(const SweepView& v, int s, int32_t begin, int32_t end);                            \
  }

DRAVIK_SWEEP_KERNELS(sweep_baseline)
DRAVIK_SWEEP_KERNELS(sweep_avx2)
DRAVIK_SWEEP_KERNELS(sweep_avx512)

}  // namespace dravik
