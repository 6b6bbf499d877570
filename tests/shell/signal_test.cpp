// The desktop program as a process on the offscreen platform: the signals that end it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop_process.h"
#include "support/gmt_builder.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace dravik {
namespace {

using testing::CatchesSigterm;
using testing::WaitFor;
using testing::WaitForEnd;

pid_t Start(const testing::TempDir& dir, const std::string& name) {
  return testing::StartDesktop(dir, name);
}

pid_t StartBatch(const testing::TempDir& dir) {
  return Start(dir, "dravik_");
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
    EXPECT_EQ(WaitForEnd(pid), 0) << testing::Output(dir);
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
  EXPECT_EQ(WaitForEnd(pid), 0) << testing::Output(dir);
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
    return dir.Read("stderr.txt").find("a second signal ends it without saving") !=
           std::string::npos;
  })) << testing::Output(dir);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended on the first signal";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForEnd(pid), 130) << testing::Output(dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("box_state")));
}

}  // namespace
}  // namespace dravik
