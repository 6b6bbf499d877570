// Replacing a file without ever destroying the previous good one: the new content goes to a
// temporary file beside the target, is flushed to the disk, and then takes the target's name in
// one rename. A failure at any point leaves the target as it was and removes the temporary file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dravik {

// The temporary file that ReplaceFile writes for `target`: in the same directory, so that the
// rename never crosses file systems.
std::string TemporaryPathFor(const std::string& target);

// Calls `write` with the temporary path; when it returns true and the file exists, makes it the
// target. Returns false, with the target untouched, when the write or the rename fails.
bool ReplaceFile(const std::string& target, const std::function<bool(const std::string&)>& write);

// ReplaceFile with these exact bytes as the new content.
bool ReplaceFileWith(const std::string& target, std::string_view bytes);

}  // namespace dravik
