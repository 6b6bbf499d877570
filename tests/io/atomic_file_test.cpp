#include "io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/dead_process.h"
#include "support/faulty_file_ops.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::DeadProcess;
using testing::FaultyFileOps;
using testing::FileStep;
using testing::TempDir;
using testing::TemporaryFiles;
using Names = std::vector<std::string>;

TEST(ReplaceFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  dir.Write("duct_state", "old content");
  ASSERT_FALSE(ReplaceFileWith(dir.File("duct_state"), "new\r\ncontent"));
  EXPECT_EQ(dir.Read("duct_state"), "new\r\ncontent");
  ASSERT_FALSE(ReplaceFileWith(dir.File("fresh"), ""));
  EXPECT_TRUE(std::filesystem::exists(dir.File("fresh")));
  EXPECT_EQ(TemporaryFiles(dir.Path()), Names{});
}

TEST(ReplaceFile, WriterThatFailsOrWritesNothingKeepsThePreviousFile) {
  const std::function<bool(const std::string&)> writers[] = {
      [](const std::string& temp) {
        std::ofstream(temp) << "half writ";
        return false;
      },
      [](const std::string&) { return true; },  // says it wrote, left the file empty
  };
  for (const auto& write : writers) {
    TempDir dir;
    dir.Write("duct.bmp", "good");
    const std::optional<FileFailure> failure = ReplaceFile(dir.File("duct.bmp"), write);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, FileStep::kWrite);
    EXPECT_EQ(dir.Read("duct.bmp"), "good");
    EXPECT_EQ(TemporaryFiles(dir.Path()), Names{});
  }
}

TEST(ReplaceFile, MissingDirectoryFailsAtTheOpen) {
  TempDir dir;
  const std::optional<FileFailure> failure = ReplaceFileWith(dir.File("missing/duct_state"), "x");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, FileStep::kOpen);
  EXPECT_EQ(failure->Reason(), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

// Every call of every step fails in turn; until the save succeeds, the old file stays byte for
// byte and no temporary file is left.
TEST(AtomicFile, AFailureAtAnyCallKeepsThePreviousFile) {
  // Pieces of a kilobyte, far more than one buffer, so the content takes several writes.
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i) + "\t";
  const std::string old = "the previous save\r\n";

  using Save = std::function<std::optional<FileFailure>(const std::string&, const FileOps&)>;
  const std::pair<const char*, Save> paths[] = {
      {"in pieces",
       [&](const std::string& target, const FileOps& ops) -> std::optional<FileFailure> {
         AtomicFile file(target, ops);
         bool ok = file.Open();
         for (std::size_t at = 0; ok && at < content.size(); at += 1000) {
           ok = file.Write(std::string_view(content).substr(at, 1000));
         }
         if (ok && file.Commit()) return std::nullopt;
         return file.Failure();
       }},
      {"through a writer",
       [&](const std::string& target, const FileOps& ops) {
         return ReplaceFile(
             target,
             [&](const std::string& temp) {
               std::ofstream(temp, std::ios::binary) << content;
               return true;
             },
             ops);
       }},
  };
  for (const auto& [how, save] : paths) {
    for (FileStep step : testing::kAllSteps) {
      for (int k = 1;; ++k) {
        SCOPED_TRACE(std::string(how) + ", " + testing::StepName(step) + " call " +
                     std::to_string(k));
        TempDir dir;
        dir.Write("duct_state", old);
        const FaultyFileOps ops(step, k);
        const std::optional<FileFailure> failure = save(dir.File("duct_state"), ops);
        EXPECT_EQ(TemporaryFiles(dir.Path()), Names{});
        if (!failure) {
          EXPECT_EQ(dir.Read("duct_state"), content);
          EXPECT_LT(ops.Calls(), k);  // succeeds only once no call failed
          break;
        }
        EXPECT_EQ(failure->step, step);
        EXPECT_EQ(failure->Reason(), "No space left on device");
        ASSERT_EQ(dir.Read("duct_state"), old);
        ASSERT_LT(k, 100);
      }
    }
  }
}

TEST(AtomicFile, TwoSavesOfOneFileUseTemporariesOfTheirOwn) {
  TempDir dir;
  AtomicFile first(dir.File("duct_state"));
  AtomicFile second(dir.File("duct_state"));
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  const std::string prefix = dir.File("duct_state") + ".tmp." + std::to_string(getpid()) + ".";
  EXPECT_EQ(dir.File("duct_state") + TemporaryMarkOf(getpid()), prefix);
  EXPECT_EQ(TemporaryPrefixFor(dir.File("duct_state")), dir.File("duct_state") + ".tmp.");
  EXPECT_EQ(first.TemporaryPath().rfind(prefix, 0), 0u);
  EXPECT_EQ(second.TemporaryPath().rfind(prefix, 0), 0u);
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  ASSERT_TRUE(first.Write("first") && second.Write("second"));
  ASSERT_TRUE(second.Commit());
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(dir.Read("duct_state"), "first");
  EXPECT_EQ(TemporaryFiles(dir.Path()), Names{});
}

TEST(AtomicFile, ASaveRemovesTheTemporariesOfEndedProcessesOnly) {
  TempDir dir;
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(getppid());
  const Names kept = {"duct_state.tmp." + live + ".0", "duct_state.tmp.notes",
                      "duct_state.tmp." + dead + ".x", "other_state.tmp." + dead + ".0"};
  for (const std::string& name : kept) dir.Write(name, "x");
  dir.Write("duct_state.tmp." + dead + ".0", "left by a killed run");
  dir.Write("duct_state.tmp." + dead + ".17", "left by a killed run");

  ASSERT_FALSE(ReplaceFileWith(dir.File("duct_state"), "new"));
  Names left = TemporaryFiles(dir.Path());
  std::sort(left.begin(), left.end());
  Names expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST(AppendToFile, AFailedWriteTakesThePartialRecordBack) {
  TempDir dir;
  dir.Write("duct_log", "record 1\r\n");
  ASSERT_FALSE(AppendToFile(dir.File("duct_log"), "record 2\r\n"));
  EXPECT_EQ(dir.Read("duct_log"), "record 1\r\nrecord 2\r\n");

  // A file-size limit lets half of the record through, then refuses the rest.
  std::optional<FileFailure> failure;
  testing::WithFileSizeLimit(25,
                             [&] { failure = AppendToFile(dir.File("duct_log"), "record 3\r\n"); });

  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, FileStep::kWrite);
  EXPECT_EQ(failure->Reason(), "File too large");
  EXPECT_EQ(dir.Read("duct_log"), "record 1\r\nrecord 2\r\n");

  const std::optional<FileFailure> missing = AppendToFile(dir.File("missing/duct_log"), "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->step, FileStep::kOpen);
}

}  // namespace
}  // namespace dravik
