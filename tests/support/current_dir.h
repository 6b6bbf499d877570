// Makes a directory the process's current directory for one test and restores the previous one
// afterwards, for code that works in the current directory (the stop request file).
#pragma once

#include <filesystem>
#include <string>

namespace dravik::testing {

class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace dravik::testing
