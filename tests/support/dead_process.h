// The id of a process that has ended, for the files that a process killed in its save leaves.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dravik::testing {

inline pid_t DeadProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace dravik::testing
