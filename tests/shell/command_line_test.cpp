// The desktop program as a process: what its command line asks of it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_process.h"
#include "support/gmt_builder.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace dravik {
namespace {

using testing::CatchesSigterm;
using testing::Output;
using testing::StartDesktop;
using testing::WaitFor;
using testing::WaitForEnd;

std::string LongBox() {
  return testing::Layer2D("NT100000000:DT0.00001", {{"TT400", ""}, {"", ""}});
}

TEST(DesktopProcess, HelpVersionAndRefusedCommandLinesEndWithoutAWindow) {
  struct Case {
    std::vector<std::string> args;
    // --help and --version answer before Qt starts: no platform plugin of that name exists.
    const char* platform;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the end of standard error (Qt may have warned before); empty: nothing
  };
  const Case cases[] = {
      {{"--help"}, "none", 0, "Usage: dravik [MODEL.gmt]\n", ""},
      {{"-h"}, "none", 0, "Usage: dravik [MODEL.gmt]\n", ""},
      {{"box.gmt", "--help"}, "none", 0, "Usage: dravik [MODEL.gmt]\n", ""},
      {{"--version"}, "none", 0, "dravik " DRAVIK_VERSION "\n", ""},
      {{"--model"}, "offscreen", 1, "", "dravik: unknown option --model (see dravik --help)\n"},
      {{"box.gmt", "-x"}, "offscreen", 1, "", "dravik: unknown option -x (see dravik --help)\n"},
      {{"a.gmt", "b.gmt"},
       "offscreen",
       1,
       "",
       "dravik: one model at most; b.gmt is one too many (see dravik --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    testing::TempDir dir;
    EXPECT_EQ(WaitForEnd(StartDesktop(dir, "dravik", c.args, c.platform)), c.status) << Output(dir);
    const std::string out = dir.Read("stdout.txt");
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << out;
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    const std::string err = dir.Read("stderr.txt");
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(err.ends_with(c.err)) << err;
    }
  }

  // The usage fits a terminal of 80 columns.
  testing::TempDir dir;
  ASSERT_EQ(WaitForEnd(StartDesktop(dir, "dravik", {"--help"}, "none")), 0);
  std::istringstream usage(dir.Read("stdout.txt"));
  int lines = 0;
  for (std::string line; std::getline(usage, line); ++lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_GT(lines, 5);
}

TEST(DesktopProcess, AModelOnTheCommandLineIsImportedAtStart) {
  // As dravik_ the program runs the model it is given, from its own directory (not the first
  // model of the program's directory), and a stop request saves its state beside it.
  testing::TempDir dir;
  dir.Write("a.gmt", LongBox());
  std::filesystem::create_directory(dir.File("models"));
  dir.Write("models/box.gmt", LongBox());
  const pid_t pid = StartDesktop(dir, "dravik_", {"models/box.gmt"});
  ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; })) << Output(dir);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForEnd(pid), 0) << Output(dir);
  const std::string state = dir.Read("models/box_state");
  EXPECT_GT(std::atoi(state.c_str()), 0) << state.substr(0, 40);
  EXPECT_FALSE(std::filesystem::exists(dir.File("a_state")));
}

TEST(DesktopProcess, AModelThatCannotBeImportedAtStartLeavesTheProgramOpen) {
  for (const char* name : {"dravik", "dravik_"}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    dir.Write("a.gmt", LongBox());
    const pid_t pid = StartDesktop(dir, name, {"missing.gmt"});
    ASSERT_TRUE(WaitFor([&] { return CatchesSigterm(pid); }));
    // The import's message waits for a click; the program stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << Output(dir);
    EXPECT_FALSE(std::filesystem::exists(dir.File("checkstop")));  // a.gmt did not run either
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForEnd(pid), 0) << Output(dir);
  }
}

}  // namespace
}  // namespace dravik
