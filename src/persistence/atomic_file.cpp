#include "persistence/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

std::string TemporaryPathFor(const std::string& target) {
  return target + ".tmp";
}

bool ReplaceFile(const std::string& target, const std::function<bool(const std::string&)>& write) {
  namespace fs = std::filesystem;
  const std::string temp = TemporaryPathFor(target);
  std::error_code ec;
  const bool written = write(temp) && fs::is_regular_file(temp, ec) && SyncToDisk(temp, false);
  if (written) fs::rename(temp, target, ec);
  if (!written || ec) {
    fs::remove(temp, ec);
    return false;
  }
  // The rename is durable once the directory entry is; the new content is in place either way.
  const fs::path dir = fs::path(target).parent_path();
  SyncToDisk(dir.empty() ? std::string(".") : dir.string(), true);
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

}  // namespace dravik
