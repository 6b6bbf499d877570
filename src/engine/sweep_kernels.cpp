// The engine's inner loops: the stage update with the derived quantities, and the rates, over a
// range of cells. This file is compiled once per vector width (DRAVIK_SWEEP_NS names the
// namespace of each build), with floating-point contraction off, so every width does the same
// IEEE operations in the same order and gives the same bits.
//
// The loops run over cells that lie side by side in memory, one component at a time, and turn
// every flag test into a choice between the new and the old value (`open ? round(sum + term) :
// sum`), so they vectorise. Per cell and per rate the terms are added in the order of the balance,
// each sum rounded to single precision as it is stored.
//
// Only plain data and functions of internal linkage live here: nothing compiled for a wide vector
// unit may be shared with the code of another width.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/sweep_view.h"

#ifndef DRAVIK_SWEEP_NS
#error "DRAVIK_SWEEP_NS names the vector width this file is compiled for"
#endif

// Before a loop over cells: no cell of the loop reads what another one writes, so g++ may
// vectorise without checking how the arrays overlap. (Other compilers check at run time.)
#if defined(__GNUC__) && !defined(__clang__)
#define DRAVIK_INDEPENDENT_CELLS _Pragma("GCC ivdep")
#else
#define DRAVIK_INDEPENDENT_CELLS
#endif

namespace dravik::DRAVIK_SWEEP_NS {
namespace {

// Cells per tile of work: the rates of a tile stay in the first-level cache while its faces
// are added one after the other.
constexpr int32_t kTile = 512;
// Slot s of component k (counted from the array's first component) of a staged array.
inline float* Staged(const SweepView& v, float* base, int k, int s) {
  return base + static_cast<std::size_t>(k) * v.componentStride +
         static_cast<std::size_t>(s) * v.cells;
}
// Slot s of one component whose slot 0 starts at y.
inline float* Slot(float* y, int s, std::size_t cells) {
  return y + static_cast<std::size_t>(s) * cells;
}
template <class T>
inline T* Row(T* base, int k, std::size_t cells) {
  return base + static_cast<std::size_t>(k) * cells;
}

// A single-precision sum plus a term in double, rounded once, where `take` holds; else the sum
// unchanged (adding 0 instead could turn a -0 into +0).
inline float AddIf(bool take, float sum, double term) {
  return take ? static_cast<float>(sum + term) : sum;
}

// ---- Stage update ---------------------------------------------------------------------------

// One component (a species, the heat or a face momentum) of the cells b..e-1; free when its
// flag is exactly 0.
void AdvanceComponent(float* y, std::size_t cells, const int16_t* flag, int s, double dt, double h,
                      int32_t b, int32_t e) {
  float* __restrict y0 = Slot(y, 0, cells);
  float* __restrict y5 = Slot(y, 5, cells);
  if (s == 1) {
    const float* __restrict y1 = Slot(y, 1, cells);
    const float* __restrict y2 = Slot(y, 2, cells);
    const float* __restrict y3 = Slot(y, 3, cells);
    const float* __restrict y4 = Slot(y, 4, cells);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      // y5 = (2 y2 + y1 + 2 y3 + y4) DT / 6 + y0, in exactly this order; then the completed step
      // is the base of the next one, held values included.
      const float done =
          static_cast<float>((2.0 * y2[c] + y1[c] + 2.0 * y3[c] + y4[c]) * dt / 6.0 + y0[c]);
      const float next = flag[c] == 0 ? done : y5[c];
      y5[c] = next;
      y0[c] = next;
    }
    return;
  }
  const float* __restrict rate = Slot(y, s - 1, cells);
  DRAVIK_INDEPENDENT_CELLS
  for (int32_t c = b; c < e; ++c) {
    const float predicted = static_cast<float>(h * rate[c] + y0[c]);  // y5 = h y[s-1] + y0
    y5[c] = flag[c] == 0 ? predicted : y5[c];
  }
}

// ---- Derived quantities ---------------------------------------------------------------------

bool DeriveTile(const SweepView& v, int32_t b, int32_t e) {
  const std::size_t n = v.cells;
  const int w = v.work;
  float* __restrict mass = v.cellMass;
  float* __restrict rh = v.rh;
  const float* __restrict vol = v.vol;
  const int16_t* __restrict wc = v.wc;

  // Cell mass, a single-precision running sum over the species, and density.
  DRAVIK_INDEPENDENT_CELLS
  for (int32_t c = b; c < e; ++c) mass[c] = 0.0f;
  for (int k = 0; k <= v.nSpec; ++k) {
    const float* __restrict sp = Staged(v, v.spMass, k, w);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) mass[c] = mass[c] + sp[c];
  }
  bool negative = false;
  DRAVIK_INDEPENDENT_CELLS
  for (int32_t c = b; c < e; ++c) {
    rh[c] = static_cast<float>(static_cast<double>(mass[c]) / vol[c]);
    negative |= !(rh[c] >= 0.0f);
  }

  // Composition from the species masses, or the species masses from a held composition.
  for (int k = 0; k <= v.nSpec; ++k) {
    float* __restrict sp = Staged(v, v.spMass, k, w);
    float* __restrict cc = Row(v.cc, k, n);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const double cellMass = mass[c];
      const float fraction = static_cast<float>(sp[c] / cellMass);
      const float held = static_cast<float>(static_cast<double>(cc[c]) * cellMass);
      const bool free = wc[c] >= 0;
      cc[c] = free ? fraction : cc[c];
      sp[c] = free ? sp[c] : held;
    }
  }

  // Temperature from the heat content, or the heat content from a held temperature.
  {
    float* __restrict heat = Staged(v, v.heat, 0, w);
    float* __restrict tt = v.tt;
    const float* __restrict cp = v.cp;
    const int16_t* __restrict wt = v.wt;
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const double cpMass = static_cast<double>(cp[c]) * mass[c];
      const float temperature = static_cast<float>(heat[c] / cpMass);
      const float held = static_cast<float>(cpMass * tt[c]);
      const bool free = wt[c] >= 0;
      tt[c] = free ? temperature : tt[c];
      heat[c] = free ? heat[c] : held;
    }
  }

  // Face velocities: free faces from their momentum; prescribed faces (ramped when -2) carry the
  // mass flux density RH(0) VV whatever their cell's density, and their momentum follows; closed
  // faces keep their velocity.
  for (int j = 1; j <= v.nDim; ++j) {
    float* __restrict mom = Staged(v, v.mom, j - 1, w);
    float* __restrict vel = Row(v.vel, j - 1, n);
    const float* __restrict vv = Row(v.vv, j - 1, n);
    const int16_t* __restrict flag = Row(v.wv, j, n);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const double cellMass = mass[c];
      const float moving = static_cast<float>(mom[c] / cellMass);
      const float ramped = static_cast<float>(v.rampShare * vv[c] * v.rh0 / rh[c]);
      const float prescribed = static_cast<float>(static_cast<double>(vv[c]) * v.rh0 / rh[c]);
      const float given = flag[c] == -2 ? ramped : prescribed;
      const float velocity = flag[c] == 0 ? moving : (flag[c] < 0 ? given : vel[c]);
      const float carried = static_cast<float>(static_cast<double>(velocity) * cellMass);
      vel[c] = velocity;
      mom[c] = flag[c] < 0 ? carried : mom[c];
    }
  }

  // Pressure from the gas law, unless held.
  {
    float* __restrict pp = v.pp;
    const float* __restrict tt = v.tt;
    const int16_t* __restrict wp = v.wp;
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const float pressure =
          static_cast<float>(v.rgas * static_cast<double>(mass[c]) * tt[c] / vol[c]);
      pp[c] = wp[c] >= 0 ? pressure : pp[c];
    }
  }
  return negative;
}

// ---- Rates ----------------------------------------------------------------------------------

// One face of each cell c = b..e-1 towards its neighbour c - stride (lower) or c + stride
// (upper) along dimension u: upwind convection from the donor, the pressure force on an upper
// face, conduction and viscous exchange.
// Along dimension 1 the ends of the rows lie inside the range: the row-end mask of the tile
// (`ends`, whose first entry is cell `first`) says which cells have the neighbour. Along the
// others the caller gives whole runs of cells that have it.
template <bool kLower, bool kMasked>
void FaceTerms(const SweepView& v, int s, int u, int32_t stride, int32_t b, int32_t e,
               const uint8_t* __restrict ends = nullptr, int32_t first = 0) {
  const std::size_t n = v.cells;
  const uint8_t side = kLower ? kHasLower : kHasUpper;
  const int w = v.work;
  const int32_t off = kLower ? -stride : stride;
  // Face (u, L) lies between the lower cell L and the upper cell U; its values are stored with L.
  const int32_t lowerOff = kLower ? -stride : 0;
  const int32_t upperOff = kLower ? 0 : stride;

  // First, per cell: the mass flow F into c through the face (negative = out of c), whether the
  // lower cell is the donor (a positive face velocity), whether the face convects at all and
  // whether the neighbour exists. Every value is read whatever the tests say (& rather than &&),
  // so the loops have no branch.
  double flowOf[kTile];
  uint8_t lowerOf[kTile];
  uint8_t convectsOf[kTile];
  uint8_t existsOf[kTile];
  {
    const float* __restrict velU = Row(v.vel, u - 1, n);
    const float* __restrict momU = Staged(v, v.mom, u - 1, w);
    const float* __restrict invDx = Row(v.invDx, u - 1, n);
    const int16_t* __restrict wvU = Row(v.wv, u, n);
    const float* __restrict rh = v.rh;
    const double rhoMin = v.rhoMin;
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const int32_t i = c - b;
      const bool exists = !kMasked || (ends[c - first] & side) != 0;
      const bool lowerDonor = velU[c + lowerOff] > 0.0f;
      const float lowerRh = rh[c + lowerOff];
      const float upperRh = rh[c + upperOff];
      const float donorRh = lowerDonor ? lowerRh : upperRh;
      const double a = static_cast<double>(invDx[c + lowerOff]);
      flowOf[i] = (kLower ? a : -a) * momU[c + lowerOff];
      lowerOf[i] = lowerDonor;
      convectsOf[i] = exists & !((wvU[c + lowerOff] > 0) | (donorRh <= rhoMin));
      existsOf[i] = exists;
    }
  }
  // The donor's value of a per-cell array.
  const auto donor = [&](const float* __restrict x, int32_t c) {
    const float fromLower = x[c + lowerOff];
    const float fromUpper = x[c + upperOff];
    return lowerOf[c - b] != 0 ? fromLower : fromUpper;
  };

  for (int k = 0; k <= v.nSpec; ++k) {
    float* __restrict rate = Staged(v, v.spMass, k, s);
    const float* __restrict cc = Row(v.cc, k, n);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const int32_t i = c - b;
      rate[c] = AddIf(convectsOf[i] != 0, rate[c], flowOf[i] * donor(cc, c));
    }
  }
  {
    float* __restrict rate = Staged(v, v.heat, 0, s);
    const float* __restrict tt = v.tt;
    const float* __restrict cp = v.cp;
    const float* __restrict condK = Row(v.condK, u - 1, n);
    const int16_t* __restrict wt = v.wt;
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const int32_t i = c - b;
      const bool open = (existsOf[i] != 0) & (wt[c] <= 0);
      float sum =
          AddIf((convectsOf[i] != 0) & open, rate[c], flowOf[i] * donor(cp, c) * donor(tt, c));
      sum = AddIf(open, sum, (static_cast<double>(tt[c + off]) - tt[c]) * condK[c + lowerOff]);
      rate[c] = sum;
    }
  }
  const float* __restrict viscK = Row(v.viscK, u - 1, n);
  for (int j = 1; j <= v.nDim; ++j) {
    float* __restrict rate = Staged(v, v.mom, j - 1, s);
    const float* __restrict vel = Row(v.vel, j - 1, n);
    const int16_t* __restrict flag = Row(v.wv, j, n);
    const float* __restrict pp = v.pp;
    const float* __restrict faceA = Row(v.faceA, u - 1, n);
    const auto terms = [&](auto pressure) {
      DRAVIK_INDEPENDENT_CELLS
      for (int32_t c = b; c < e; ++c) {
        const int32_t i = c - b;
        const bool open = (existsOf[i] != 0) & (flag[c] <= 0);
        float sum = AddIf((convectsOf[i] != 0) & open, rate[c], flowOf[i] * donor(vel, c));
        if constexpr (decltype(pressure)::value) {
          sum = AddIf(open, sum, (static_cast<double>(pp[c]) - pp[c + off]) * faceA[c]);
        }
        sum = AddIf(open, sum, (static_cast<double>(vel[c + off]) - vel[c]) * viscK[c + lowerOff]);
        rate[c] = sum;
      }
    };
    if (!kLower && j == u) {
      terms(std::true_type{});
    } else {
      terms(std::false_type{});
    }
  }
}

// Drag, gravity, the fixed-mass compensation and the conversion of species 1 into 0, in this
// order, for the cells b..e-1 whose faces are summed.
void CellTerms(const SweepView& v, int s, int32_t b, int32_t e) {
  const std::size_t n = v.cells;
  const int16_t* __restrict body = Row(v.wv, 0, n);
  const float* __restrict mass = v.cellMass;
  const float* __restrict rr = v.rr;
  for (int j = 1; j <= v.nDim; ++j) {
    float* __restrict rate = Staged(v, v.mom, j - 1, s);
    const float* __restrict vel = Row(v.vel, j - 1, n);
    const int16_t* __restrict flag = Row(v.wv, j, n);
    const double grav = v.grav[j];
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      const bool forces = body[c] == 0;
      float sum = AddIf(forces & (flag[c] <= 0), rate[c], -(static_cast<double>(vel[c]) * rr[c]));
      sum = AddIf(forces, sum, grav * mass[c]);
      rate[c] = sum;
    }
  }

  // Fixed mass: what the cell gained is sent back out with its own composition, heat per unit
  // mass and velocity; x is minus the net mass gained so far in this stage.
  const int16_t* __restrict wp = v.wp;
  bool anyFixed = false;
  DRAVIK_INDEPENDENT_CELLS
  for (int32_t c = b; c < e; ++c) anyFixed |= wp[c] < 0;
  if (anyFixed) {
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) {
      if (wp[c] >= 0) continue;
      double x = 0.0;
      for (int k = 0; k <= v.nSpec; ++k) x -= Staged(v, v.spMass, k, s)[c];
      float* heat = Staged(v, v.heat, 0, s);
      heat[c] = static_cast<float>(heat[c] + x * v.tt[c] * v.cp[c]);
      for (int j = 1; j <= v.nDim; ++j) {
        float* mom = Staged(v, v.mom, j - 1, s);
        mom[c] = static_cast<float>(mom[c] + x * Row(v.vel, j - 1, n)[c]);
      }
      for (int k = 0; k <= v.nSpec; ++k) {
        float* sp = Staged(v, v.spMass, k, s);
        sp[c] = static_cast<float>(sp[c] + x * Row(v.cc, k, n)[c]);
      }
    }
  }

  // Conversion of species 1 into species 0 towards the equilibrium fraction Q, at a rate that
  // equals 1 / GP(15) at 973 K and is cut at 0.5 / DT so one step never overshoots.
  if (v.nSpec < 1) return;
  const int16_t* __restrict wc = v.wc;
  DRAVIK_INDEPENDENT_CELLS
  for (int32_t c = b; c < e; ++c) {
    if (wc[c] != 1) continue;
    const double t = v.tt[c];
    const double k = v.gp11 * __builtin_exp(v.gp12 / t);
    const double q = (k * v.gp13) / (k + 1.0);
    double r = (__builtin_exp(-v.gp14 / t) * (1.0 / v.gp15)) / __builtin_exp(-v.gp14 / 973.0);
    const double cut = 0.5 / v.dt;
    if (r > cut) r = cut;
    const double x = ((static_cast<double>(Row(v.cc, 1, n)[c]) - q) * mass[c]) * r;
    float* sp1 = Staged(v, v.spMass, 1, s);
    float* sp0 = Staged(v, v.spMass, 0, s);
    float* heat = Staged(v, v.heat, 0, s);
    sp1[c] = static_cast<float>(sp1[c] + -x);
    sp0[c] = static_cast<float>(sp0[c] + x);
    heat[c] = static_cast<float>(heat[c] + -(x * 208.0 * 1000.0 * 1000.0 / 16.0));
  }
}

// The rates of the cells b..e-1.
void TileRates(const SweepView& v, int s, int32_t b, int32_t e) {
  for (int k = 0; k <= v.nSpec; ++k) {
    float* __restrict rate = Staged(v, v.spMass, k, s);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) rate[c] = 0.0f;
  }
  {
    float* __restrict rate = Staged(v, v.heat, 0, s);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) rate[c] = 0.0f;
  }
  for (int j = 1; j <= v.nDim; ++j) {
    float* __restrict rate = Staged(v, v.mom, j - 1, s);
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) rate[c] = 0.0f;
  }

  // Faces in the order lower, upper along dimension 1, then along 2, ... A neighbour exists only
  // inside the same block of the next dimension. Along dimension 1 the row-end mask tells; the
  // first and last cell of the model are left out of the loops, so no neighbour is read outside
  // the arrays.
  // Which cells of the tile have a neighbour below and above them along dimension 1: the
  // position in the row is counted on from the tile's first cell, with no division per cell.
  uint8_t ends[kTile];
  {
    const int32_t last = v.dimSize[1] - 1;
    int32_t at = (b - 1) % v.dimSize[1];
    for (int32_t i = 0; i < e - b; ++i) {
      ends[i] = static_cast<uint8_t>((at > 0 ? kHasLower : 0) | (at < last ? kHasUpper : 0));
      at = at == last ? 0 : at + 1;
    }
  }
  FaceTerms<true, true>(v, s, 1, 1, b > 1 ? b : 2, e, ends, b);
  FaceTerms<false, true>(v, s, 1, 1, b, e <= v.nCells ? e : v.nCells, ends, b);
  for (int u = 2; u <= v.nDim; ++u) {
    // Cells of one block of dimension u + 1 have a lower neighbour along u from its
    // (stride + 1)-th cell on, an upper one up to its stride-th last.
    const int32_t stride = v.stride[u];
    const int32_t block = v.stride[u + 1];
    const int32_t lowest = (b - 1) / block * block + 1;
    for (int32_t first = lowest; first < e; first += block) {
      const int32_t last = first + block;  // one past the block
      const int32_t lowerFrom = first + stride > b ? first + stride : b;
      const int32_t lowerTo = last < e ? last : e;
      if (lowerFrom < lowerTo) FaceTerms<true, false>(v, s, u, stride, lowerFrom, lowerTo);
      const int32_t upperFrom = first > b ? first : b;
      const int32_t upperTo = last - stride < e ? last - stride : e;
      if (upperFrom < upperTo) FaceTerms<false, false>(v, s, u, stride, upperFrom, upperTo);
    }
  }
  CellTerms(v, s, b, e);
}

}  // namespace

bool AdvanceDerive(const SweepView& v, int s, float h, int work, int32_t begin, int32_t end) {
  bool negative = false;
  const std::size_t n = v.cells;
  for (int32_t b = begin; b < end; b += kTile) {
    const int32_t e = end - b > kTile ? b + kTile : end;
    if (work & kAdvance) {
      // Species, heat, then the face momenta: each value of a cell depends on nothing else.
      for (int k = 0; k <= v.nSpec; ++k) {
        AdvanceComponent(Staged(v, v.spMass, k, 0), n, v.wp, s, v.dt, h, b, e);
      }
      AdvanceComponent(v.heat, n, v.wt, s, v.dt, h, b, e);
      for (int j = 1; j <= v.nDim; ++j) {
        AdvanceComponent(Staged(v, v.mom, j - 1, 0), n, Row(v.wv, j, n), s, v.dt, h, b, e);
      }
    }
    if (work & kDerive) negative |= DeriveTile(v, b, e);
  }
  return negative;
}

void Rates(const SweepView& v, int s, int32_t begin, int32_t end) {
  for (int32_t b = begin; b < end; b += kTile) {
    TileRates(v, s, b, end - b > kTile ? b + kTile : end);
  }
}

}  // namespace dravik::DRAVIK_SWEEP_NS
