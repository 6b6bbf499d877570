/*
 * Checks the open descriptor rather than the path, so the file checked is the one the caller gets
 * and must close.
 */
#include "io/in_place_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace dravik {

InPlaceFile OpenInPlace(const std::string& path, int flags, const FileOps& ops) {
  const auto refuse = [](int error) {
    if (error == 0) error = EIO;
    return InPlaceFile{-1, FileRefusal{error, std::strerror(error)}, 0};
  };
  // Cleared so that an Open failing without setting errno gives EIO, not a stale error.
  errno = 0;
  const int fd =
      ops.Open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return refuse(errno);
  struct stat info {};
  if (ops.Stat(fd, &info) != 0) {
    // Saved first, because Close may change errno.
    const int error = errno;
    ops.Close(fd);
    return refuse(error);
  }
  if (std::optional<FileRefusal> refusal = NotRegularFile(info.st_mode)) {
    ops.Close(fd);
    return {-1, std::move(refusal), 0};
  }
  return {fd, std::nullopt, info.st_size};
}

}  // namespace dravik
