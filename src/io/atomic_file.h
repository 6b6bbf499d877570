// Replacing a file without ever destroying the previous good one: the new content goes to a
// temporary file beside the target, is flushed to the disk, and then takes the target's name in
// one rename. A failure at any point leaves the target as it was and removes the temporary file.
//
// Temporary files are named TARGET.tmp.<pid>.<serial>, unique per process and per open, so two
// programs saving the same model never write into each other's file. When that name would be
// longer than a file name may be, the TARGET part is cut and ends in a hash of the whole name
// instead, the same for every process, so that the temporaries of one target still share one
// prefix. A target that exists and that this user may not write is refused, as a direct open
// for writing would refuse it, although the rename would only need the folder's permission.
// Temporaries left by a process that no longer exists (killed in the middle of a save) are removed
// at the next save of the same target; those of a live process are never touched.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

// The system calls a save makes, and those of the small files read and rewritten in place (the
// stop request file), in one place, so that tests can make any of them fail. The defaults call
// the operating system; every one returns what its system call returns and sets errno the same
// way.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int Open(const char* path, int flags, mode_t mode) const;
  virtual ssize_t Read(int fd, void* data, std::size_t size) const;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) const;
  virtual int Stat(int fd, struct stat* info) const;
  virtual int Truncate(int fd, off_t length) const;
  virtual int Sync(int fd) const;
  virtual int Close(int fd) const;
  virtual int Rename(const char* from, const char* to) const;
  virtual int Remove(const char* path) const;
  // Whether this user (the effective ids) may access `path` in `mode` (W_OK...), without
  // following a symbolic link in its place.
  virtual int Access(const char* path, int mode) const;
};

// The operating system's own calls.
const FileOps& SystemFileOps();

// Where writing a file failed, and the system's error number (0 when it gave none).
struct FileFailure {
  enum class Step { kOpen, kWrite, kSync, kClose, kRename };
  Step step = Step::kOpen;
  int error = 0;

  // The reason in words: "No space left on device", "File too large".
  std::string Reason() const;
};

// Every temporary file of `target` starts with this: "TARGET.tmp.", with TARGET's file name cut
// when the whole temporary name would not fit in NAME_MAX.
std::string TemporaryPrefixFor(const std::string& target);

// What marks a temporary file, of any target, as the process `pid`'s: ".tmp.<pid>.", followed
// in the name by the serial of the open.
std::string TemporaryMarkOf(pid_t pid);

// Removes the temporaries of `target` whose process no longer exists, and returns the paths of
// those it removed. Called by every save.
std::vector<std::string> RemoveStaleTemporaries(const std::string& target,
                                                const FileOps& ops = SystemFileOps());

// Content written in pieces (a state file of millions of cells): Open, Write as often as needed,
// Commit. Without a successful Commit the target is untouched and the temporary file is gone.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path, const FileOps& ops = SystemFileOps());
  ~AtomicFile();  // removes the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Removes stale temporaries and creates a fresh one; false when it cannot.
  bool Open();
  // Appends bytes (buffered); false once anything has failed.
  bool Write(std::string_view bytes);
  // Hands the temporary file to a writer that takes a path (an image library saving a
  // picture), which must return true when it wrote the whole file.
  bool WriteThrough(const std::function<bool(const std::string&)>& write);
  // Flushes, syncs and closes the temporary file and renames it over the target.
  bool Commit();

  const std::string& Path() const { return path_; }
  const std::string& TemporaryPath() const { return temp_; }
  // The first failure, once there was one.
  const std::optional<FileFailure>& Failure() const { return failure_; }

 private:
  bool Fail(FileFailure::Step step, int error);
  bool WriteAll(std::string_view bytes);
  bool Flush();
  void Discard();

  std::string path_;
  const FileOps& ops_;
  std::string temp_;
  std::string buffer_;
  int fd_ = -1;
  // Bytes written to the temporary so far, and up to where the disk was asked to take them.
  uint64_t written_ = 0;
  uint64_t handedOn_ = 0;
  bool committed_ = false;
  std::optional<FileFailure> failure_;
};

// Calls `write` with the temporary path; when it returns true, makes the file the target.
// Returns the failure, with the target untouched, when the write or the replacement fails.
std::optional<FileFailure> ReplaceFile(const std::string& target,
                                       const std::function<bool(const std::string&)>& write,
                                       const FileOps& ops = SystemFileOps());

// ReplaceFile with these exact bytes as the new content.
std::optional<FileFailure> ReplaceFileWith(const std::string& target, std::string_view bytes,
                                           const FileOps& ops = SystemFileOps());

// Appends bytes to a file, creating it when missing. It is opened in place (OpenInPlace): never
// waiting, never through a symbolic link, a regular file only. A failed write takes the file back
// to its earlier length, so a record is never left half written.
std::optional<FileFailure> AppendToFile(const std::string& path, std::string_view bytes,
                                        const FileOps& ops = SystemFileOps());

}  // namespace dravik
