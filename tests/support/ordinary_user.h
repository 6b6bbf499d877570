// Running a piece of a test as an ordinary user: the tests often run as root, for whom every
// file is writable, so a write-protected file means nothing there.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace dravik::testing {

// The ids of "nobody", whom a test running as root becomes.
inline constexpr uid_t kNobody = 65534;

// Runs `fn` in a child process as an ordinary user (nobody, when the test runs as root) with
// `dir` open to everyone, so that the user may create files in it; true when `fn` returned true.
template <class Fn>
bool AsOrdinaryUser(const std::string& dir, Fn&& fn) {
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes `path` write-protected: mode 0444.
inline void WriteProtect(const std::string& path) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

}  // namespace dravik::testing
