// Small files that are read and rewritten in place rather than replaced (the stop request file,
// the run log). They are opened so that no other file is ever touched: the open never waits (a
// FIFO without a reader would hold it for ever, and a signal could not end the wait), never
// follows a symbolic link that stands in the file's place (such a link fails the open), and
// takes a regular file only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "io/atomic_file.h"
#include "io/text_files.h"

namespace dravik {

// An open file descriptor and the file's size when it was opened, or why there is none.
struct InPlaceFile {
  int fd = -1;
  std::optional<FileRefusal> refusal;
  off_t size = 0;
};

// Opens `path` through `ops` with `flags` (O_RDONLY, or O_WRONLY with O_CREAT and O_APPEND as
// wanted; created files get mode 0666 less the umask). A symbolic link in its place is refused
// with ELOOP, anything but a regular file as NotRegularFile says; a refused file is closed again.
InPlaceFile OpenInPlace(const std::string& path, int flags, const FileOps& ops);

}  // namespace dravik
