// Replacing a file without ever destroying the previous good one: the new content goes to a
// temporary file beside the target, which is renamed over the target only once every byte is
// written and on disk. A failure at any point leaves the previous file as it was.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dravik {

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
