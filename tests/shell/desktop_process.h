// The desktop program started as a process by the tests, and waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dravik::testing {

// Starts the program as `dir`/`name` (a link to it) with `args`, from `dir`, on Qt's `platform`
// (offscreen unless told): as dravik_ it runs a model. Its standard output goes to stdout.txt and
// its standard error to stderr.txt in `dir`.
pid_t StartDesktop(const TempDir& dir, const std::string& name,
                   const std::vector<std::string>& args = {},
                   const std::string& platform = "offscreen");

// The exit status, or 128 + the signal that killed it; -1 when it has not ended within 30 s
// (it is then killed).
int WaitForEnd(pid_t pid);

// Whether the process has its own handler for SIGTERM, as its status file shows it: the program
// has got as far as its windows.
bool CatchesSigterm(pid_t pid);

// What the program wrote to its standard output and then to its standard error.
std::string Output(const TempDir& dir);

}  // namespace dravik::testing
