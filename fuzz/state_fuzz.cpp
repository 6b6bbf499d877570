// Feeds arbitrary bytes to "Recall" as the state file of a small imported model. A bad file must
// only ever produce a message; a file that loads must leave the rate slots empty and the working
// slot equal to the loaded state.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "persistence/state_file.h"

namespace {

bool SlotsAgree(const dravik::Model& m) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
    const auto same = [](float a, float b) { return a == b || (a != a && b != b); };
    if (!same(m.Heat(c, 0), m.Heat(c, 5))) return false;
    for (int s = 1; s <= 4; ++s) {
      if (m.Heat(c, s) != 0) return false;
      for (int d = 1; d <= m.nDim; ++d) {
        if (m.Mom(d, c, s) != 0) return false;
      }
      for (int k = 0; k <= m.nSpec; ++k) {
        if (m.SpMass(c, k, s) != 0) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::Model model = dravik::fuzz::ImportedDuct();
  dravik::fuzz::WriteBytes(dravik::fuzz::ScratchDir() + "/duct_state", data, size);
  dravik::fuzz::QuietPort port;
  if (dravik::RecallState(model, port) && !SlotsAgree(model)) std::abort();
  return 0;
}
