// When a pass of the set-up over the cells of a model is worth sharing out across the cores.
#pragma once

#include <cstdint>

namespace dravik {

// Below this many cells a pass runs on one thread: starting threads would cost more.
inline constexpr int32_t kParallelCells = 8192;

}  // namespace dravik
