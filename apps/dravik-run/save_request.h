// Saving the state of a running model on request: SIGUSR1 asks for a save at the end of the
// current iteration, and the run goes on.
#pragma once

namespace dravik::run {

// Installs the handler of SIGUSR1, which only sets a flag. Interrupted system calls restart, so
// a request that arrives while a file is written does not fail the write.
void InstallSaveRequest();

// Whether SIGUSR1 came since the last call; clears the request.
bool TakeSaveRequest();

}  // namespace dravik::run
