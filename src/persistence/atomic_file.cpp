/*
 * Puts new content in place in a fixed order: write the temporary, sync it, rename it over the
 * target, then sync the directory. ReplaceFile gives a callback the temporary's path and reports
 * only success, while AtomicFile keeps the stream open between calls and remembers its first
 * error. Both derive the temporary's name from the target alone, so a target takes one writer at a
 * time.
 */
#include "persistence/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace dravik {
namespace {

// Flushes a file (or a directory, for the rename in it) to the disk; false when that fails.
bool SyncToDisk(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The rename is durable once the directory entry is; the new content is in place either way.
void SyncDirectoryOf(const std::string& target) {
  // A bare file name has an empty parent path, which means the working directory.
  const std::filesystem::path dir = std::filesystem::path(target).parent_path();
  SyncToDisk(dir.empty() ? std::string(".") : dir.string(), true);
}

}  // namespace

std::string TemporaryPathFor(const std::string& target) {
  return target + ".tmp";
}

bool ReplaceFile(const std::string& target, const std::function<bool(const std::string&)>& write) {
  namespace fs = std::filesystem;
  const std::string temp = TemporaryPathFor(target);
  std::error_code ec;
  // A callback that returns true but leaves no regular file counts as failed.
  const bool written = write(temp) && fs::is_regular_file(temp, ec) && SyncToDisk(temp, false);
  if (written) fs::rename(temp, target, ec);
  if (!written || ec) {
    fs::remove(temp, ec);
    return false;
  }
  SyncDirectoryOf(target);
  return true;
}

bool ReplaceFileWith(const std::string& target, std::string_view bytes) {
  return ReplaceFile(target, [bytes](const std::string& temp) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
  });
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temp_(TemporaryPathFor(path_)) {}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  if (!committed_) std::remove(temp_.c_str());
}

void AtomicFile::Fail() {
  // Keeps the first cause, so a failing fclose after a failed flush in Commit does not replace it.
  if (!failed_) error_ = std::strerror(errno);
  failed_ = true;
}

bool AtomicFile::Open() {
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) Fail();
  return file_ != nullptr;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (failed_ || !file_) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail();
  return !failed_;
}

bool AtomicFile::Commit() {
  if (failed_ || !file_) return false;
  if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0) Fail();
  if (std::fclose(file_) != 0) Fail();
  // Cleared even when the close failed: the stream is gone either way, and the destructor must not
  // close it again.
  file_ = nullptr;
  if (failed_) return false;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail();
    return false;
  }
  committed_ = true;
  SyncDirectoryOf(path_);
  return true;
}

}  // namespace dravik
