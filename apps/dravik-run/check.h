// dravik-run --check: imports the model and sets it up without running it or writing a file, then
// shows what the set-up made of it, as text or as one JSON object on standard output.
#pragma once

#include "options.h"

namespace dravik::run {

// Returns the exit status: 0 for a model the set-up accepts, 1 for one it (or the import) refuses.
int CheckCommand(const Options& options);

}  // namespace dravik::run
