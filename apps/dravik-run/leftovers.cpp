#include "leftovers.h"

#include <dirent.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"
#include "model/text_format.h"

namespace dravik::run {

void RemoveDeadRunsTemporaries(const Model& m, UserPort& port) {
  // Every temporary is named TARGET.tmp.<pid>.<serial>; the targets are found from the names,
  // and the rule of which of their temporaries are dead is the one every save applies.
  const std::string infix = TemporaryPrefixFor("");
  std::set<std::string> targets;
  const std::string& folder = OutputFolder(m);
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    const std::size_t at = name.rfind(infix);
    if (at == std::string_view::npos || !name.starts_with(m.BaseName)) continue;
    targets.insert(std::string(name.substr(0, at)));
  }
  closedir(listing);

  std::string removed;
  for (const std::string& target : targets) {
    for (const std::string& path : RemoveStaleTemporaries(JoinPath(folder, target))) {
      removed += (removed.empty() ? "" : ", ") + path;
    }
  }
  if (!removed.empty()) {
    port.Message("removed the temporary files of a run that ended in the middle of a save: " +
                 removed);
  }
}

}  // namespace dravik::run
