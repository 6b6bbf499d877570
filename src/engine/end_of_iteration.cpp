#include "engine/end_of_iteration.h"

namespace dravik {

void EndOfIteration(Model& m, UserPort& port) {
  (void)m;
  port.Yield();
}

}  // namespace dravik
