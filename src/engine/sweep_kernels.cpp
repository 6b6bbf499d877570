// The engine's inner loops: the stage update with the derived quantities, and the rates, over a
// range of cells. This file is compiled once per vector width (DRAVIK_SWEEP_NS names the
// namespace of each build), with floating-point contraction off, so every width does the same
// IEEE operations in the same order and gives the same bits.
//
// Every flag test is a choice between the new and the old value (`open ? round(sum + term) :
// sum`), so the loops vectorise. The stage update and the derived quantities run over cells that
// lie side by side in memory, one component at a time; the rates sum all terms of a few cells in
// registers (see below). Per cell and per rate the terms are added in the order of the balance,
// each sum rounded to single precision.
//
// Only plain data and functions of internal linkage live here: nothing compiled for a wide vector
// unit may be shared with the code of another width.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// Cells per tile of the stage update and the derived quantities: what one step of a tile writes
// stays in the first-level cache for the next.
constexpr int32_t kTile = 512;
// Slot s of component k (counted from the array's first component) of a staged array.
inline float* Staged(const SweepView& v, float* base, int k, int s) {
  return base + static_cast<std::size_t>(k) * v.componentStride +
         static_cast<std::size_t>(s) * v.pitch;
}
// Slot s of one component whose slot 0 starts at y.
inline float* Slot(float* y, int s, std::size_t pitch) {
  return y + static_cast<std::size_t>(s) * pitch;
}
template <class T>
inline T* Row(T* base, int k, std::size_t pitch) {
  return base + static_cast<std::size_t>(k) * pitch;
}

// ---- Stage update ---------------------------------------------------------------------------

// One component (a species, the heat or a face momentum) of the cells b..e-1; free when its
// flag is exactly 0.
void AdvanceComponent(float* y, std::size_t pitch, const int16_t* flag, int s, double dt, double h,
                      int32_t b, int32_t e) {
  float* __restrict y0 = Slot(y, 0, pitch);
  float* __restrict y5 = Slot(y, 5, pitch);
  if (s == 1) {
    const float* __restrict y1 = Slot(y, 1, pitch);
    const float* __restrict y2 = Slot(y, 2, pitch);
    const float* __restrict y3 = Slot(y, 3, pitch);
    const float* __restrict y4 = Slot(y, 4, pitch);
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
  const float* __restrict rate = Slot(y, s - 1, pitch);
  DRAVIK_INDEPENDENT_CELLS
  for (int32_t c = b; c < e; ++c) {
    const float predicted = static_cast<float>(h * rate[c] + y0[c]);  // y5 = h y[s-1] + y0
    y5[c] = flag[c] == 0 ? predicted : y5[c];
  }
}

// ---- Derived quantities ---------------------------------------------------------------------

bool DeriveTile(const SweepView& v, int32_t b, int32_t e) {
  const std::size_t n = v.pitch;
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
    const int16_t* __restrict flag = Row(v.wv, j, v.flagPitch);
    // The divisions of prescribed faces only in tiles that have one.
    bool anyGiven = false;
    DRAVIK_INDEPENDENT_CELLS
    for (int32_t c = b; c < e; ++c) anyGiven |= flag[c] < 0;
    if (!anyGiven) {
      DRAVIK_INDEPENDENT_CELLS
      for (int32_t c = b; c < e; ++c) {
        const float moving = static_cast<float>(mom[c] / static_cast<double>(mass[c]));
        vel[c] = flag[c] == 0 ? moving : vel[c];
      }
      continue;
    }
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
//
// The rates are summed a group of cells at a time, every face, drag, gravity, the compensation
// and the conversion of the group in registers, and written once at the end. A group holds 8
// cells (4 in the baseline build): with AVX-512 a rate of the group is half a register of floats
// that widens into one register of doubles and back, with no halves to split or join; with AVX2
// one register of floats and two of doubles, which measured faster than groups of 4. Two groups
// are summed side by side, so that the chain of rounded additions of one hides the latency of the
// other's. Per cell and per rate the terms come in the order of the balance (terms.h), each sum
// rounded to single precision, so the bits are those of a cell-by-cell loop.

#include "engine/terms.h"

#if defined(__AVX512F__) || defined(__AVX2__)
constexpr int kLanes = 8;
#else
constexpr int kLanes = 4;
#endif

// One value per cell of a group; a mask is -1 where a test holds, else 0.
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef double Doubles __attribute__((vector_size(kLanes * sizeof(double))));
typedef int32_t Mask __attribute__((vector_size(kLanes * sizeof(int32_t))));
typedef int16_t Flags __attribute__((vector_size(kLanes * sizeof(int16_t))));

// Species sums of a group kept in memory, for models with many species.
struct Lanes {
  Floats v;
};

template <class V, class T>
[[gnu::always_inline]] inline V Splat(T x) {
  return V{} + x;
}
// Widening and narrowing a group's values. On AVX-512 the widening is one instruction (g++
// would split it into halves and join them again); on AVX2 a group is two registers of doubles.
[[gnu::always_inline]] inline Doubles Wide(Floats x) {
#if defined(__AVX512F__)
  return reinterpret_cast<Doubles>(_mm512_maskz_cvtps_pd(0xFF, reinterpret_cast<__m256>(x)));
#else
  return __builtin_convertvector(x, Doubles);
#endif
}
[[gnu::always_inline]] inline Floats Narrow(Doubles x) {
  return __builtin_convertvector(x, Floats);
}
// The flags of a group as a mask-sized integer per cell.
[[gnu::always_inline]] inline Mask WideFlags(Flags x) {
#if defined(__AVX2__)
  return reinterpret_cast<Mask>(_mm256_cvtepi16_epi32(reinterpret_cast<__m128i>(x)));
#else
  return __builtin_convertvector(x, Mask);
#endif
}
[[gnu::always_inline]] inline bool Any(Mask m) {
  bool any = false;
  for (int l = 0; l < kLanes; ++l) any |= m[l] != 0;
  return any;
}

// The values of cells c..c + kLanes - 1 into out, a cell outside the arrays reading cell 0 or
// nCells instead. A call of its own: it serves only the spans at the ends of the model, and
// inlined at every read it would multiply the size of the code.
template <class T>
[[gnu::noinline]] void LoadClamped(const T* p, int32_t c, int32_t nCells, T* out) {
  for (int l = 0; l < kLanes; ++l) {
    const int32_t i = c + l < 0 ? 0 : (c + l > nCells ? nCells : c + l);
    out[l] = p[i];
  }
}

// The values of cells c..c + kLanes - 1. Clamped, a cell outside the arrays reads cell 0 or
// nCells instead (its value is never used: the caller's masks leave it out).
template <bool kClamp, class T>
[[gnu::always_inline]] inline auto LoadCells(const T* p, int32_t c, int32_t nCells) {
  typedef T Vector __attribute__((vector_size(kLanes * sizeof(T))));
  Vector r{};
  if (kClamp && (c < 0 || c + kLanes - 1 > nCells)) {
    T values[kLanes];
    LoadClamped(p, c, nCells, values);
    std::memcpy(&r, values, sizeof r);
  } else {
    std::memcpy(&r, p + c, sizeof r);
  }
  return r;
}

// A single-precision sum plus a term in double, rounded once, where `take` holds; else the sum
// unchanged (adding 0 instead could turn a -0 into +0).
[[gnu::always_inline]] inline Floats AddIf(Mask take, Floats sum, Doubles term) {
  const Floats rounded = Narrow(Wide(sum) + term);
  return take ? rounded : sum;
}

// What the rates read, for one stage; index u of the per-dimension arrays is the dimension.
struct Fields {
  int nDim = 0;
  int nSpec = 0;
  int32_t nCells = 0;
  std::size_t pitch = 0;      // of the float rows and slots
  std::size_t flagPitch = 0;  // of the rows of WV
  std::size_t componentStride = 0;
  float rhoMin = 0;
  const int32_t* stride = nullptr;  // Stride(1..nDim+1)
  const float* rh = nullptr;
  const float* tt = nullptr;
  const float* cp = nullptr;
  const float* pp = nullptr;
  const float* rr = nullptr;
  const float* mass = nullptr;
  const float* cc = nullptr;  // species k at cc + k * pitch
  const int16_t* wt = nullptr;
  const int16_t* wp = nullptr;
  const int16_t* wc = nullptr;
  const int16_t* wv = nullptr;  // 0..nDim
  const float* vel = nullptr;   // the face arrays from direction 1 on
  const float* invDx = nullptr;
  const float* faceA = nullptr;
  const float* condK = nullptr;
  const float* viscK = nullptr;
  const float* mom = nullptr;   // the working slot; direction u at mom + (u - 1) * componentStride
  const float* grav = nullptr;  // Grav(0..nDim)
  float* spRate = nullptr;      // species k at spRate + k * componentStride
  float* heatRate = nullptr;
  float* momRate = nullptr;  // direction u at momRate + (u - 1) * componentStride
  double gp11 = 0, gp12 = 0, gp13 = 0, gp14 = 0, gp15 = 0, dt = 0;

  // The arrays of face direction (or flag index) u.
  template <class T>
  T* Face(T* base, int u) const {
    return base + static_cast<std::size_t>(u - 1) * pitch;
  }
  const int16_t* Wv(int u) const { return wv + static_cast<std::size_t>(u) * flagPitch; }
  const float* Mom(int u) const { return mom + static_cast<std::size_t>(u - 1) * componentStride; }
  float* MomRate(int u) const {
    return momRate + static_cast<std::size_t>(u - 1) * componentStride;
  }
};

Fields FieldsOf(const SweepView& v, int s) {
  Fields f;
  f.nDim = v.nDim;
  f.nSpec = v.nSpec;
  f.nCells = v.nCells;
  f.pitch = v.pitch;
  f.flagPitch = v.flagPitch;
  f.componentStride = v.componentStride;
  f.rhoMin = static_cast<float>(v.rhoMin);
  f.stride = v.stride;
  f.rh = v.rh;
  f.tt = v.tt;
  f.cp = v.cp;
  f.pp = v.pp;
  f.rr = v.rr;
  f.mass = v.cellMass;
  f.cc = v.cc;
  f.wt = v.wt;
  f.wp = v.wp;
  f.wc = v.wc;
  f.wv = v.wv;
  f.vel = v.vel;
  f.invDx = v.invDx;
  f.faceA = v.faceA;
  f.condK = v.condK;
  f.viscK = v.viscK;
  f.mom = Staged(v, v.mom, 0, v.work);
  f.grav = v.grav;
  f.momRate = Staged(v, v.mom, 0, s);
  f.spRate = Staged(v, v.spMass, 0, s);
  f.heatRate = Staged(v, v.heat, 0, s);
  f.gp11 = v.gp11;
  f.gp12 = v.gp12;
  f.gp13 = v.gp13;
  f.gp14 = v.gp14;
  f.gp15 = v.gp15;
  f.dt = v.dt;
  return f;
}

// The sums of one group: the species (kSpecies of them), the heat and the face momenta (kDim of
// them); a count of 0 stands for any number, kept in memory.
template <int kDim, int kSpecies>
struct Sums {
  Floats species[kSpecies > 0 ? kSpecies : 1];
  Floats mom[kDim > 0 ? kDim : 1];
  Floats heat;
  Lanes* many = nullptr;  // the species, then the momenta, when their count is not fixed
  [[gnu::always_inline]] Floats& Species(int k) {
    if constexpr (kSpecies > 0) {
      return species[k];
    } else {
      return many[k].v;
    }
  }
  // The momentum of face direction j, 1..nDim.
  [[gnu::always_inline]] Floats& Mom(int j, int nSpec) {
    if constexpr (kDim > 0 && kSpecies > 0) {
      return mom[j - 1];
    } else {
      return many[nSpec + j].v;
    }
  }
};

// Where a group lies along each dimension u: the position of its first cell c in its block of
// dimension u + 1, (c - 1) mod Stride(u + 1). A neighbour along u exists only inside that block.
template <int kDim>
struct Place {
  std::conditional_t<(kDim > 0), std::array<int32_t, kDim + 1>, std::vector<int32_t>> at{};
};

template <int kDim>
Place<kDim> PlaceOf(const Fields& f, int32_t c) {
  Place<kDim> p;
  if constexpr (kDim == 0) p.at.resize(static_cast<std::size_t>(f.nDim) + 1);
  for (int u = 1; u <= f.nDim; ++u) p.at[u] = (c - 1) % f.stride[u + 1];
  return p;
}

template <int kDim>
[[gnu::always_inline]] inline void Advance(const Fields& f, Place<kDim>& p, int32_t by) {
  for (int u = 1; u <= f.nDim; ++u) {
    const int32_t block = f.stride[u + 1];
    p.at[u] += by;
    if (p.at[u] >= block) p.at[u] %= block;
  }
}

// Which cells of a group starting at position `at` of its block have a neighbour below (kLower)
// or above along a dimension of this stride and block.
template <bool kLower>
[[gnu::always_inline]] inline Mask Neighbours(int32_t at, int32_t stride, int32_t block) {
  Mask pos;
  for (int l = 0; l < kLanes; ++l) pos[l] = at + l;
  // Positions past the block's end start the next block (several times over in short blocks).
  for (int32_t top = at + kLanes - 1; top >= block; top -= block) {
    pos = pos >= Splat<Mask>(block) ? pos - block : pos;
  }
  if constexpr (kLower) {
    return pos >= Splat<Mask>(stride);
  } else {
    return pos < Splat<Mask>(block - stride);
  }
}

// One face along u (the lower or the upper one) of the group of cells c..c + kLanes - 1, for
// the cells of `exists`: upwind convection from the donor, the pressure force on an upper face
// along its own direction, conduction and viscous exchange. Clamped, every read is kept inside
// the arrays.
template <bool kLower, bool kClamp, int kDim, int kSpecies>
[[gnu::always_inline]] inline void AddFace(const Fields& f, int u, int32_t c, Mask exists,
                                           Sums<kDim, kSpecies>& sum) {
  const int nSpec = kSpecies > 0 ? kSpecies - 1 : f.nSpec;
  const int nDim = kDim > 0 ? kDim : f.nDim;
  const int32_t stride = f.stride[u];
  // Face (u, L) lies between the lower cell L and the upper cell U; its values are stored with L.
  const int32_t lower = kLower ? c - stride : c;
  const int32_t upper = kLower ? c : c + stride;
  const int32_t across = kLower ? c - stride : c + stride;
  const auto at = [&](const auto* p, int32_t i) { return LoadCells<kClamp>(p, i, f.nCells); };
  const auto wide = [&](const float* p, int32_t i) { return Wide(at(p, i)); };
  const auto flags = [&](const int16_t* p, int32_t i) { return WideFlags(at(p, i)); };

  // The lower cell is the donor where the face velocity is positive.
  const Mask lowerDonor = at(f.Face(f.vel, u), lower) > Splat<Floats>(0.0f);
  const auto donor = [&](const float* p) { return Wide(lowerDonor ? at(p, lower) : at(p, upper)); };
  const Floats donorRh = lowerDonor ? at(f.rh, lower) : at(f.rh, upper);
  const Doubles flow = MassFlow(kLower, wide(f.Face(f.invDx, u), lower), wide(f.Mom(u), lower));
  const Mask convects =
      exists & ~((flags(f.Wv(u), lower) > Mask{}) | (donorRh <= Splat<Floats>(f.rhoMin)));

#pragma GCC unroll 8
  for (int k = 0; k <= nSpec; ++k) {
    const float* cc = f.cc + static_cast<std::size_t>(k) * f.pitch;
    sum.Species(k) = AddIf(convects, sum.Species(k), Convected(flow, donor(cc)));
  }

  const Mask heatOpen = exists & (flags(f.wt, c) <= Mask{});
  sum.heat = AddIf(convects & heatOpen, sum.heat, ConvectedHeat(flow, donor(f.cp), donor(f.tt)));
  sum.heat = AddIf(heatOpen, sum.heat,
                   Conduction(wide(f.tt, across), wide(f.tt, c), wide(f.Face(f.condK, u), lower)));

  const Doubles viscK = wide(f.Face(f.viscK, u), lower);
#pragma GCC unroll 3
  for (int j = 1; j <= nDim; ++j) {
    const Mask open = exists & (flags(f.Wv(j), c) <= Mask{});
    Floats m = AddIf(convects & open, sum.Mom(j, nSpec), Convected(flow, donor(f.Face(f.vel, j))));
    if (!kLower && j == u) {
      m = AddIf(open, m,
                PressureForce(wide(f.pp, c), wide(f.pp, across), wide(f.Face(f.faceA, u), c)));
    }
    m = AddIf(open, m,
              ViscousExchange(wide(f.Face(f.vel, j), across), wide(f.Face(f.vel, j), c), viscK));
    sum.Mom(j, nSpec) = m;
  }
}

// Drag, gravity and the fixed-mass compensation of the group of cells c..c + kLanes - 1, in
// this order, after its faces.
template <bool kClamp, int kDim, int kSpecies>
[[gnu::always_inline]] inline void AddCellTerms(const Fields& f, int32_t c,
                                                Sums<kDim, kSpecies>& sum) {
  const int nSpec = kSpecies > 0 ? kSpecies - 1 : f.nSpec;
  const int nDim = kDim > 0 ? kDim : f.nDim;
  const auto at = [&](const auto* p) { return LoadCells<kClamp>(p, c, f.nCells); };
  const auto wide = [&](const float* p) { return Wide(at(p)); };
  const auto flags = [&](const int16_t* p) { return WideFlags(at(p)); };

  const Mask forces = flags(f.Wv(0)) == Mask{};
  const Doubles rr = wide(f.rr);
  const Doubles mass = wide(f.mass);
#pragma GCC unroll 3
  for (int j = 1; j <= nDim; ++j) {
    Floats m = AddIf(forces & (flags(f.Wv(j)) <= Mask{}), sum.Mom(j, nSpec),
                     Drag(wide(f.Face(f.vel, j)), rr));
    sum.Mom(j, nSpec) =
        AddIf(forces, m, Gravity(Splat<Doubles>(static_cast<double>(f.grav[j])), mass));
  }

  const Mask fixed = flags(f.wp) < Mask{};
  if (!Any(fixed)) return;
  Doubles x{};
#pragma GCC unroll 8
  for (int k = 0; k <= nSpec; ++k) x = LessGained(x, Wide(sum.Species(k)));
  sum.heat = AddIf(fixed, sum.heat, CompensatedHeat(x, wide(f.tt), wide(f.cp)));
#pragma GCC unroll 3
  for (int j = 1; j <= nDim; ++j) {
    sum.Mom(j, nSpec) = AddIf(fixed, sum.Mom(j, nSpec), Compensated(x, wide(f.Face(f.vel, j))));
  }
#pragma GCC unroll 8
  for (int k = 0; k <= nSpec; ++k) {
    const float* cc = f.cc + static_cast<std::size_t>(k) * f.pitch;
    sum.Species(k) = AddIf(fixed, sum.Species(k), Compensated(x, wide(cc)));
  }
}

// Writes the sums of the group of cells c..c + kLanes - 1 (those in [from, to) alone when
// clamped), then adds the conversion of species 1 into 0 of its cells with WC = 1.
template <bool kClamp, int kDim, int kSpecies>
[[gnu::always_inline]] inline void Store(const Fields& f, int32_t c, int32_t from, int32_t to,
                                         Sums<kDim, kSpecies>& sum) {
  const int nSpec = kSpecies > 0 ? kSpecies - 1 : f.nSpec;
  const int nDim = kDim > 0 ? kDim : f.nDim;
  const auto put = [&](float* p, Floats x) {
    if constexpr (kClamp) {
      for (int l = 0; l < kLanes; ++l) {
        if (c + l >= from && c + l < to) p[c + l] = x[l];
      }
    } else {
      std::memcpy(p + c, &x, sizeof x);
    }
  };
#pragma GCC unroll 8
  for (int k = 0; k <= nSpec; ++k) {
    put(f.spRate + static_cast<std::size_t>(k) * f.componentStride, sum.Species(k));
  }
  put(f.heatRate, sum.heat);
#pragma GCC unroll 3
  for (int j = 1; j <= nDim; ++j) put(f.MomRate(j), sum.Mom(j, nSpec));

  if (nSpec < 1) return;
  const Mask converts = WideFlags(LoadCells<kClamp>(f.wc, c, f.nCells)) == Splat<Mask>(1);
  if (!Any(converts)) return;
  float* sp0 = f.spRate;
  float* sp1 = f.spRate + f.componentStride;
  const float* cc1 = f.cc + f.pitch;
  for (int l = 0; l < kLanes; ++l) {
    const int32_t i = c + l;
    if (converts[l] == 0 || (kClamp && (i < from || i >= to))) continue;
    const double x =
        ConvertedMass(f.tt[i], cc1[i], f.mass[i], f.gp11, f.gp12, f.gp13, f.gp14, f.gp15, f.dt);
    sp1[i] = static_cast<float>(sp1[i] + -x);
    sp0[i] = static_cast<float>(sp0[i] + x);
    f.heatRate[i] = static_cast<float>(f.heatRate[i] + ConversionHeat(x));
  }
}

// One face along u of kGroups groups of cells from c on, the first group at places[0].
template <bool kLower, bool kClamp, int kGroups, int kDim, int kSpecies>
[[gnu::always_inline]] inline void AddFaces(const Fields& f, int u, int32_t c,
                                            const Place<kDim> (&places)[kGroups],
                                            Sums<kDim, kSpecies> (&sums)[kGroups]) {
#pragma GCC unroll 2
  for (int g = 0; g < kGroups; ++g) {
    const Mask exists = Neighbours<kLower>(places[g].at[u], f.stride[u], f.stride[u + 1]);
    // A face no cell of the group has adds nothing: every one of its terms is for the cells
    // with the neighbour. Near the ends of the model that spares the clamped reads.
    if (kClamp && !Any(exists)) continue;
    AddFace<kLower, kClamp, kDim>(f, u, c + g * kLanes, exists, sums[g]);
  }
}

// The rates of kGroups groups of cells from c on (only the cells in [from, to) written when
// kTiny: a range shorter than a group), the first group at place p. kClamp: some neighbour of
// the span may lie outside the arrays, so every read of a neighbour is clamped (always so when
// kTiny). Faces in the order lower, upper along dimension 1, then along 2, ...
template <int kGroups, bool kTiny, bool kClamp, int kDim, int kSpecies>
[[gnu::always_inline]] inline void GroupRates(const Fields& f, int32_t c, const Place<kDim>& p,
                                              int32_t from, int32_t to, Lanes* many) {
  const int nSpec = kSpecies > 0 ? kSpecies - 1 : f.nSpec;
  const int nDim = kDim > 0 ? kDim : f.nDim;
  Sums<kDim, kSpecies> sums[kGroups];
  Place<kDim> places[kGroups];
#pragma GCC unroll 2
  for (int g = 0; g < kGroups; ++g) {
    Sums<kDim, kSpecies>& sum = sums[g];
    if constexpr (kDim == 0 || kSpecies == 0) sum.many = many + g * (nSpec + 1 + nDim);
    for (int k = 0; k <= nSpec; ++k) sum.Species(k) = Floats{};
    sum.heat = Floats{};
    for (int j = 1; j <= nDim; ++j) sum.Mom(j, nSpec) = Floats{};
    places[g] = p;
    if (g > 0) Advance(f, places[g], g * kLanes);
  }
  static_assert(kClamp || !kTiny, "a range shorter than a group reads clamped");
#pragma GCC unroll 3
  for (int u = 1; u <= nDim; ++u) {
    AddFaces<true, kClamp>(f, u, c, places, sums);
    AddFaces<false, kClamp>(f, u, c, places, sums);
  }
#pragma GCC unroll 2
  for (int g = 0; g < kGroups; ++g) {
    AddCellTerms<kTiny, kDim>(f, c + g * kLanes, sums[g]);
    Store<kTiny, kDim>(f, c + g * kLanes, from, to, sums[g]);
  }
}

// GroupRates as a call of its own, for the spans off the main loop: the first and last cells of
// the model, where reads are clamped, and the tail of a range. Inlined there too, they would
// multiply the size of the code for little time.
template <int kGroups, bool kTiny, bool kClamp, int kDim, int kSpecies>
[[gnu::noinline]] void GroupRatesApart(const Fields& f, int32_t c, const Place<kDim>& p,
                                       int32_t from, int32_t to, Lanes* many) {
  GroupRates<kGroups, kTiny, kClamp, kDim, kSpecies>(f, c, p, from, to, many);
}

// The rates of the cells [begin, end), two groups at a time. The last cells of a range shorter
// than two groups are one group, and then one that ends at `end`: it may repeat cells of the
// range already done, which gives them the same values again.
template <int kDim, int kSpecies>
void RangeRates(const Fields& f, int32_t begin, int32_t end) {
  Lanes* many = nullptr;
  if constexpr (kDim == 0 || kSpecies == 0) {
    // Kept from call to call: a stage allocates nothing once each thread has its block.
    thread_local std::vector<Lanes> memory;
    const std::size_t size = 2 * static_cast<std::size_t>(f.nSpec + 1 + f.nDim);
    if (memory.size() < size) memory.resize(size);
    many = memory.data();
  }
  if (end - begin < kLanes) {
    GroupRatesApart<1, true, true, kDim, kSpecies>(f, begin, PlaceOf<kDim>(f, begin), begin, end,
                                                   many);
    return;
  }
  // Whether a neighbour of the span of cells from `at` may lie outside the arrays: only within
  // the reach of the widest stride from either end of the model. Such spans clamp every read.
  const int32_t reach = f.stride[kDim > 0 ? kDim : f.nDim];
  const auto clamped = [&](int32_t at, int32_t span) {
    return at - reach < 0 || at + span - 1 + reach > f.nCells;
  };
  const auto one = [&](int32_t at, const Place<kDim>& place) {
    if (clamped(at, kLanes)) {
      GroupRatesApart<1, false, true, kDim, kSpecies>(f, at, place, at, end, many);
    } else {
      GroupRatesApart<1, false, false, kDim, kSpecies>(f, at, place, at, end, many);
    }
  };
  int32_t c = begin;
  Place<kDim> p = PlaceOf<kDim>(f, c);
  for (; end - c >= 2 * kLanes; c += 2 * kLanes) {
    if (clamped(c, 2 * kLanes)) {
      GroupRatesApart<2, false, true, kDim, kSpecies>(f, c, p, c, end, many);
    } else {
      GroupRates<2, false, false, kDim, kSpecies>(f, c, p, c, end, many);
    }
    Advance(f, p, 2 * kLanes);
  }
  if (end - c >= kLanes) {
    one(c, p);
    c += kLanes;
  }
  if (c < end) {
    c = end - kLanes;
    one(c, PlaceOf<kDim>(f, c));
  }
}

// Rates of models of up to three dimensions and three species with their sums in registers;
// of any other in memory.
using RangeKernel = void (*)(const Fields&, int32_t, int32_t);
template <int kDim>
constexpr std::array<RangeKernel, 3> kBySpecies = {&RangeRates<kDim, 1>, &RangeRates<kDim, 2>,
                                                   &RangeRates<kDim, 3>};
constexpr std::array<std::array<RangeKernel, 3>, 3> kByShape = {kBySpecies<1>, kBySpecies<2>,
                                                                kBySpecies<3>};

void RangeRatesOf(const Fields& f, int32_t begin, int32_t end) {
  const bool held = f.nDim >= 1 && f.nDim <= 3 && f.nSpec <= 2;
  const RangeKernel kernel =
      held ? kByShape[static_cast<std::size_t>(f.nDim - 1)][static_cast<std::size_t>(f.nSpec)]
           : &RangeRates<0, 0>;
  kernel(f, begin, end);
}

}  // namespace

bool AdvanceDerive(const SweepView& v, int s, float h, int work, int32_t begin, int32_t end) {
  bool negative = false;
  const std::size_t n = v.pitch;
  for (int32_t b = begin; b < end; b += kTile) {
    const int32_t e = end - b > kTile ? b + kTile : end;
    if (work & kAdvance) {
      // Species, heat, then the face momenta: each value of a cell depends on nothing else.
      for (int k = 0; k <= v.nSpec; ++k) {
        AdvanceComponent(Staged(v, v.spMass, k, 0), n, v.wp, s, v.dt, h, b, e);
      }
      AdvanceComponent(v.heat, n, v.wt, s, v.dt, h, b, e);
      for (int j = 1; j <= v.nDim; ++j) {
        AdvanceComponent(Staged(v, v.mom, j - 1, 0), n, Row(v.wv, j, v.flagPitch), s, v.dt, h, b,
                         e);
      }
    }
    if (work & kDerive) negative |= DeriveTile(v, b, e);
  }
  return negative;
}

void Rates(const SweepView& v, int s, int32_t begin, int32_t end) {
  if (end <= begin) return;
  RangeRatesOf(FieldsOf(v, s), begin, end);
}

}  // namespace dravik::DRAVIK_SWEEP_NS
