/*
 * Checks that replacing a file is all or nothing: the new content goes to a temporary path first,
 * and the target changes only when that succeeded. ReplaceFile leaves the writing to a callback,
 * while ReplaceFileWith takes the content itself.
 */
#include "persistence/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::TempDir;

TEST(ReplaceFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  dir.Write("duct_state", "old content");
  ASSERT_TRUE(ReplaceFileWith(dir.File("duct_state"), "new\r\ncontent"));
  EXPECT_EQ(dir.Read("duct_state"), "new\r\ncontent");
  EXPECT_FALSE(std::filesystem::exists(TemporaryPathFor(dir.File("duct_state"))));
  ASSERT_TRUE(ReplaceFileWith(dir.File("fresh"), ""));
  EXPECT_TRUE(std::filesystem::exists(dir.File("fresh")));
}

TEST(ReplaceFile, FailedWriteKeepsThePreviousFile) {
  TempDir dir;
  dir.Write("duct_state", "good");
  // The callback has already written part of the temporary file when it reports failure, so that
  // file must be removed too.
  const bool replaced = ReplaceFile(dir.File("duct_state"), [](const std::string& temp) {
    std::ofstream(temp) << "half writ";
    return false;
  });
  EXPECT_FALSE(replaced);
  EXPECT_EQ(dir.Read("duct_state"), "good");
  EXPECT_FALSE(std::filesystem::exists(TemporaryPathFor(dir.File("duct_state"))));
}

TEST(ReplaceFile, WriterThatMakesNoFileFails) {
  TempDir dir;
  dir.Write("duct_state", "good");
  // Returning true is not enough: the temporary file must exist.
  EXPECT_FALSE(ReplaceFile(dir.File("duct_state"), [](const std::string&) { return true; }));
  EXPECT_EQ(dir.Read("duct_state"), "good");
}

TEST(ReplaceFile, MissingDirectoryFails) {
  TempDir dir;
  // The parent directory is not created on the way.
  EXPECT_FALSE(ReplaceFileWith(dir.File("missing/duct_state"), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
}  // namespace dravik
