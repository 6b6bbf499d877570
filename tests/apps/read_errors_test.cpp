// The headless runner meets files it cannot read: a directory, a FIFO, a file whose reading
// fails with an I/O error. Each is a message naming the file and the reason and, for an input
// the run needs, exit status 1; never an abort, and never a wait on a FIFO.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/gmt_builder.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace dravik {
namespace {

// Runs dravik-run in `dir` (standard error into dir/stderr.txt); the exit status, or 128 + the
// signal. A run that takes more than 60 s is killed (status 128 + SIGKILL).
int RunIn(const testing::TempDir& dir, std::vector<std::string> args) {
  return testing::Runner(dir, std::move(args)).Wait(std::chrono::seconds(60));
}

std::string Tube() {
  return testing::Row1D("DT0.00001:NT3", {"PP102000", "", "TT310"});
}

using testing::MakeDirectory;
using testing::MakeFifo;
using testing::MakeIoErrorFile;
using testing::WaitedOn;

TEST(ReadErrors, AnUnreadableInputEndsTheRunnerWithStatus1) {
  struct Case {
    const char* file;  // in the model folder
    testing::MakeUnreadable make;
    std::vector<std::string> options;
    std::string message;  // after "Dravik: "
  };
  const std::string opening = "An error occured opening the file\n         ";
  const Case cases[] = {
      {"m.gmt", MakeDirectory, {}, "The geometry file @ could not be opened: Is a directory."},
      {"m.gmt",
       MakeFifo,
       {},
       "The geometry file @ could not be opened: Not a regular file (a FIFO)."},
      {"m.gmt",
       MakeIoErrorFile,
       {},
       "The geometry file @ could not be read to its end: Input/output error."},
      {"m_state", MakeDirectory, {"--recall"}, opening + "@: Is a directory"},
      {"m_state",
       MakeIoErrorFile,
       {"--recall"},
       "The state file @ could not be read on where the number of cells was expected: "
       "Input/output error. Nothing was loaded."},
      {"m_rad", MakeFifo, {"--rad"}, opening + "@: Not a regular file (a FIFO)"},
      {"m_rad",
       MakeIoErrorFile,
       {"--rad"},
       "The view factor file @ could not be read on where the first header value was expected: "
       "Input/output error. The previous view factors stay."},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    if (std::string(c.file) != "m.gmt") dir.Write("m.gmt", Tube());
    const std::string path = dir.File(c.file);
    const auto kept = c.make(path);
    std::vector<std::string> args = c.options;
    args.push_back(dir.File("m.gmt"));
    EXPECT_EQ(RunIn(dir, args), 1) << c.file << ' ' << c.message;
    std::string message = c.message;
    message.replace(message.find('@'), 1, path);
    const std::string errors = dir.Read("stderr.txt");
    EXPECT_NE(errors.find("Dravik: " + message + "\n"), std::string::npos) << errors;
    EXPECT_FALSE(WaitedOn(kept)) << c.file << ": the runner waited on the FIFO";
  }
}

// A stop request file that cannot serve is no request: the run goes on to its end with one
// warning.
TEST(ReadErrors, AnUnusableStopFileLetsTheRunGoOn) {
  const struct {
    testing::MakeUnreadable make;
    std::string reason;
  } cases[] = {
      {MakeDirectory, "written: Is a directory"},
      {MakeFifo, "written: No such device or address"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    dir.Write("m.gmt", Tube());
    const auto kept = c.make(dir.File("checkstop"));
    EXPECT_EQ(RunIn(dir, {"m.gmt"}), 0) << c.reason;
    const std::string errors = dir.Read("stderr.txt");
    const std::string warning = "Dravik: The stop request file " + dir.File("checkstop") +
                                " could not be " + c.reason +
                                ". The run goes on, but it cannot be stopped through this file.\n";
    const std::size_t at = errors.find(warning);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(warning, at + 1), std::string::npos) << "told more than once";
    EXPECT_FALSE(WaitedOn(kept)) << "the runner waited on the FIFO";
  }
}

}  // namespace
}  // namespace dravik
