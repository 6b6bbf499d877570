/*
 * Checks that resetting the stop request leaves exactly a zero line in checkstop, and that a
 * failure returns false with one message on the port. Each test first makes a temporary folder
 * current, since ResetStop is given only the port.
 */
#include "engine/stop_request.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::CurrentDir;
using testing::RecordingPort;
using testing::TempDir;

TEST(StopRequest, ResetWritesZeroOverARequest) {
  TempDir dir;
  CurrentDir cwd(dir.Path());
  // Longer than the five bytes of the reset, so overwriting without truncating would leave a tail
  // that the whole-file comparison catches.
  dir.Write("checkstop", "1\r\n and more text than the reset writes\r\n");
  RecordingPort port;
  EXPECT_TRUE(ResetStop(port));
  EXPECT_EQ(dir.Read("checkstop"), std::string(" 0 \r\n"));
  EXPECT_TRUE(port.messages.empty());

  std::filesystem::remove(dir.File("checkstop"));
  EXPECT_TRUE(ResetStop(port));  // created when missing
  EXPECT_EQ(dir.Read("checkstop"), std::string(" 0 \r\n"));
}

TEST(StopRequest, UnwritableFileIsReportedOnce) {
  TempDir dir;
  CurrentDir cwd(dir.Path());
  std::filesystem::create_directory(dir.File("checkstop"));  // cannot be opened as a file
  RecordingPort port;
  EXPECT_FALSE(ResetStop(port));
  ASSERT_EQ(port.messages.size(), 1u);
  // The full path is expected, and the reason is the system's own text for opening a directory.
  EXPECT_EQ(port.messages[0], "The stop request file " + dir.File("checkstop") +
                                  " could not be written: Is a directory. The run goes on, but it "
                                  "cannot be stopped through this file.");
}

}  // namespace
}  // namespace dravik
