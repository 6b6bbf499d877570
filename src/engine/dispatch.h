// Which build of the engine's inner loops runs: the baseline of every x86-64 processor, or one
// for the wider vector units (AVX2, AVX-512) where the processor has them. Every build does the
// same IEEE operations in the same order, so the choice changes the speed, never a bit.
#pragma once

#include <string_view>

#include "model/model.h"

namespace dravik {

// Whether this processor (and its operating system) runs the given build.
bool PathSupported(VectorPath path);

// The build that a request resolves to: kBest becomes the widest supported one; a build the
// processor cannot run falls back to the baseline.
VectorPath ResolvePath(VectorPath requested);

// "baseline", "avx2", "avx512" (and "best").
std::string_view PathName(VectorPath path);

}  // namespace dravik
