// dravik-run started by mpirun: each process holds one part of the model, process 0 talks to
// the user and writes the files, and the results are those of one process.
#pragma once

#include <optional>

namespace dravik::run {

// Runs the program as one of the processes of an mpirun and returns its exit status (the same
// on every process); nothing when the program was not started by mpirun, which then runs alone.
std::optional<int> RunUnderMpi(int& argc, char** argv);

}  // namespace dravik::run
