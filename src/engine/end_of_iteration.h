// What ends every iteration of a run: the periodic saves, pictures, display refreshes and log
// records, the yield to the user interface and the stop-request poll. This is the one place
// where the running engine reaches out to files and the display.
#pragma once

#include <cstdint>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Whether the periodic action of `interval` falls after iteration n + 1: true after iterations
// interval, 2 interval, ... (never for an interval of 0 or less).
bool AtMultiple(int64_t n, int32_t interval);

// Says so when logging is on in a model without the run log's probe cell. Runs after the set-up,
// before the first iteration.
void StartOfRun(Model& m, UserPort& port);

// Runs after the iteration-limit test of every iteration, in this order: the state save every
// SaveEvery iterations, the picture every PicEvery, the display refresh (status text, drawing,
// yield) after iteration 1 and every DispEvery after it, the log record at the same rhythm of
// LogEvery, both also in the iteration where StopRun became 1; then a yield and the stop poll,
// which may set StopRun = 1. An interval of 0 means never (save, picture) or only at the end
// (display).
void EndOfIteration(Model& m, UserPort& port);

}  // namespace dravik
