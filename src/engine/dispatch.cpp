/*
 * Turns a requested build of the loops into one this processor can run. PathSupported tests the
 * processor's features, and ResolvePath applies the answer with the baseline as fallback.
 */
#include "engine/dispatch.h"

namespace dravik {

bool PathSupported(VectorPath path) {
  switch (path) {
    case VectorPath::kBest:
    case VectorPath::kBaseline:
      return true;
#if defined(__x86_64__) && defined(DRAVIK_WIDE_KERNELS)
    case VectorPath::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case VectorPath::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    // Without the wide kernels compiled in, the answer is no whatever the processor offers.
    case VectorPath::kAvx2:
    case VectorPath::kAvx512:
      return false;
#endif
  }
  return false;
}

VectorPath ResolvePath(VectorPath requested) {
  // The processor does not change while the program runs: its widest build is found once.
  static const VectorPath widest = [] {
    // The first supported entry wins, so the widest must come first; swapped, a processor with
    // both would get AVX2.
    for (const VectorPath wide : {VectorPath::kAvx512, VectorPath::kAvx2}) {
      if (PathSupported(wide)) return wide;
    }
    return VectorPath::kBaseline;
  }();
  if (requested == VectorPath::kBest) return widest;
  // An unsupported kAvx512 request drops straight to the baseline, even where AVX2 would run.
  return PathSupported(requested) ? requested : VectorPath::kBaseline;
}

std::string_view PathName(VectorPath path) {
  switch (path) {
    case VectorPath::kBest:
      return "best";
    case VectorPath::kBaseline:
      return "baseline";
    case VectorPath::kAvx2:
      return "avx2";
    case VectorPath::kAvx512:
      return "avx512";
  }
  return "baseline";
}

}  // namespace dravik
