// The desktop program as a process on the offscreen platform: the signals that end it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/gmt_builder.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace dravik {
namespace {

using testing::WaitFor;

// Starts the program under `name` from `dir`: as dravik_ it imports and runs the model there.
pid_t Start(const testing::TempDir& dir, const std::string& name) {
  const std::string program = dir.File(name);
  std::filesystem::create_symlink(DRAVIK_DESKTOP_PATH, program);
  // Everything the child needs is prepared here: between fork and exec only system calls.
  std::string platform = "QT_QPA_PLATFORM=offscreen";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(*e);
  }
  env.push_back(platform.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const std::string output = dir.File("output.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(99);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execve(program.c_str(), argv, env.data());
    _exit(98);
  }
  return pid;
}

pid_t StartBatch(const testing::TempDir& dir) {
  return Start(dir, "dravik_");
}

// Whether the process has its own handler for SIGTERM, as its status file shows it.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string field = "SigCgt:";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(field.size()), nullptr, 16);
    return (caught >> (SIGTERM - 1) & 1u) != 0;
  }
  return false;
}

// The exit status, or 128 + the signal that killed it; -1 when it has not ended within 30 s.
int WaitForEnd(pid_t pid) {
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DesktopProcess, EndSignalsDuringARunSaveTheStateAndEnd) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    testing::TempDir dir;
    dir.Write("box.gmt", testing::Layer2D("NT100000000:DT0.00001", {{"TT400", ""}, {"", ""}}));
    const pid_t pid = StartBatch(dir);
    // The run has been set up once the stop request file has been reset.
    ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, sig);
    EXPECT_EQ(WaitForEnd(pid), 0) << dir.Read("output.txt");
    // The state of some iteration of the run: its count leads the file.
    const std::string state = dir.Read("box_state");
    EXPECT_GT(std::atoi(state.c_str()), 0) << state.substr(0, 40);
  }
}

TEST(DesktopProcess, ASignalWithNoModelLoadedEndsAtOnce) {
  testing::TempDir dir;
  const pid_t pid = Start(dir, "dravik");
  ASSERT_TRUE(WaitFor([&] { return CatchesSigterm(pid); }));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForEnd(pid), 0) << dir.Read("output.txt");
}

TEST(DesktopProcess, AFailedSaveKeepsTheProgramOpenAndASecondSignalEndsItWith130) {
  testing::TempDir dir;
  dir.Write("box.gmt", testing::Layer2D("NT100000000:DT0.00001", {{"TT400", ""}, {"", ""}}));
  std::filesystem::create_directory(dir.File("box_state"));  // the save cannot replace it
  const pid_t pid = StartBatch(dir);
  ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
  kill(pid, SIGTERM);
  // The save fails (its temporary is removed again) and says so without waiting for anyone.
  ASSERT_TRUE(WaitFor([&] {
    return dir.Read("output.txt").find("a second signal ends it without saving") !=
           std::string::npos;
  })) << dir.Read("output.txt");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended on the first signal";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForEnd(pid), 130) << dir.Read("output.txt");
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("box_state")));
}

}  // namespace
}  // namespace dravik
