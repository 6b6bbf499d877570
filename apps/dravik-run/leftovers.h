// What a run that was killed in the middle of a save left beside the model's files.
#pragma once

#include "model/model.h"
#include "model/user_port.h"

namespace dravik::run {

// Removes the temporary files of the model's files (those whose names start with the model's
// name) that processes which no longer exist left behind, and names them in a message. A save
// removes those of its own file anyway; done before the run, this frees the space of a state
// file's temporary at once and of pictures' and snapshots' temporaries, whose names no later
// save takes again.
void RemoveDeadRunsTemporaries(const Model& m, UserPort& port);

}  // namespace dravik::run
