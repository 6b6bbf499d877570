/*
 * Forks and execs the desktop program through a link in a test's directory, then observes it from
 * outside. The pid from StartDesktop can be polled with CatchesSigterm and goes at last to
 * WaitForEnd, which reaps the child, so it is good for one such wait. Output reads the files that
 * the child's redirected streams fill.
 */
#include "desktop_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "support/wait_for.h"

namespace dravik::testing {

pid_t StartDesktop(const TempDir& dir, const std::string& name,
                   const std::vector<std::string>& args, const std::string& platform) {
  const std::string program = dir.File(name);
  std::filesystem::create_symlink(DRAVIK_DESKTOP_PATH, program);
  // Everything the child needs is prepared here: between fork and exec only system calls.
  std::string platformVariable = "QT_QPA_PLATFORM=" + platform;
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited setting is left out, since with two entries of one name a lookup could find the
    // old one.
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(*e);
  }
  env.push_back(platformVariable.data());
  env.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir.File("stdout.txt");
  const std::string err = dir.File("stderr.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(99);
    const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(outFile, STDOUT_FILENO);
    dup2(errFile, STDERR_FILENO);
    execve(program.c_str(), argv.data(), env.data());
    // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(98);
  }
  return pid;
}

int WaitForEnd(pid_t pid) {
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind.
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string field = "SigCgt:";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(field.size()), nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGTERM is 15, so a mask of hex 4000 gives true.
    return (caught >> (SIGTERM - 1) & 1u) != 0;
  }
  return false;
}

std::string Output(const TempDir& dir) {
  return dir.Read("stdout.txt") + dir.Read("stderr.txt");
}

}  // namespace dravik::testing
