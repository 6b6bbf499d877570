// Feeds arbitrary bytes to "Recall" as the state file of a small imported model. A bad file must
// only ever produce a message and leave the model freshly set up; a file that loads must leave
// the rate slots empty; either way the working slot equals the state.
#include <cstdint>
#include <cstdlib>

#include "engine/simulation.h"
#include "fuzz_support.h"
#include "persistence/state_file.h"

namespace {

bool Same(float a, float b) {
  return a == b || (a != a && b != b);
}

// Slot 0 (the state) and slot 5 (the working state) agree, after a recall or a refused one.
bool WorkingSlotAgrees(const dravik::Model& m) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
    if (!Same(m.Heat(c, 0), m.Heat(c, 5))) return false;
    for (int d = 1; d <= m.nDim; ++d) {
      if (!Same(m.Mom(d, c, 0), m.Mom(d, c, 5))) return false;
    }
    for (int k = 0; k <= m.nSpec; ++k) {
      if (!Same(m.SpMass(c, k, 0), m.SpMass(c, k, 5))) return false;
    }
  }
  return true;
}

// After a recall the rate slots 1 to 4 are empty.
bool RateSlotsEmpty(const dravik::Model& m) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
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
  const bool recalled = dravik::RecallState(model, port);
  if (!WorkingSlotAgrees(model)) std::abort();
  if (recalled && !RateSlotsEmpty(model)) std::abort();
  if (!recalled && model.IterCount != 0) std::abort();  // a refused file starts afresh
  return 0;
}
