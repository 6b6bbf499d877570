// Reading the state text back (persistence/state_file.h gives its layout): after the cell count,
// the iteration count and the restart blocks, whose values make one list of every block's cells
// in turn, parsed on all threads a batch of text at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/data_reader.h"
#include "io/number_list.h"
#include "model/model.h"

namespace dravik {

// What value `index` of the restart blocks' list is, as a message names it: "the heat content
// of cell 3".
std::string RestartValueName(const Model& m, int64_t index);

// Calls put(block, from, values, n) for the values of the list's numbers first .. first + count
// - 1, cut where a block ends: restart block `block` for the whole-model cells from .. from + n -
// 1.
template <class Put>
void ForEachRestartRun(const Model& m, int64_t first, const double* values, std::size_t count,
                       Put&& put) {
  const int64_t cells = WholeCells(m);
  while (count > 0) {
    const int block = static_cast<int>(first / cells);
    const int32_t from = static_cast<int32_t>(first % cells) + 1;
    const std::size_t n = std::min(count, static_cast<std::size_t>(cells - from + 1));
    put(block, from, values, n);
    first += static_cast<int64_t>(n);
    values += n;
    count -= n;
  }
}

// Reads the rest of a state text after its cell count: the iteration count, then the restart
// blocks' list, whose batches of text go to `take` (DataReader::Numbers), cut into pieces of
// about `pieceBytes`. False, with the reader's problem set, when the text falls short.
bool ReadStateText(const Model& m, DataReader& reader, int32_t& iterations, const TakeList& take,
                   std::size_t pieceBytes = kListPieceBytes);

}  // namespace dravik
