#include "distributed/part_session.h"

namespace dravik {

bool PartSession::Agree(bool ok) {
  // Process 0 has told the user its own failure already.
  const std::string mine = !ok && !IsFirst() ? silent_.LastMessage() : std::string();
  const PartFinding first = FirstFinding(&comm_, ok ? PartFinding{} : PartFinding{'f', mine});
  if (first.kind == 0) return true;
  if (IsFirst() && ok) port_.Message(first.text);
  return false;
}

}  // namespace dravik
