#include "io/stop_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace dravik {
namespace {

using testing::CurrentDir;
using testing::RecordingPort;
using testing::TempDir;

const std::string kWarningEnd = ". The run goes on, but it cannot be stopped through this file.";

TEST(StopRequest, ResetWritesZeroOverARequest) {
  TempDir dir;
  CurrentDir cwd(dir.Path());
  dir.Write("checkstop", "1\r\n and more text than the reset writes\r\n");
  RecordingPort port;
  Model m;
  EXPECT_TRUE(ResetStop(m, port));
  EXPECT_EQ(dir.Read("checkstop"), std::string(" 0 \r\n"));
  EXPECT_TRUE(port.messages.empty());

  std::filesystem::remove(dir.File("checkstop"));
  EXPECT_TRUE(ResetStop(m, port));  // created when missing
  EXPECT_EQ(dir.Read("checkstop"), std::string(" 0 \r\n"));
}

// A stop request file that exists but is no regular file, or cannot be read: the reset and the
// poll go on at once without a request, and the user hears of it once per run.
TEST(StopRequest, UnusableFileIsNoRequestToldOncePerRun) {
  struct Case {
    const char* name;
    testing::MakeUnreadable make;
    const char* resetReason;
    const char* pollReason;
  };
  const Case cases[] = {
      {"directory", testing::MakeDirectory, "Is a directory", "Is a directory"},
      {"FIFO", testing::MakeFifo, "No such device or address", "Not a regular file (a FIFO)"},
      {"I/O error", testing::MakeIoErrorFile, "Input/output error", "Input/output error"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CurrentDir cwd(dir.Path());
    const auto kept = c.make(dir.File("checkstop"));
    RecordingPort port;
    Model m;
    EXPECT_FALSE(ResetStop(m, port)) << c.name;
    EXPECT_FALSE(PollStop(m, port)) << c.name;
    EXPECT_FALSE(PollStop(m, port)) << c.name;
    EXPECT_EQ(m.StopRun, 0) << c.name;
    const std::string path = dir.File("checkstop");
    EXPECT_EQ(port.messages,
              std::vector<std::string>{"The stop request file " + path +
                                       " could not be written: " + c.resetReason + kWarningEnd})
        << c.name;
    m.Notices = {};  // the next run
    EXPECT_FALSE(PollStop(m, port)) << c.name;
    ASSERT_EQ(port.messages.size(), 2u) << c.name;
    EXPECT_EQ(port.messages[1],
              "The stop request file " + path + " could not be read: " + c.pollReason + kWarningEnd)
        << c.name;
    EXPECT_FALSE(testing::WaitedOn(kept)) << c.name << ": an open waited on the FIFO";
  }
}

TEST(StopRequest, UnreadableFileIsNoRequest) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  TempDir dir;
  CurrentDir cwd(dir.Path());
  dir.Write("checkstop", " 1 \r\n");
  chmod(dir.File("checkstop").c_str(), 0200);
  RecordingPort port;
  Model m;
  EXPECT_FALSE(PollStop(m, port));
  EXPECT_EQ(port.messages,
            std::vector<std::string>{"The stop request file " + dir.File("checkstop") +
                                     " could not be read: Permission denied" + kWarningEnd});
}

}  // namespace
}  // namespace dravik
