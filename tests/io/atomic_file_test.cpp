#include "io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// The ways to replace a file, each writing `content` to `target` through `ops`: in pieces, through
// a writer that takes the temporary's path, and all at once.
using Save = std::function<std::optional<FileFailure>(const std::string&, const FileOps&)>;
std::vector<std::pair<const char*, Save>> SavePaths(const std::string& content) {
  return {
      {"in pieces",
       [content](const std::string& target, const FileOps& ops) -> std::optional<FileFailure> {
         AtomicFile file(target, ops);
         bool ok = file.Open();
         for (std::size_t at = 0; ok && at < content.size(); at += 1000) {
           ok = file.Write(std::string_view(content).substr(at, 1000));
         }
         if (ok && file.Commit()) return std::nullopt;
         return file.Failure();
       }},
      {"through a writer",
       [content](const std::string& target, const FileOps& ops) {
         return ReplaceFile(
             target,
             [&](const std::string& temp) {
               std::ofstream(temp, std::ios::binary) << content;
               return true;
             },
             ops);
       }},
      {"all at once",
       [content](const std::string& target, const FileOps& ops) {
         return ReplaceFileWith(target, content, ops);
       }},
  };
}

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

  const auto paths = SavePaths(content);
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

// A file that this user may not write is refused as opening it for writing would refuse it,
// although the rename needs only the folder's permission; a link in the target's place is
// replaced whatever the file it leads to. The permission check is an ordinary user's, so that
// the test means the same when run as root.
TEST(AtomicFile, AWriteProtectedTargetIsRefusedAtTheOpen) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;  // what stands at "duct_state" before the save
    bool refused;
  };
  const Case cases[] = {
      {"write-protected file",
       [](const TempDir& dir) {
         dir.Write("duct_state", "old");
         std::filesystem::permissions(dir.File("duct_state"), std::filesystem::perms(0444));
       },
       true},
      {"writable file", [](const TempDir& dir) { dir.Write("duct_state", "old"); }, false},
      {"no file", [](const TempDir&) {}, false},
      {"link to a write-protected file",
       [](const TempDir& dir) {
         dir.Write("elsewhere", "old");
         std::filesystem::permissions(dir.File("elsewhere"), std::filesystem::perms(0444));
         std::filesystem::create_symlink(dir.File("elsewhere"), dir.File("duct_state"));
       },
       false},
  };
  const testing::OrdinaryUserFileOps user;
  for (const auto& [how, save] : SavePaths("new")) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + how);
      TempDir dir;
      c.make(dir);
      const std::optional<FileFailure> failure = save(dir.File("duct_state"), user);
      EXPECT_EQ(TemporaryFiles(dir.Path()), Names{});
      if (std::filesystem::exists(dir.File("elsewhere"))) {
        EXPECT_EQ(dir.Read("elsewhere"), "old");
      }
      if (!c.refused) {
        EXPECT_FALSE(failure);
        EXPECT_EQ(dir.Read("duct_state"), "new");
        EXPECT_FALSE(std::filesystem::is_symlink(dir.File("duct_state")));
        continue;
      }
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->step, FileStep::kOpen);
      EXPECT_EQ(failure->Reason(), "Permission denied");
      EXPECT_EQ(dir.Read("duct_state"), "old");
      EXPECT_EQ(std::filesystem::status(dir.File("duct_state")).permissions(),
                std::filesystem::perms(0444));
    }
  }
}

// A name whose temporary "NAME.tmp.<pid>.<serial>" would pass NAME_MAX saves under a shortened
// NAME, which still begins every temporary of that target (so a later save removes what a
// killed run left) and still carries the process's mark (which the runner's signal handler
// looks for).
TEST(AtomicFile, ANameTooLongForItsTemporaryGetsAShortenedOne) {
  std::string accented;
  while (accented.size() < 244) accented += "\xc3\xa9";  // "é", two bytes
  const std::pair<const char*, std::string> names[] = {
      {"short enough", std::string(230, 'm') + "_state"},
      {"a 238-character model's state", std::string(238, 'm') + "_state"},
      {"the longest legal name", std::string(NAME_MAX, 'm')},
      {"two-byte characters", accented},
  };
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(getppid());
  for (const auto& [how, name] : names) {
    SCOPED_TRACE(how);
    TempDir dir;
    const std::string target = dir.File(name);
    const std::string prefix = TemporaryPrefixFor(target);
    const std::string stem = std::filesystem::path(prefix).filename().string();
    EXPECT_LE(stem.size() + 10 + 1 + 2, std::size_t{NAME_MAX});
    if (name.size() <= 230) {
      EXPECT_EQ(prefix, target + ".tmp.");
    } else {
      EXPECT_EQ(prefix.rfind(target.substr(0, dir.Path().size() + 200), 0), 0u);
    }
    // No character is cut in two: the accented name keeps whole pairs of bytes before the hash.
    if (name == accented) {
      EXPECT_EQ(stem.find('~') % 2, 0u) << stem;
    }
    dir.Write(stem + dead + ".0", "left by a killed run");
    dir.Write(stem + live + ".0", "of a live process");

    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    const std::string temp = std::filesystem::path(file.TemporaryPath()).filename().string();
    EXPECT_LE(temp.size(), std::size_t{NAME_MAX});
    EXPECT_EQ(file.TemporaryPath().rfind(prefix, 0), 0u) << temp;
    EXPECT_NE(temp.find(TemporaryMarkOf(getpid())), std::string::npos) << temp;
    ASSERT_TRUE(file.Write("saved") && file.Commit());
    EXPECT_EQ(dir.Read(name), "saved");
    EXPECT_EQ(TemporaryFiles(dir.Path()), Names{stem + live + ".0"});
  }
  // Long names that begin alike keep temporaries of their own.
  const std::string model(238, 'm');
  EXPECT_NE(TemporaryPrefixFor(model + "_state"), TemporaryPrefixFor(model + "_out"));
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
