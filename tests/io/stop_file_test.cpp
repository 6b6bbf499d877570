#include "io/stop_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Reads and writes of a file that opens well fail with an I/O error.
class IoErrorFileOps : public FileOps {
 public:
  ssize_t Read(int, void*, std::size_t) const override {
    errno = EIO;
    return -1;
  }
  ssize_t Write(int, const void*, std::size_t) const override {
    errno = EIO;
    return -1;
  }
};

// A stop request file that exists but is no regular file, is a symbolic link, or cannot be read:
// the reset and the poll go on at once without a request, touch nothing else, and the user hears
// of it once per run.
TEST(StopRequest, UnusableFileIsNoRequestToldOncePerRun) {
  // A request in a file elsewhere, which a link in the stop request file's place points to.
  TempDir outside;
  const std::string request = " 1 \r\n";
  outside.Write("elsewhere", request);
  const testing::MakeUnreadable link = [&](const std::string& path) {
    std::filesystem::create_symlink(outside.File("elsewhere"), path);
    return nullptr;
  };
  const testing::MakeUnreadable regular = [&](const std::string& path) {
    std::ofstream(path) << request;
    return nullptr;
  };
  const IoErrorFileOps ioError;
  struct Case {
    const char* name;
    testing::MakeUnreadable make;
    const FileOps& ops;
    const char* resetReason;
    const char* pollReason;
  };
  const Case cases[] = {
      {"directory", testing::MakeDirectory, SystemFileOps(), "Is a directory", "Is a directory"},
      {"FIFO", testing::MakeFifo, SystemFileOps(), "No such device or address",
       "Not a regular file (a FIFO)"},
      {"symbolic link", link, SystemFileOps(), "Too many levels of symbolic links",
       "Too many levels of symbolic links"},
      {"I/O error", regular, ioError, "Input/output error", "Input/output error"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CurrentDir cwd(dir.Path());
    const auto kept = c.make(dir.File("checkstop"));
    RecordingPort port;
    Model m;
    EXPECT_FALSE(ResetStop(m, port, c.ops)) << c.name;
    EXPECT_FALSE(PollStop(m, port, c.ops)) << c.name;
    EXPECT_FALSE(PollStop(m, port, c.ops)) << c.name;
    EXPECT_EQ(m.StopRun, 0) << c.name;
    const std::string path = dir.File("checkstop");
    EXPECT_EQ(port.messages,
              std::vector<std::string>{"The stop request file " + path +
                                       " could not be written: " + c.resetReason + kWarningEnd})
        << c.name;
    m.Notices = {};  // the next run
    EXPECT_FALSE(PollStop(m, port, c.ops)) << c.name;
    ASSERT_EQ(port.messages.size(), 2u) << c.name;
    EXPECT_EQ(port.messages[1],
              "The stop request file " + path + " could not be read: " + c.pollReason + kWarningEnd)
        << c.name;
    EXPECT_FALSE(testing::WaitedOn(kept)) << c.name << ": an open waited on the FIFO";
    EXPECT_EQ(outside.Read("elsewhere"), request) << c.name;
  }
}

// File calls that count the bytes read.
class CountingFileOps : public FileOps {
 public:
  ssize_t Read(int fd, void* data, std::size_t size) const override {
    const ssize_t n = FileOps::Read(fd, data, size);
    if (n > 0) bytes += static_cast<std::size_t>(n);
    return n;
  }
  mutable std::size_t bytes = 0;
};

// A poll reads no more than kStopFileReadLimit bytes (and one to see whether the file goes on),
// whatever the file holds: a value that does not end within them is no request.
TEST(StopRequest, APollReadsTheStartOfAHugeFileOnly) {
  constexpr std::size_t kLimit = kStopFileReadLimit;
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  std::string separators;
  while (separators.size() < kMegabyte) separators += " ,\t\r\n";
  struct Case {
    const char* name;
    std::string content;
    bool request;
  };
  const Case cases[] = {
      {"one huge token", std::string(kMegabyte, '1'), false},
      {"separators only", separators, false},
      {"a request beyond the limit", std::string(kLimit, ' ') + " 1 \r\n", false},
      {"a number that runs over the limit", std::string(kLimit - 1, ' ') + "10 \r\n", false},
      {"a request that ends the file at the limit", std::string(kLimit - 1, ' ') + "1", true},
      {"a request ended by a separator at the limit", std::string(kLimit - 2, ' ') + "1 junk",
       true},
      {"a request before a long tail", " 1 \r\n" + std::string(kMegabyte, 'x'), true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CurrentDir cwd(dir.Path());
    dir.Write("checkstop", c.content);
    const CountingFileOps counting;
    RecordingPort port;
    Model m;
    EXPECT_EQ(PollStop(m, port, counting), c.request) << c.name;
    EXPECT_LE(counting.bytes, kLimit + 1) << c.name;
    EXPECT_EQ(dir.Read("checkstop"), c.request ? " 0 \r\n" : c.content) << c.name;
    EXPECT_TRUE(port.messages.empty()) << c.name;
  }

  // A gigabyte of one token (a sparse file of zero bytes) costs a poll no more.
  TempDir dir;
  CurrentDir cwd(dir.Path());
  dir.Write("checkstop", "1");
  std::filesystem::resize_file(dir.File("checkstop"), std::uintmax_t{1} << 30);
  const CountingFileOps counting;
  RecordingPort port;
  Model m;
  EXPECT_FALSE(PollStop(m, port, counting));
  EXPECT_LE(counting.bytes, kLimit + 1);
  EXPECT_EQ(std::filesystem::file_size(dir.File("checkstop")), std::uintmax_t{1} << 30);
  EXPECT_TRUE(port.messages.empty());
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
