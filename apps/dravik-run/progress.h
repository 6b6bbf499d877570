// The progress of a headless run, as text or as JSON lines.
//
// Text (the default) goes to standard error: on a terminal one line rewritten at most twice a
// second, otherwise one line per display refresh and one at the end of the run.
//
// JSON goes to standard output, one object per line, flushed at once, so that a script can
// follow the run while messages stay on standard error. A progress object comes at every
// display refresh, at most every half second in between, and at the end of the run:
//   {"event":"progress","iteration":1200,"maxIteration":5000,"time":0.012,"itPerSecond":310.5,
//    "cellItPerSecond":3.1e+07}
// ("maxIteration" is null without an iteration limit; "time" is IterCount x DT, in s, as the
// files give it: SimulatedTime). The last line says how the program ends:
//   {"event":"end","outcome":"completed","exitStatus":0,"iteration":5000,"time":0.05,
//    "wallSeconds":16.2,"cellItPerSecond":3.1e+07,"totals":{"mass":1.2,"speciesMass":[1.1,0.1],
//    "heat":3.4e+05,"kineticEnergy":0.02,"maxSpeed":1.5,"minDensity":1.1,"minDensityAt":[3,7],
//    "meanPressure":101325}}
// with the outcome "completed" (0), "failed" (1), "stopped" (2), "negativeDensity" (3) or
// "saveFailed" (4); the wall time and the rate are those of the run's iterations, and the totals
// those of the last row of MODEL_totals.csv (output/totals.h); the three are left out when no
// iteration ran. As text, the same figures end the run on standard error. A second SIGINT or
// SIGTERM ends the program at once, without either.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "exit_status.h"
#include "model/model.h"
#include "options.h"
#include "output/totals.h"

namespace dravik::run {

class ProgressReport {
 public:
  explicit ProgressReport(ProgressFormat format);

  void StartRun(const Model& m);
  // A display refresh of the run (the status text shows the iteration).
  void AtRefresh(const Model& m);
  // A yield of the run; an update when half a second has passed since the last one.
  void AtYield(const Model& m);
  // The last update of a run that has done an iteration.
  void EndRun(const Model& m);
  // The totals of the run's last iteration, for the end of the run.
  void FinalTotals(const std::optional<Totals>& totals) { totals_ = totals; }
  // Ends a progress line left open on the terminal, before a message is written.
  void EndLine();
  // The last JSON object, with the exit status of the program, or as text the summary of the
  // run.
  void Outcome(const Model& m, int status);

 private:
  void Update(const Model& m, bool force);
  void Text(const Model& m, double rate);
  void Json(const Model& m, double rate) const;
  void Summary(const Model& m, double cellRate) const;

  ProgressFormat format_;
  bool terminal_;
  bool running_ = false;
  bool lineOpen_ = false;
  int32_t startIter_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
  // The iterations and the wall time of the run, once it has done an iteration.
  int32_t doneIter_ = 0;
  double wallSeconds_ = 0;
  std::optional<Totals> totals_;
};

}  // namespace dravik::run
