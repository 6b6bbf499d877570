// File system calls of which one chosen call fails, for the tests of the save paths; a file-size
// limit, the real-world way to make writes fail; and the temporary files a failed save might
// leave behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "io/atomic_file.h"

namespace dravik::testing {

using FileStep = FileFailure::Step;

// The `failAt`-th call (counting from 1) of the operation `step` fails with `error`; every other
// call goes to the system. A close that fails has still released the file, as on Linux.
class FaultyFileOps : public FileOps {
 public:
  FaultyFileOps(FileStep step, int failAt, int error = ENOSPC)
      : step_(step), failAt_(failAt), error_(error) {}

  int Open(const char* path, int flags, mode_t mode) const override {
    return Fails(FileStep::kOpen) ? -1 : FileOps::Open(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) const override {
    return Fails(FileStep::kWrite) ? -1 : FileOps::Write(fd, data, size);
  }
  int Sync(int fd) const override { return Fails(FileStep::kSync) ? -1 : FileOps::Sync(fd); }
  int Close(int fd) const override {
    const int closed = FileOps::Close(fd);
    return Fails(FileStep::kClose) ? -1 : closed;
  }
  int Rename(const char* from, const char* to) const override {
    return Fails(FileStep::kRename) ? -1 : FileOps::Rename(from, to);
  }

  // How many calls of the chosen operation were made.
  int Calls() const { return calls_; }

 private:
  bool Fails(FileStep step) const {
    if (step != step_ || ++calls_ != failAt_) return false;
    errno = error_;
    return true;
  }

  FileStep step_;
  int failAt_;
  int error_;
  mutable int calls_ = 0;
};

// The permission check of an ordinary user, for tests that run as root (for whom every file is
// writable): a regular file without its owner's write permission (mode 0444) may not be
// written. Everything else goes to the system.
class OrdinaryUserFileOps : public FileOps {
 public:
  int Access(const char* path, int mode) const override {
    struct stat info {};
    if ((mode & W_OK) != 0 && ::lstat(path, &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & S_IWUSR) == 0) {
      errno = EACCES;
      return -1;
    }
    return FileOps::Access(path, mode);
  }
};

inline const char* StepName(FileStep step) {
  switch (step) {
    case FileStep::kOpen:
      return "open";
    case FileStep::kWrite:
      return "write";
    case FileStep::kSync:
      return "fsync";
    case FileStep::kClose:
      return "close";
    case FileStep::kRename:
      return "rename";
  }
  return "?";
}

inline constexpr FileStep kAllSteps[] = {FileStep::kOpen, FileStep::kWrite, FileStep::kSync,
                                         FileStep::kClose, FileStep::kRename};

// Runs `fn` with files limited to `bytes` and SIGXFSZ ignored, so a write beyond the limit fails
// with EFBIG ("File too large") part-way, as one fails on a full disk.
template <class Fn>
void WithFileSizeLimit(rlim_t bytes, Fn&& fn) {
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = bytes;
  const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
  EXPECT_TRUE(limited);
  if (limited) fn();
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, handler);
}

// The names in `dir` that look like temporary files of a save ("NAME.tmp.<pid>.<serial>").
inline std::vector<std::string> TemporaryFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

}  // namespace dravik::testing
