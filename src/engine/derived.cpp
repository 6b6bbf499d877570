#include "engine/derived.h"

#include <string>

#include "engine/parallel.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// All quantities of one cell; returns true when its density fails the check.
bool DeriveCell(Model& m, int32_t c) {
  const int w = m.WorkSlot;
  const std::size_t i = static_cast<std::size_t>(c);

  float mass = 0.0f;
  for (int k = 0; k <= m.nSpec; ++k) mass = mass + m.SpMass(c, k, w);  // rounded at each sum
  m.CellMass[i] = mass;
  const double cellMass = mass;
  m.RH[i] = static_cast<float>(cellMass / m.Vol[i]);

  if (m.WC[i] >= 0) {
    for (int k = 0; k <= m.nSpec; ++k) {
      m.CC(k, c) = static_cast<float>(m.SpMass(c, k, w) / cellMass);
    }
  } else {
    for (int k = 0; k <= m.nSpec; ++k) {
      m.SpMass(c, k, w) = static_cast<float>(static_cast<double>(m.CC(k, c)) * cellMass);
    }
  }
  const bool negative = !(m.RH[i] >= 0.0f);

  if (m.WT[i] >= 0) {
    m.TT[i] = static_cast<float>(m.Heat(c, w) / (static_cast<double>(m.CP[i]) * cellMass));
  } else {
    m.Heat(c, w) = static_cast<float>(static_cast<double>(m.CP[i]) * cellMass * m.TT[i]);
  }

  const double rh0 = m.RH[0];
  for (int j = 1; j <= m.nDim; ++j) {
    const int16_t flag = m.WV(j, c);
    if (flag == 0) {
      m.Vel(j, c) = static_cast<float>(m.Mom(j, c, w) / cellMass);
    } else if (flag < 0) {
      if (flag == -2) {  // ramped: the share of the full velocity grows with the iterations
        double share = static_cast<double>(m.IterCount) / m.RampSteps;
        if (share > 1.0) share = 1.0;
        m.Vel(j, c) = static_cast<float>(share * m.VV(j, c) * rh0 / m.RH[i]);
      } else {
        m.Vel(j, c) = static_cast<float>(static_cast<double>(m.VV(j, c)) * rh0 / m.RH[i]);
      }
      m.Mom(j, c, w) = static_cast<float>(static_cast<double>(m.Vel(j, c)) * cellMass);
    }
  }

  if (m.WP[i] >= 0) {
    m.PP[i] = static_cast<float>(static_cast<double>(m.Rgas) * cellMass * m.TT[i] / m.Vol[i]);
  }
  return negative;
}

}  // namespace

void UpdateDerived(Model& m, UserPort& port) {
  const bool anyNegative = AnyCell(m.nCells, [&](int32_t c) { return DeriveCell(m, c); });
  if (!anyNegative) return;
  // The messages follow the cells in order, after the pass; the cells do not depend on them.
  for (int32_t c = 1; c <= m.nCells; ++c) {
    if (m.RH[static_cast<std::size_t>(c)] >= 0.0f) continue;
    port.Message("Stopped because of negative density in point " + FormatWhole(c));
    m.StopRun = 1;
  }
}

}  // namespace dravik
