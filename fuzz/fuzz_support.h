// What the fuzz targets share: a port that tells nobody anything, a scratch folder for the files
// a target writes, and a small model imported once.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "input/geometry_reader.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik::fuzz {

class QuietPort : public UserPort {
 public:
  void Message(std::string_view) override {}
  std::string Ask(std::string_view, std::string_view answer) override {
    return std::string(answer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
};

// A folder of this process's own under /tmp, removed when the process ends normally.
inline const std::string& ScratchDir() {
  // Never destroyed, so that the clean-up at exit can still use it.
  static const std::string* const dir = [] {
    char pattern[] = "/tmp/dravik-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return new std::string(pattern);
  }();
  return *dir;
}

// Replaces the file at `path` by the bytes given.
inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  if (std::fclose(out) != 0) std::abort();
}

// Two dimensions of 3 x 2 cells with two species, imported from the scratch folder as
// "duct.gmt", so that its state and view factor files are "duct_state" and "duct_rad" there.
inline const Model& ImportedDuct() {
  static const Model model = [] {
    const std::string text =
        "NS1:DT0.00001\tTT293\t\r\n"
        "L\t\t\r\n"
        "PP102000\tTT350\t\r\n"
        "\t\tCC1;1\r\n"
        "L\t\t\r\n";
    WriteBytes(ScratchDir() + "/duct.gmt", reinterpret_cast<const uint8_t*>(text.data()),
               text.size());
    Model m;
    m.BatchMode = 1;
    QuietPort port;
    if (!ReadGeometry(m, port, ScratchDir(), "duct.gmt")) std::abort();
    return m;
  }();
  return model;
}

}  // namespace dravik::fuzz
