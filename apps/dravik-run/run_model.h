// The run of the headless runner, the same for a model held alone and for one part of a model
// shared among the processes of an mpirun: import, set-up, run, extra outputs, final save.
#pragma once

#include "model/model.h"
#include "model/peers.h"
#include "options.h"
#include "progress.h"

namespace dravik::run {

// Imports the model (the whole of it when `peers` is Alone(), else the part of this process),
// runs it as the options say and returns the exit status, which is part 0's; every part calls
// it at once.
int RunModel(int& argc, char** argv, const Options& options, Model& model, ProgressReport& progress,
             const Peers& peers);

}  // namespace dravik::run
