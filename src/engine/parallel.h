// Loops over the cells of a model that split across the machine's cores. Every pass the engine
// makes is free of dependencies between cells inside the pass, so each cell gets exactly the
// floating-point result of a serial loop, whatever the number of threads.
#pragma once

#include <cstdint>

namespace dravik {

// Below this many cells a pass runs on one thread: starting threads would cost more. Above it
// the cells go out in runs of 2048 to whichever thread is free, so that a core slowed by other
// work on a shared machine does not hold the others back at the end of the pass.
inline constexpr int32_t kParallelCells = 8192;

// Calls fn(c) for c = 1..nCells.
template <class Fn>
void ForEachCell(int32_t nCells, Fn&& fn) {
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 2048) if (nCells >= kParallelCells)
#endif
  for (int32_t c = 1; c <= nCells; ++c) fn(c);
}

// Calls fn(c) for c = 1..nCells and returns whether any call returned true.
template <class Fn>
bool AnyCell(int32_t nCells, Fn&& fn) {
  bool any = false;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 2048) reduction(|| : any) if (nCells >= kParallelCells)
#endif
  for (int32_t c = 1; c <= nCells; ++c) {
    if (fn(c)) any = true;
  }
  return any;
}

}  // namespace dravik
