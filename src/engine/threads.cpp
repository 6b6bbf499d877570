/*
 * Forwards thread settings to OpenMP, or ignores them without it.
 */
#include "engine/threads.h"

#include "model/chunks.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace dravik {

void SetEngineThreads(int count) {
#ifdef _OPENMP
  // OpenMP keeps this count per calling thread; other threads' parallel regions are unaffected.
  omp_set_num_threads(count);
#else
  (void)count;
#endif
}

int EngineThreads() {
  return MaxThreads();
}

int AvailableCores() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

}  // namespace dravik
