// Byte-for-byte comparison of two files that, on a difference, says where the first one lies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace dravik::testing {

inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of the line that holds byte `at`, without its line end.
inline std::string LineAround(const std::string& text, std::size_t at) {
  const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
  std::size_t end = text.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text.size();
  return text.substr(start, std::min<std::size_t>(end - start, 200));
}

// Success when `actual` holds exactly the bytes of `expected`; otherwise the first differing
// byte offset, its line number (from 1) and that line in both texts.
inline ::testing::AssertionResult SameText(const std::string& want, const std::string& got) {
  if (want == got) return ::testing::AssertionSuccess();
  const auto [w, g] = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
  const auto at = static_cast<std::size_t>(w - want.begin());
  const auto line = 1 + std::count(want.begin(), w, '\n');
  return ::testing::AssertionFailure()
         << "first difference at byte " << at << " (line " << line << "; sizes " << want.size()
         << " and " << got.size() << ")\n  expected: " << LineAround(want, at)
         << "\n  actual:   " << LineAround(got, at);
}

// The same for two files.
inline ::testing::AssertionResult SameBytes(const std::filesystem::path& expected,
                                            const std::filesystem::path& actual) {
  return SameText(FileBytes(expected), FileBytes(actual))
         << "\n  files: " << expected.string() << " and " << actual.string();
}

}  // namespace dravik::testing
