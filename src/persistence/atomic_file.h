// Replacing a file without ever destroying the previous good one: the new content goes to a
// temporary file beside the target, is flushed to the disk, and then takes the target's name in
// one rename. A failure at any point leaves the target as it was and removes the temporary file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace dravik {

// The temporary file written for `target`: in the same directory, so that the rename never
// crosses file systems.
std::string TemporaryPathFor(const std::string& target);

// Calls `write` with the temporary path; when it returns true and the file exists, makes it the
// target. Returns false, with the target untouched, when the write or the rename fails. For
// writers that take a path (an image library saving a picture).
bool ReplaceFile(const std::string& target, const std::function<bool(const std::string&)>& write);

// ReplaceFile with these exact bytes as the new content.
bool ReplaceFileWith(const std::string& target, std::string_view bytes);

// The same replacement for content written in pieces (a state file of millions of cells):
// Open, Write as often as needed, Commit. Without a successful Commit the target is untouched.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file; false when it cannot (Error() says why).
  bool Open();
  // Appends bytes; false once any write has failed.
  bool Write(std::string_view bytes);
  // Flushes, syncs and closes the temporary file and renames it over the target.
  bool Commit();

  const std::string& Path() const { return path_; }
  // What went wrong, in words: "No space left on device" and the like.
  const std::string& Error() const { return error_; }

 private:
  void Fail();

  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool committed_ = false;
  std::string error_;
};

}  // namespace dravik
