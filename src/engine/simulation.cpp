#include "engine/simulation.h"

#include <limits>

#include "engine/derived.h"
#include "engine/end_of_iteration.h"
#include "engine/rates.h"
#include "engine/sweep.h"
#include "input/run_setup.h"

namespace dravik {
void AdvanceStage(Model& m, int s, float h) {
  AdvanceDerivePass(m, s, h, kAdvance);
}

bool RunSimulation(Model& m, UserPort& port) {
  // What a run reports only once, and how it went, start afresh with every run.
  m.Notices = {};
  m.Outcome = {};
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
      // The state update, the derived quantities and the rates of the stage in one pass.
      if (StagePass(m, s, h)) ReportNegativeDensity(m, port);
      if (m.RadOn == 1) AddRadiation(m, s);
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
