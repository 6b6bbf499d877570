#include "io/stop_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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

// File calls whose every open is refused for want of permission, as for a file the user may
// not read or write, whoever runs the program.
class DeniedFileOps : public FileOps {
 public:
  int Open(const char*, int, mode_t) const override {
    errno = EACCES;
    return -1;
  }
};

TEST(StopRequest, UnreadableFileIsNoRequest) {
  TempDir dir;
  CurrentDir cwd(dir.Path());
  dir.Write("checkstop", " 1 \r\n");
  const DeniedFileOps denied;
  RecordingPort port;
  Model m;
  EXPECT_FALSE(PollStop(m, port, denied));
  EXPECT_FALSE(PollStop(m, port, denied));
  EXPECT_EQ(m.StopRun, 0);
  EXPECT_EQ(port.exitDialogs, 0);
  const std::string file = "The stop request file " + dir.File("checkstop");
  EXPECT_EQ(port.messages,
            std::vector<std::string>{file + " could not be read: Permission denied" + kWarningEnd});
  // The next run is told again, of the reset as of a poll.
  m.Notices = {};
  EXPECT_FALSE(ResetStop(m, port, denied));
  EXPECT_FALSE(PollStop(m, port, denied));
  ASSERT_EQ(port.messages.size(), 2u);
  EXPECT_EQ(port.messages[1], file + " could not be written: Permission denied" + kWarningEnd);
  EXPECT_EQ(dir.Read("checkstop"), " 1 \r\n");
}

}  // namespace
}  // namespace dravik
