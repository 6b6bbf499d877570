// What ends every iteration of a run: the periodic saves, pictures, display refreshes and log
// records, the yield to the user interface and the stop-request poll. This is the one place
// where the running engine reaches out to files and the display.
#pragma once

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Runs after the iteration-limit test of every iteration; may set StopRun = 1.
void EndOfIteration(Model& m, UserPort& port);

}  // namespace dravik
