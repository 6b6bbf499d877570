#include "engine/rates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/parallel.h"

namespace dravik {
namespace {

// The number of dimensions and species, known at compile time for the common small models (so the
// loops over them unroll and the sums stay in registers) or read from the model for the rest.
template <int kDims, int kSpecies>
struct FixedShape {
  explicit FixedShape(const Model&) {}
  static constexpr int Dims() { return kDims; }
  static constexpr int Species() { return kSpecies; }
};

struct ModelShape {
  explicit ModelShape(const Model& m) : dims(m.nDim), species(m.nSpec) {}
  int Dims() const { return dims; }
  int Species() const { return species; }
  int dims;
  int species;
};

// The sums of one cell of a fixed shape, in plain local variables.
template <int kDims, int kSpecies>
class FixedSums {
 public:
  FixedSums(Model&, int, int32_t) {}
  float& Species(int k) { return species_[k]; }
  float Species(int k) const { return species_[k]; }
  float& Heat() { return heat_; }
  float& Mom(int j) { return mom_[j - 1]; }
  void Store(Model& m, int s, int32_t c) {
    for (int k = 0; k <= kSpecies; ++k) m.SpMass(c, k, s) = species_[k];
    m.Heat(c, s) = heat_;
    for (int j = 1; j <= kDims; ++j) m.Mom(j, c, s) = mom_[j - 1];
  }

 private:
  float species_[kSpecies + 1] = {};
  float heat_ = 0.0f;
  float mom_[kDims] = {};
};

// The rates of one cell while its terms are summed. Each term is evaluated in double and added
// to its single-precision sum with one rounding, exactly as if added to the slot array; the sums
// live in a small local block (so they stay in registers and nothing aliases them) unless the
// model has too many components, when they are summed in the slot arrays themselves.
class RateSums {
 public:
  RateSums(Model& m, int s, int32_t c) : nSpec_(m.nSpec), nDim_(m.nDim) {
    const std::size_t count = static_cast<std::size_t>(nSpec_) + 2 + nDim_;
    local_ = count <= kLocal;
    if (local_) {
      species_ = block_;
      heat_ = block_ + nSpec_ + 1;
      mom_ = heat_;  // Mom(j) = heat_[j]
      speciesStride_ = momStride_ = 1;
      std::fill_n(block_, count, 0.0f);
      return;
    }
    species_ = &m.SpMass(c, 0, s);
    speciesStride_ = m.SpMass.ComponentStride();
    heat_ = &m.Heat(c, s);
    momStride_ = m.Mom.ComponentStride();
    mom_ = &m.Mom(1, c, s) - momStride_;
    for (int k = 0; k <= nSpec_; ++k) Species(k) = 0.0f;
    Heat() = 0.0f;
    for (int j = 1; j <= nDim_; ++j) Mom(j) = 0.0f;
  }

  float& Species(int k) { return species_[static_cast<std::size_t>(k) * speciesStride_]; }
  float& Heat() { return *heat_; }
  float& Mom(int j) { return mom_[static_cast<std::size_t>(j) * momStride_]; }
  float Species(int k) const { return species_[static_cast<std::size_t>(k) * speciesStride_]; }

  // Writes the sums into slot s of cell c.
  void Store(Model& m, int s, int32_t c) {
    if (!local_) return;
    for (int k = 0; k <= nSpec_; ++k) m.SpMass(c, k, s) = Species(k);
    m.Heat(c, s) = Heat();
    for (int j = 1; j <= nDim_; ++j) m.Mom(j, c, s) = Mom(j);
  }

 private:
  static constexpr std::size_t kLocal = 32;
  float block_[kLocal];
  int nSpec_;
  int nDim_;
  bool local_;
  float* species_;
  float* heat_;
  float* mom_;
  std::size_t speciesStride_;
  std::size_t momStride_;
};

// A single-precision rate plus a term evaluated in double, rounded once.
inline void Add(float& rate, double term) {
  rate = static_cast<float>(rate + term);
}

// Convection, pressure force, conduction and viscous exchange through one face of cell c to its
// neighbour nb along dimension u; `lowerFace` when nb lies below c.
template <bool lowerFace, class Shape, class Sums>
inline void FaceTerms(const Model& m, Shape shape, Sums& rates, int32_t c, int u, int32_t nb) {
  const int w = m.WorkSlot;
  const int32_t lower = lowerFace ? nb : c;
  const int32_t upper = lowerFace ? c : nb;
  const double a = lowerFace ? static_cast<double>(m.InvDx(u, nb)) : -m.InvDx(u, c);
  const std::size_t ci = static_cast<std::size_t>(c);
  const std::size_t ni = static_cast<std::size_t>(nb);
  const int32_t donor = m.Vel(u, lower) > 0.0f ? lower : upper;
  const std::size_t di = static_cast<std::size_t>(donor);

  // Convection: F is the mass flow into c through this face (negative = out of c).
  if (!(m.WV(u, lower) > 0 || m.RH[di] <= m.RhoMin)) {
    const double flow = a * m.Mom(u, lower, w);
    for (int k = 0; k <= shape.Species(); ++k) Add(rates.Species(k), flow * m.CC(k, donor));
    if (m.WT[ci] <= 0) Add(rates.Heat(), flow * m.CP[di] * m.TT[di]);
    for (int j = 1; j <= shape.Dims(); ++j) {
      if (m.WV(j, c) <= 0) Add(rates.Mom(j), flow * m.Vel(j, donor));
    }
  }
  if constexpr (!lowerFace) {
    if (m.WV(u, c) <= 0) {
      Add(rates.Mom(u), (static_cast<double>(m.PP[ci]) - m.PP[ni]) * m.FaceA(u, c));
    }
  }
  if (m.WT[ci] <= 0) {
    Add(rates.Heat(), (static_cast<double>(m.TT[ni]) - m.TT[ci]) * m.CondK(u, lower));
  }
  const double viscous = m.ViscK(u, lower);
  for (int j = 1; j <= shape.Dims(); ++j) {
    if (m.WV(j, c) <= 0) {
      Add(rates.Mom(j), (static_cast<double>(m.Vel(j, nb)) - m.Vel(j, c)) * viscous);
    }
  }
}

template <class Shape, class Sums>
void CellRates(Model& m, Shape shape, int s, int32_t c) {
  const std::size_t ci = static_cast<std::size_t>(c);
  Sums rates(m, s, c);

  // Faces in the order lower, upper along dimension 1, then along 2, ... A neighbour exists only
  // inside the same block of the next dimension: the ends of a row have none beyond the row.
  for (int u = 1; u <= shape.Dims(); ++u) {
    const int32_t inBlock = (c - 1) % m.Stride[u + 1];
    if (inBlock >= m.Stride[u]) FaceTerms<true>(m, shape, rates, c, u, c - m.Stride[u]);
    if (inBlock < m.Stride[u + 1] - m.Stride[u])
      FaceTerms<false>(m, shape, rates, c, u, c + m.Stride[u]);
  }

  // Body forces: drag on open faces, gravity on every face.
  if (m.WV(0, c) == 0) {
    for (int j = 1; j <= shape.Dims(); ++j) {
      if (m.WV(j, c) <= 0) Add(rates.Mom(j), -(static_cast<double>(m.Vel(j, c)) * m.RR[ci]));
      Add(rates.Mom(j), static_cast<double>(m.Grav[static_cast<std::size_t>(j)]) * m.CellMass[ci]);
    }
  }

  // Fixed mass: what the cell gained is sent back out with its own composition, heat per unit
  // mass and velocity.
  if (m.WP[ci] < 0) {
    double x = 0.0;
    for (int k = 0; k <= shape.Species(); ++k) x -= rates.Species(k);
    Add(rates.Heat(), x * m.TT[ci] * m.CP[ci]);
    for (int j = 1; j <= shape.Dims(); ++j) Add(rates.Mom(j), x * m.Vel(j, c));
    for (int k = 0; k <= shape.Species(); ++k) Add(rates.Species(k), x * m.CC(k, c));
  }

  // Conversion of species 1 into species 0 towards the equilibrium fraction Q, at a rate that
  // equals 1 / GP(15) at 973 K and is cut at 0.5 / DT so one step never overshoots.
  if (m.WC[ci] == 1 && shape.Species() >= 1) {
    const double t = m.TT[ci];
    const double gp11 = m.GP[11], gp12 = m.GP[12], gp13 = m.GP[13], gp14 = m.GP[14];
    const double gp15 = m.GP[15];
    const double k = gp11 * std::exp(gp12 / t);
    const double q = (k * gp13) / (k + 1.0);
    double r = (std::exp(-gp14 / t) * (1.0 / gp15)) / std::exp(-gp14 / 973.0);
    const double cut = 0.5 / static_cast<double>(m.DT);
    if (r > cut) r = cut;
    const double x = ((static_cast<double>(m.CC(1, c)) - q) * m.CellMass[ci]) * r;
    Add(rates.Species(1), -x);
    Add(rates.Species(0), x);
    Add(rates.Heat(), -(x * 208.0 * 1000.0 * 1000.0 / 16.0));
  }
  rates.Store(m, s, c);
}

// Radiant exchange along the links, in link order; a second cell of 0 is the default cell,
// whose temperature counts but which receives nothing.
void Radiation(Model& m, int s) {
  for (int32_t i = 1; i <= m.RadN; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    const int32_t a = m.RadCell[li][0];
    const int32_t b = std::abs(m.RadCell[li][1]);
    const std::size_t ai = static_cast<std::size_t>(a);
    const std::size_t bi = static_cast<std::size_t>(b);
    const double ta = static_cast<float>(static_cast<double>(m.TT[ai]) * m.SigmaRoot4);
    const double tb = static_cast<float>(static_cast<double>(m.TT[bi]) * m.SigmaRoot4);
    const float q = static_cast<float>((std::pow(ta, 4.0) - std::pow(tb, 4.0)) * m.RadF[li]);
    if (m.WT[ai] <= 0) Add(m.Heat(a, s), -static_cast<double>(q));
    if (m.WT[bi] <= 0 && b >= 1) Add(m.Heat(b, s), q);
  }
}

}  // namespace

namespace {

template <int kDims, int kSpecies>
void FixedPass(Model& m, int s) {
  const FixedShape<kDims, kSpecies> shape(m);
  ForEachCell(m.nCells, [&](int32_t c) {
    CellRates<FixedShape<kDims, kSpecies>, FixedSums<kDims, kSpecies>>(m, shape, s, c);
  });
}

// The pass over the cells for models of up to three dimensions and four species, with the shape
// fixed at compile time; false for other models.
template <int kDims = 1, int kSpecies = 0>
bool PassForShape(Model& m, int s) {
  if constexpr (kDims > 3) {
    return false;
  } else if constexpr (kSpecies > 3) {
    return PassForShape<kDims + 1, 0>(m, s);
  } else {
    if (m.nDim == kDims && m.nSpec == kSpecies) {
      FixedPass<kDims, kSpecies>(m, s);
      return true;
    }
    return PassForShape<kDims, kSpecies + 1>(m, s);
  }
}

}  // namespace

void EvalRates(Model& m, int s) {
  if (!PassForShape(m, s)) {
    const ModelShape shape(m);
    ForEachCell(m.nCells, [&](int32_t c) { CellRates<ModelShape, RateSums>(m, shape, s, c); });
  }
  if (m.RadOn == 1) Radiation(m, s);
}

}  // namespace dravik
