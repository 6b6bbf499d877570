#include "distributed/part_session.h"

#include <unistd.h>

#include "model/text_format.h"

namespace dravik {
namespace {

// "Process 3 of 4, on node2: ", which tells where a failure that process 0 reports came from:
// another machine may lack the model's files, or its memory.
std::string ProcessName(const Communicator& comm) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return "Process " + FormatWhole(comm.Rank()) + " of " + FormatWhole(comm.Size()) + ", on " +
         host + ": ";
}

}  // namespace

bool PartSession::Agree(bool ok) {
  // Process 0 has told the user its own failure already.
  const std::string mine =
      !ok && !IsFirst() ? ProcessName(comm_) + silent_.LastMessage() : std::string();
  const PartFinding first = FirstFinding(&comm_, ok ? PartFinding{} : PartFinding{'f', mine});
  if (first.kind == 0) return true;
  if (IsFirst() && ok) port_.Message(first.text);
  return false;
}

}  // namespace dravik
