#include "persistence/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dravik {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  temp_ = path_ + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

AtomicFile::~AtomicFile() {
  if (file_) std::fclose(file_);
  if (!committed_) std::remove(temp_.c_str());
}

void AtomicFile::Fail() {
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
  file_ = nullptr;
  if (failed_) return false;
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace dravik
