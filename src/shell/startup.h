// How the desktop program learns at start-up whether it runs unattended: from its own name.
#pragma once

#include <string_view>

namespace dravik {

// True when the executable's file name, without its extension, ends with "_" ("dravik_",
// "dravik_.exe"): such a program imports the first geometry file of its directory and runs it at
// once. `fileName` is the name without any directory.
constexpr bool IsBatchProgramName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  return !stem.empty() && stem.back() == '_';
}

}  // namespace dravik
