// The steps of the run set-up (run_setup.cpp) that have files of their own: the header lines
// (setup_header.cpp) and the cells (setup_cells.cpp). Internal to the set-up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/cell_codes.h"
#include "input/cell_texts.h"
#include "model/chunks.h"
#include "model/model.h"

namespace dravik::setup {

// How every refusal ends: the geometry is fixed at the import, so only a corrected file helps.
inline constexpr std::string_view kNotStarted =
    " No run was started; correct the geometry file and import it again.";

std::string GeometryPath(const Model& m);
// The refusal of a whole number in field `field` of line `line` that does not fit its target.
std::string RangeMessage(const Model& m, int32_t line, int32_t field, const CodeRangeError& e);
std::string MemoryRefusal(const Model& m);

// --- Header lines (setup_header.cpp) --------------------------------------------------------

// Reads every definition of every field of the header lines of m into the staging model `stage`,
// line by line, field by field, definition by definition, then m.HeaderOverrides, so that a
// later value wins; `nt` gets "NT". The refusal, when a number does not fit or the time step is
// not a finite number above 0.
std::optional<std::string> ReadHeader(const Model& m, Model& stage, bool fresh, int32_t& nt);

// Rgas = PP(0) / (TT(0) x RH(0)) of the staging model; the refusal where it would divide by zero
// or come out 0 (every cell's density is divided by it).
std::optional<std::string> ComputeGasConstant(Model& stage);

// --- The cells (setup_cells.cpp) ------------------------------------------------------------

// How the cells split across the cores: chunks of cells, a few for each thread, each with its
// own reader of the cell texts. Within a chunk the cells are taken in order, so a reader meets
// its texts in the same order in every pass over the cells.
struct CellChunks {
  explicit CellChunks(const Model& m);

  Chunks cells;
  std::vector<std::unique_ptr<CellTextReader>> readers;  // one per chunk
};

// Goes through the cells as the set-up will build them from the staging model, without writing
// the model, and returns the message of the first refusal in cell order. Without `slices` the
// check assumes that no text reaches other cells, and `reaches` is set when such a text comes
// before any refusal: the check must then be made again with the slices of CollectSlices.
std::optional<std::string> CheckCells(const Model& m, const Model& stage, CellChunks& chunks,
                                      const SliceIndex* slices, bool& reaches);

// The definitions that reach other cells, in cell order; across the parts of a shared model,
// every part's. Nothing when a part ran out of memory.
std::optional<SliceIndex> CollectSlices(const Model& m, CellChunks& chunks);

// Every cell gets the default cell's properties, Vel = 0 and a wall on the upper face of the
// last cell along every dimension.
void CopyDefaultCell(Model& m, const CellChunks& chunks);

// The cells' own definitions, with the sizes and volume factors `slices` gives them.
void ApplyCellTexts(Model& m, CellChunks& chunks, const SliceIndex* slices);

}  // namespace dravik::setup
