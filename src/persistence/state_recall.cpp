/*
 * Turns the text after a state file's cell count back into an iteration count and one flat list of
 * restart values, whose index gives block and cell: with 10 cells, index 23 is block 2, cell 4.
 */
#include "persistence/state_recall.h"

#include "model/text_format.h"
#include "persistence/state_text.h"

namespace dravik {

std::string RestartValueName(const Model& m, int64_t index) {
  const int64_t cells = WholeCells(m);
  return RestartBlockName(m, static_cast<int>(index / cells)) + " of cell " +
         FormatWhole(index % cells + 1);
}

bool ReadStateText(const Model& m, DataReader& reader, int32_t& iterations, const TakeList& take,
                   std::size_t pieceBytes) {
  // Each read overwrites `iterations`, so the value on the third line is the one kept.
  for (int line = 0; line < 3; ++line) {
    if (!reader.Whole("the iteration count", iterations)) return false;
  }
  return reader.Numbers(
      int64_t{RestartBlockCount(m)} * WholeCells(m),
      [&m](int64_t index) { return RestartValueName(m, index); }, take, pieceBytes);
}

}  // namespace dravik
