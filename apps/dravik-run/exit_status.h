// The exit status of the runner, and how a run that ended gives it.
#pragma once

#include "model/model.h"

namespace dravik::run {

// Exit status of the runner.
enum ExitStatus : int {
  kLimitReached = 0,
  kBadInput = 1,
  kStopped = 2,
  kDensityStop = 3,
  kSaveFailed = 4,
  kHardStop = 130,  // a second signal
};

// The status of a run that was set up and ended, from the engine's record of it (made after the
// final save of a stop) and whether a request or a signal stopped it. A file that could not be
// written outweighs a stop, and a stop outweighs a negative density.
constexpr ExitStatus RunExitStatus(const RunOutcome& outcome, bool stopped) {
  if (outcome.saveFailed) return kSaveFailed;
  if (stopped) return kStopped;
  if (outcome.negativeDensity) return kDensityStop;
  return kLimitReached;
}

}  // namespace dravik::run
