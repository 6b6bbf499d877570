#include "engine/simulation.h"

#include <limits>

#include "engine/derived.h"
#include "engine/end_of_iteration.h"
#include "engine/parallel.h"
#include "engine/rates.h"
#include "input/run_setup.h"

namespace dravik {
namespace {

// y5 = (2 y2 + y1 + 2 y3 + y4) DT / 6 + y0, in exactly this order.
inline void Complete(StagedArray<float>& y, int k, int32_t c, double dt) {
  y.At(k, c, 5) = static_cast<float>(
      (2.0 * y.At(k, c, 2) + y.At(k, c, 1) + 2.0 * y.At(k, c, 3) + y.At(k, c, 4)) * dt / 6.0 +
      y.At(k, c, 0));
}

// y5 = h y[s-1] + y0.
inline void Predict(StagedArray<float>& y, int k, int32_t c, int s, double h) {
  y.At(k, c, 5) = static_cast<float>(h * y.At(k, c, s - 1) + y.At(k, c, 0));
}

}  // namespace

void AdvanceStage(Model& m, int s, float h) {
  const double dt = m.DT;
  const double step = h;
  ForEachCell(m.nCells, [&](int32_t c) {
    const std::size_t i = static_cast<std::size_t>(c);
    const bool speciesFree = m.WP[i] == 0;
    const bool heatFree = m.WT[i] == 0;
    if (s == 1) {
      if (speciesFree) {
        for (int k = 0; k <= m.nSpec; ++k) Complete(m.SpMass, k, c, dt);
      }
      if (heatFree) Complete(m.Heat, 0, c, dt);
      for (int j = 1; j <= m.nDim; ++j) {
        if (m.WV(j, c) == 0) Complete(m.Mom, j, c, dt);
      }
      // The completed step is the base of the next one, held values included.
      for (int k = 0; k <= m.nSpec; ++k) m.SpMass(c, k, 0) = m.SpMass(c, k, 5);
      m.Heat(c, 0) = m.Heat(c, 5);
      for (int j = 1; j <= m.nDim; ++j) m.Mom(j, c, 0) = m.Mom(j, c, 5);
      return;
    }
    if (speciesFree) {
      for (int k = 0; k <= m.nSpec; ++k) Predict(m.SpMass, k, c, s, step);
    }
    if (heatFree) Predict(m.Heat, 0, c, s, step);
    for (int j = 1; j <= m.nDim; ++j) {
      if (m.WV(j, c) == 0) Predict(m.Mom, j, c, s, step);
    }
  });
}

bool RunSimulation(Model& m, UserPort& port) {
  // What a run reports only once starts afresh with every run.
  m.Notices = {};
  const bool ready = RunSetup(m, port);
  if (m.nDim == 0) {
    port.Message("No geometry");
    return false;
  }
  if (!ready) return false;
  m.WorkSlot = 5;
  m.StopRun = 0;
  StartOfRun(m, port);
  for (;;) {
    ++m.IterCount;
    for (int s = 1; s <= 4; ++s) {
      // Stage length, held in single precision; stage 1 does not use it.
      const float h = s < 4 ? static_cast<float>(static_cast<double>(m.DT) * 0.5) : m.DT;
      port.Yield();
      AdvanceStage(m, s, h);
      UpdateDerived(m, port);
      EvalRates(m, s);
    }
    if (m.IterCount >= m.MaxIter && m.MaxIter >= 0) m.StopRun = 1;
    // A run without limit still ends before the iteration counter would overflow.
    if (m.IterCount == std::numeric_limits<int32_t>::max()) m.StopRun = 1;
    EndOfIteration(m, port);
    if (m.StopRun == 1) return true;
  }
}

bool ContinueRun(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("load an input geometry first");
    return false;
  }
  m.RunState = kContinue;
  return RunSimulation(m, port);
}

bool ContCommand(Model& m, UserPort& port) {
  if (m.RunState == kImported) return RunSimulation(m, port);
  return ContinueRun(m, port);
}

}  // namespace dravik
