// The runner's signals. SIGINT, SIGTERM and SIGHUP ask the run to stop after the current
// iteration, a second one ends the program at once (exit status 130) after removing this
// process's temporary files; SIGUSR1 asks for a save of the state; SIGXFSZ is ignored, so that a
// write beyond a file-size limit fails like a full disk.
#pragma once

#include <string>

namespace dravik::run {

void InstallSignalHandlers();
// Lets the handler of a second signal find this process's temporary files in `dir`.
void WatchTemporaries(const std::string& dir);
// From the first stop signal on, a write to standard output or error that would wait fails
// instead, and what it held is lost. For a run under mpirun, whose standard output and error
// are mpirun's alone: once signalled, mpirun reads them no more until the processes end, and a
// process whose progress lines have filled them would wait there until it is killed instead of
// saving the state.
void DropStalledOutputOnStop();
// How many stop signals have come, and the last of them.
int StopSignals();
int LastStopSignal();
// Whether SIGUSR1 asked for a save since the last call.
bool TakeSaveRequest();
// "SIGINT", "SIGTERM", "SIGHUP".
const char* SignalName(int sig);

}  // namespace dravik::run
