// dravik-run started as a process for a test (the test executable defines DRAVIK_RUN_PATH): its
// working directory is a test folder, its standard output and error go to files there.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace dravik::testing {

// `fileLimit` bytes, when given, is the largest file the runner may write (standard error
// included).
class Runner {
 public:
  Runner(const TempDir& dir, std::vector<std::string> args, rlim_t fileLimit = 0) : dir_(dir) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.Path().c_str()) != 0) _exit(99);
      if (fileLimit > 0) {
        const rlimit limit{fileLimit, fileLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(97);
      }
      const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, STDERR_FILENO);
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      std::vector<char*> argv;
      std::string program = DRAVIK_RUN_PATH;
      argv.push_back(program.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(98);
    }
  }
  // Waits for the end of the process and returns its exit status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    return Status(status);
  }
  // The same, but a process still running after `limit` is killed (status 128 + SIGKILL), so
  // that a runner that waits on something cannot hang the test.
  int Wait(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Status(status);
  }
  void Signal(int sig) const { kill(pid_, sig); }
  std::string Errors() const { return dir_.Read("stderr.txt"); }
  std::string Output() const { return dir_.Read("stdout.txt"); }

 private:
  static int Status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const TempDir& dir_;
  pid_t pid_ = -1;
};

inline int RunToEnd(const TempDir& dir, std::vector<std::string> args, rlim_t fileLimit = 0) {
  return Runner(dir, std::move(args), fileLimit).Wait();
}

}  // namespace dravik::testing
