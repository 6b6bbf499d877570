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
// ("maxIteration" is null without an iteration limit; "time" is IterCount x DT, in s). The last
// line says how the program ends:
//   {"event":"end","outcome":"completed","exitStatus":0,"iteration":5000,"time":0.05}
// with the outcome "completed" (0), "failed" (1), "stopped" (2), "negativeDensity" (3) or
// "saveFailed" (4). A second SIGINT or SIGTERM ends the program at once, without that line.
#pragma once

#include <chrono>
#include <cstdint>

#include "exit_status.h"
#include "model/model.h"
#include "options.h"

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
  // Ends a progress line left open on the terminal, before a message is written.
  void EndLine();
  // The last JSON object, with the exit status of the program.
  void Outcome(const Model& m, int status);

 private:
  void Update(const Model& m, bool force);
  void Text(const Model& m, double rate);
  void Json(const Model& m, double rate) const;

  ProgressFormat format_;
  bool terminal_;
  bool running_ = false;
  bool lineOpen_ = false;
  int32_t startIter_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace dravik::run
