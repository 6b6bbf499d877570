// The passes of one stage over every cell, split across the machine's cores. This is the one
// place that knows how the engine's cells are cut into chunks (model/chunks.h hands them out to
// the threads); the arithmetic lives in the kernels (sweep_kernels.cpp), built once per vector
// width.
//
// Inside a pass no cell depends on another cell's result of the same pass, so each cell gets
// exactly the bits of a serial loop, whatever the number of threads or the vector width.
#pragma once

#include <cstdint>

#include "engine/sweep_view.h"  // kAdvance, kDerive
#include "model/model.h"

namespace dravik {

// The stage update of slot 5 (kAdvance) and, cell by cell after it, the derived quantities of
// slot WorkSlot (kDerive). Returns whether some cell's density failed the check; the messages
// are the caller's (they follow the cells in order).
bool AdvanceDerivePass(Model& m, int s, float h, int work);

// The rates of stage s into slot s for every cell, radiation left out.
void RatesPass(Model& m, int s);

// The same two passes over the cells [begin, end) alone, for a model shared among processes,
// whose parts work on their cells next to each other's halo slices.
bool AdvanceDeriveCells(Model& m, int s, float h, int work, int32_t begin, int32_t end);
void RatesCells(Model& m, int s, int32_t begin, int32_t end);
// AdvanceDeriveCells(m, s, h, kAdvance | kDerive, begin, end) followed by
// RatesCells(m, s, begin, end), fused: the cells are derived just ahead of the rates that read
// them, so each stays in the cache between the two. The same bits as the two passes; returns
// whether a density failed the check. The cells next to [begin, end) that their rates read must
// have been derived in this stage already.
bool StageCells(Model& m, int s, float h, int32_t begin, int32_t end);

}  // namespace dravik
