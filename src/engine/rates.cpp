#include "engine/rates.h"

#include <cmath>
#include <cstdlib>

#include "engine/parallel.h"

namespace dravik {
namespace {

// A single-precision rate plus a term evaluated in double, rounded once.
inline void Add(float& rate, double term) {
  rate = static_cast<float>(rate + term);
}

// Whether a neighbour of c along dimension u exists: it must lie in the same block of dimension
// u + 1 (so the first and last cells of a row have no neighbour beyond their row).
inline bool HasLower(const Model& m, int32_t c, int u) {
  return (c - 1) % m.Stride[u + 1] >= m.Stride[u];
}
inline bool HasUpper(const Model& m, int32_t c, int u) {
  return (c - 1) % m.Stride[u + 1] < m.Stride[u + 1] - m.Stride[u];
}

void FaceTerms(Model& m, int s, int32_t c, int f) {
  const int w = m.WorkSlot;
  const int u = (f - 1) / 2 + 1;
  const bool lowerFace = f % 2 == 1;
  int32_t nb, lower, upper;
  double a;
  if (lowerFace) {
    if (!HasLower(m, c, u)) return;
    nb = c - m.Stride[u];
    lower = nb;
    upper = c;
    a = m.InvDx(u, nb);
  } else {
    if (!HasUpper(m, c, u)) return;
    nb = c + m.Stride[u];
    lower = c;
    upper = nb;
    a = -static_cast<double>(m.InvDx(u, c));
  }
  const std::size_t ci = static_cast<std::size_t>(c);
  const std::size_t ni = static_cast<std::size_t>(nb);
  const int32_t donor = m.Vel(u, lower) > 0.0f ? lower : upper;
  const std::size_t di = static_cast<std::size_t>(donor);

  // Convection: F is the mass flow into c through this face (negative = out of c).
  if (!(m.WV(u, lower) > 0 || m.RH[di] <= m.RhoMin)) {
    const double flow = a * m.Mom(u, lower, w);
    for (int k = 0; k <= m.nSpec; ++k) Add(m.SpMass(c, k, s), flow * m.CC(k, donor));
    if (m.WT[ci] <= 0) Add(m.Heat(c, s), flow * m.CP[di] * m.TT[di]);
    for (int j = 1; j <= m.nDim; ++j) {
      if (m.WV(j, c) <= 0) Add(m.Mom(j, c, s), flow * m.Vel(j, donor));
    }
  }
  if (!lowerFace && m.WV(u, c) <= 0) {
    Add(m.Mom(u, c, s), (static_cast<double>(m.PP[ci]) - m.PP[ni]) * m.FaceA(u, c));
  }
  if (m.WT[ci] <= 0) {
    Add(m.Heat(c, s), (static_cast<double>(m.TT[ni]) - m.TT[ci]) * m.CondK(u, lower));
  }
  const double viscous = m.ViscK(u, lower);
  for (int j = 1; j <= m.nDim; ++j) {
    if (m.WV(j, c) <= 0) {
      Add(m.Mom(j, c, s), (static_cast<double>(m.Vel(j, nb)) - m.Vel(j, c)) * viscous);
    }
  }
}

void CellRates(Model& m, int s, int32_t c) {
  const std::size_t ci = static_cast<std::size_t>(c);
  for (int k = 0; k <= m.nSpec; ++k) m.SpMass(c, k, s) = 0.0f;
  m.Heat(c, s) = 0.0f;
  for (int j = 1; j <= m.nDim; ++j) m.Mom(j, c, s) = 0.0f;

  for (int f = 1; f <= 2 * m.nDim; ++f) FaceTerms(m, s, c, f);

  // Body forces: drag on open faces, gravity on every face.
  if (m.WV(0, c) == 0) {
    for (int j = 1; j <= m.nDim; ++j) {
      if (m.WV(j, c) <= 0) Add(m.Mom(j, c, s), -(static_cast<double>(m.Vel(j, c)) * m.RR[ci]));
      Add(m.Mom(j, c, s),
          static_cast<double>(m.Grav[static_cast<std::size_t>(j)]) * m.CellMass[ci]);
    }
  }

  // Fixed mass: what the cell gained is sent back out with its own composition, heat per unit
  // mass and velocity.
  if (m.WP[ci] < 0) {
    double x = 0.0;
    for (int k = 0; k <= m.nSpec; ++k) x -= m.SpMass(c, k, s);
    Add(m.Heat(c, s), x * m.TT[ci] * m.CP[ci]);
    for (int j = 1; j <= m.nDim; ++j) Add(m.Mom(j, c, s), x * m.Vel(j, c));
    for (int k = 0; k <= m.nSpec; ++k) Add(m.SpMass(c, k, s), x * m.CC(k, c));
  }

  // Conversion of species 1 into species 0 towards the equilibrium fraction Q, at a rate that
  // equals 1 / GP(15) at 973 K and is cut at 0.5 / DT so one step never overshoots.
  if (m.WC[ci] == 1 && m.nSpec >= 1) {
    const double t = m.TT[ci];
    const double gp11 = m.GP[11], gp12 = m.GP[12], gp13 = m.GP[13], gp14 = m.GP[14];
    const double gp15 = m.GP[15];
    const double k = gp11 * std::exp(gp12 / t);
    const double q = (k * gp13) / (k + 1.0);
    double r = (std::exp(-gp14 / t) * (1.0 / gp15)) / std::exp(-gp14 / 973.0);
    const double cut = 0.5 / static_cast<double>(m.DT);
    if (r > cut) r = cut;
    const double x = ((static_cast<double>(m.CC(1, c)) - q) * m.CellMass[ci]) * r;
    Add(m.SpMass(c, 1, s), -x);
    Add(m.SpMass(c, 0, s), x);
    Add(m.Heat(c, s), -(x * 208.0 * 1000.0 * 1000.0 / 16.0));
  }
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

void EvalRates(Model& m, int s) {
  ForEachCell(m.nCells, [&](int32_t c) { CellRates(m, s, c); });
  if (m.RadOn == 1) Radiation(m, s);
}

}  // namespace dravik
