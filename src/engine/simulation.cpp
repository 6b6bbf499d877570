#include "engine/simulation.h"

#include <limits>

#include "engine/derived.h"
#include "engine/end_of_iteration.h"
#include "engine/parallel.h"
#include "engine/rates.h"
#include "input/run_setup.h"

namespace dravik {
namespace {

// Advances one component (a species, the heat or a face momentum) of every cell whose flag is
// exactly 0. The cells of a component lie side by side in each slot, so the loop vectorises;
// every cell gets the same arithmetic as on its own.
void AdvanceComponent(StagedArray<float>& y, int k, const int16_t* flag, int32_t nCells, int s,
                      double dt, double h) {
  float* y0 = y.Block(k, 0);
  float* y5 = y.Block(k, 5);
  if (s == 1) {
    const float* y1 = y.Block(k, 1);
    const float* y2 = y.Block(k, 2);
    const float* y3 = y.Block(k, 3);
    const float* y4 = y.Block(k, 4);
    ForEachCell(nCells, [&](int32_t c) {
      // y5 = (2 y2 + y1 + 2 y3 + y4) DT / 6 + y0, in exactly this order; then the completed
      // step is the base of the next one, held values included.
      if (flag[c] == 0) {
        y5[c] = static_cast<float>((2.0 * y2[c] + y1[c] + 2.0 * y3[c] + y4[c]) * dt / 6.0 + y0[c]);
      }
      y0[c] = y5[c];
    });
    return;
  }
  const float* rate = y.Block(k, s - 1);
  ForEachCell(nCells, [&](int32_t c) {
    if (flag[c] == 0) y5[c] = static_cast<float>(h * rate[c] + y0[c]);  // y5 = h y[s-1] + y0
  });
}

}  // namespace

void AdvanceStage(Model& m, int s, float h) {
  const double dt = m.DT;
  for (int k = 0; k <= m.nSpec; ++k) AdvanceComponent(m.SpMass, k, m.WP.data(), m.nCells, s, dt, h);
  AdvanceComponent(m.Heat, 0, m.WT.data(), m.nCells, s, dt, h);
  for (int j = 1; j <= m.nDim; ++j) {
    AdvanceComponent(m.Mom, j, m.WV.Row(j), m.nCells, s, dt, h);
  }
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
