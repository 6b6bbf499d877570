#include "engine/derived.h"

#include "engine/sweep.h"
#include "model/text_format.h"

namespace dravik {

void ReportNegativeDensity(Model& m, UserPort& port) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
    if (m.RH[static_cast<std::size_t>(c)] >= 0.0f) continue;
    port.Message("Stopped because of negative density in point " + FormatWhole(c));
    m.StopRun = 1;
    m.Outcome.negativeDensity = true;
  }
}

void UpdateDerived(Model& m, UserPort& port) {
  if (AdvanceDerivePass(m, 0, 0.0f, kDerive)) ReportNegativeDensity(m, port);
}

}  // namespace dravik
