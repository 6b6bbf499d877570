#include "io/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "io/in_place_file.h"

namespace dravik {
namespace {

// Pieces smaller than this are gathered before they go to the disk.
constexpr std::size_t kBuffer = 1 << 16;

// What follows the target's name in the name of each of its temporaries.
constexpr std::string_view kTemporaryInfix = ".tmp.";

// How many names a save tries before it gives up (each one taken by a live file).
constexpr int kNameTries = 100;

// The longest ".tmp.<pid>.<serial>": a pid of up to 10 digits, a serial below kNameTries.
constexpr std::size_t kLongestMark = kTemporaryInfix.size() + 10 + 1 + 2;
static_assert(kNameTries <= 100);

// Room for the file name of the target in the name of a temporary.
constexpr std::size_t kNameRoom = NAME_MAX - kLongestMark;

// "~" and 8 hexadecimal digits of a hash of the whole name, which end a cut file name.
constexpr std::size_t kHashTail = 9;

// FNV-1a: the same value for a name in every process and every build.
uint32_t NameHash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char ch : name) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 16777619u;
  }
  return hash;
}

// The target's file name as it stands in its temporaries' names: whole when the longest of them
// fits in NAME_MAX; else cut (never inside a UTF-8 character) and ended by the hash of the
// whole name, so that two long names with one beginning still have temporaries of their own.
std::string TemporaryStem(std::string_view name) {
  if (name.size() <= kNameRoom) return std::string(name);
  std::size_t cut = kNameRoom - kHashTail;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  char hex[8];
  const uint32_t hash = NameHash(name);
  for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[(hash >> (28 - 4 * i)) & 0xF];
  return std::string(name.substr(0, cut)) + "~" + std::string(hex, sizeof hex);
}

using Step = FileFailure::Step;

// Writes every byte; 0, or the error number of the write that failed.
int WriteFully(const FileOps& ops, int fd, std::string_view bytes) {
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ops.Write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The rename is durable once the directory entry is; the new content is in place either way, so
// a failure here is no failure of the save.
void SyncDirectoryOf(const std::string& target) {
  const std::filesystem::path dir = std::filesystem::path(target).parent_path();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The process id of a temporary's name after its prefix ("<pid>.<serial>"), or 0 when the name
// is not of that form.
pid_t OwnerOf(std::string_view rest) {
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return 0;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
  if (ec != std::errc() || end != rest.data() + dot || pid <= 0) return 0;
  for (char ch : rest.substr(dot + 1)) {
    if (ch < '0' || ch > '9') return 0;
  }
  return pid;
}

}  // namespace

int FileOps::Open(const char* path, int flags, mode_t mode) const {
  return ::open(path, flags, mode);
}
ssize_t FileOps::Read(int fd, void* data, std::size_t size) const {
  return ::read(fd, data, size);
}
ssize_t FileOps::Write(int fd, const void* data, std::size_t size) const {
  return ::write(fd, data, size);
}
int FileOps::Stat(int fd, struct stat* info) const {
  return ::fstat(fd, info);
}
int FileOps::Truncate(int fd, off_t length) const {
  return ::ftruncate(fd, length);
}
int FileOps::Sync(int fd) const {
  return ::fsync(fd);
}
int FileOps::Close(int fd) const {
  return ::close(fd);
}
int FileOps::Rename(const char* from, const char* to) const {
  return ::rename(from, to);
}
int FileOps::Remove(const char* path) const {
  return ::unlink(path);
}
int FileOps::Access(const char* path, int mode) const {
  return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
}

const FileOps& SystemFileOps() {
  static const FileOps system;
  return system;
}

std::string FileFailure::Reason() const {
  return error != 0 ? std::string(std::strerror(error)) : std::string("reason unknown");
}

std::string TemporaryPrefixFor(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, start) + TemporaryStem(std::string_view(target).substr(start)) +
         std::string(kTemporaryInfix);
}

std::string TemporaryMarkOf(pid_t pid) {
  return std::string(kTemporaryInfix) + std::to_string(pid) + ".";
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& target, const FileOps& ops) {
  const std::filesystem::path path(target);
  const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
  const std::string prefix = TemporaryPrefixFor(path.filename().string());
  const pid_t self = ::getpid();
  // readdir rather than a directory iterator: a save runs this over every name of a directory
  // that may hold thousands of pictures.
  DIR* listing = ::opendir(dir.c_str());
  std::vector<std::string> stale;
  if (listing == nullptr) return stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t owner = OwnerOf(name.substr(prefix.size()));
    // Only a process that certainly no longer exists gives up its file; one that exists but
    // belongs to another user (EPERM) keeps it.
    if (owner == 0 || owner == self) continue;
    if (::kill(owner, 0) != 0 && errno == ESRCH) stale.emplace_back(dir + "/" + std::string(name));
  }
  ::closedir(listing);
  std::vector<std::string> removed;
  for (std::string& file : stale) {
    if (ops.Remove(file.c_str()) == 0) removed.push_back(std::move(file));
  }
  return removed;
}

AtomicFile::AtomicFile(std::string path, const FileOps& ops) : path_(std::move(path)), ops_(ops) {}

AtomicFile::~AtomicFile() {
  Discard();
}

bool AtomicFile::Fail(Step step, int error) {
  if (!failure_) failure_ = FileFailure{step, error};
  Discard();
  return false;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) ops_.Close(fd_);
  fd_ = -1;
  if (!committed_ && !temp_.empty()) ops_.Remove(temp_.c_str());
  temp_.clear();
}

bool AtomicFile::Open() {
  if (failure_ || fd_ >= 0 || committed_) return false;
  // The rename would replace a write-protected file, which needs only the folder's permission;
  // refused here as opening the file itself for writing would be. A link in the target's place
  // is replaced, never followed, so only the link's own permission counts.
  if (ops_.Access(path_.c_str(), W_OK) != 0 && errno != ENOENT) return Fail(Step::kOpen, errno);
  RemoveStaleTemporaries(path_, ops_);
  // TemporaryPrefixFor ends in the infix with which the process's mark begins.
  const std::string stem =
      TemporaryPrefixFor(path_) + TemporaryMarkOf(::getpid()).substr(kTemporaryInfix.size());
  // O_EXCL: the name is this save's alone, and a link planted under it is never followed.
  for (int serial = 0; serial < kNameTries; ++serial) {
    const std::string name = stem + std::to_string(serial);
    const int fd = ops_.Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) return Fail(Step::kOpen, errno);
  }
  return Fail(Step::kOpen, EEXIST);
}

bool AtomicFile::WriteAll(std::string_view bytes) {
  const int error = WriteFully(ops_, fd_, bytes);
  if (error != 0) return Fail(Step::kWrite, error);
  written_ += bytes.size();
#ifdef __linux__
  // A large file is handed to the disk as it grows rather than all at the sync, so that the
  // disk writes while the rest is still being made. Only a start of the writing: the sync in
  // Commit still waits for every byte and reports any failure.
  constexpr uint64_t kHandOn = uint64_t{32} << 20;
  if (written_ - handedOn_ >= kHandOn) {
    ::sync_file_range(fd_, static_cast<off64_t>(handedOn_),
                      static_cast<off64_t>(written_ - handedOn_), SYNC_FILE_RANGE_WRITE);
    handedOn_ = written_;
  }
#endif
  return true;
}

bool AtomicFile::Flush() {
  if (buffer_.empty()) return true;
  const bool written = WriteAll(buffer_);
  buffer_.clear();
  return written;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (failure_ || fd_ < 0) return false;
  if (buffer_.size() + bytes.size() <= kBuffer) {
    buffer_ += bytes;
    return true;
  }
  if (!Flush()) return false;
  if (bytes.size() >= kBuffer) return WriteAll(bytes);
  buffer_ = bytes;
  return true;
}

bool AtomicFile::WriteThrough(const std::function<bool(const std::string&)>& write) {
  if (failure_ || fd_ < 0 || !Flush()) return false;
  const int fd = fd_;
  fd_ = -1;
  if (ops_.Close(fd) != 0 && errno != EINTR) return Fail(Step::kClose, errno);
  errno = 0;
  if (!write(temp_)) return Fail(Step::kWrite, errno);
  // Opened again for the sync; a writer that left nothing has failed whatever it said.
  fd_ = ops_.Open(temp_.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd_ < 0) return Fail(Step::kOpen, errno);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
    return Fail(Step::kWrite, 0);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (failure_ || fd_ < 0 || !Flush()) return false;
  if (ops_.Sync(fd_) != 0) return Fail(Step::kSync, errno);
  const int fd = fd_;
  fd_ = -1;  // released by close whatever it returns
  if (ops_.Close(fd) != 0 && errno != EINTR) return Fail(Step::kClose, errno);
  if (ops_.Rename(temp_.c_str(), path_.c_str()) != 0) return Fail(Step::kRename, errno);
  committed_ = true;
  temp_.clear();
  SyncDirectoryOf(path_);
  return true;
}

std::optional<FileFailure> ReplaceFile(const std::string& target,
                                       const std::function<bool(const std::string&)>& write,
                                       const FileOps& ops) {
  AtomicFile file(target, ops);
  if (file.Open() && file.WriteThrough(write) && file.Commit()) return std::nullopt;
  return file.Failure();
}

std::optional<FileFailure> ReplaceFileWith(const std::string& target, std::string_view bytes,
                                           const FileOps& ops) {
  AtomicFile file(target, ops);
  if (file.Open() && file.Write(bytes) && file.Commit()) return std::nullopt;
  return file.Failure();
}

std::optional<FileFailure> AppendToFile(const std::string& path, std::string_view bytes,
                                        const FileOps& ops) {
  const InPlaceFile opened = OpenInPlace(path, O_WRONLY | O_APPEND | O_CREAT, ops);
  if (opened.refusal) return FileFailure{Step::kOpen, opened.refusal->error};
  const int fd = opened.fd;
  if (const int error = WriteFully(ops, fd, bytes); error != 0) {
    // The size the open found: nothing else writes to the run log meanwhile.
    if (ops.Truncate(fd, opened.size) != 0) {
      // The partial record stays; the failure is reported all the same.
    }
    ops.Close(fd);
    return FileFailure{Step::kWrite, error};
  }
  if (ops.Close(fd) != 0 && errno != EINTR) return FileFailure{Step::kClose, errno};
  return std::nullopt;
}

}  // namespace dravik
