// Importing a geometry file (the "import geometry" command).
//
// A geometry file is the tab-separated export of a spreadsheet range: header lines, then layers
// of rows closed by lines whose first field starts with "L". The reader keeps every field as
// text, derives the number of dimensions and the cells along each, reports the structure and
// sizes the model. It does not interpret cell texts or header parameters; the run set-up reads
// them from the kept text at every start of a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Reads `dirPath`/`geomFile` into the model. On success the model holds the new structure with
// every array sized and zeroed, RunState = 2, and (outside batch mode) the user has seen the
// structure summary. The status text shows the line count while reading, then
// " rows: n" CR LF " columns: m".
//
// Every failure shows one message and returns false with the model as it was before: no file
// selected, a file that cannot be opened or read, an empty file, exactly one "L" line, a last
// line that is not an "L" line, layers of one line or less, a level number that fits neither
// dimension being scanned, a number after "NS" or "L" beyond 16 bits, a negative species count,
// no cells, more cells than can be numbered, more memory than the computer has, or memory
// running out while the file is read ("There is not enough memory to import ..."). Only when
// memory runs out while the arrays are being sized is the model left empty (nDim = 0).
//
// The file is read whole into the kept text; its structure is learnt from that text, and the
// memory the model needs is checked, before the field offsets and the arrays are made. An import
// needs about the file's size plus a few bytes per line and the model's arrays.
bool ReadGeometry(Model& m, UserPort& port, std::string_view dirPath, std::string_view geomFile);

// Reads part `index` of `count` of the geometry file for one of several processes that share the
// model (model/part.h): the whole structure is learnt, but only the header lines and the lines
// of the slices the part holds are kept, and the model is sized for those slices alone. Refuses
// like ReadGeometry, and also a model with fewer slices along its slowest dimension than there
// are parts. Every part reads the same file and so comes to the same verdict.
bool ReadGeometryPart(Model& m, UserPort& port, std::string_view dirPath, std::string_view geomFile,
                      const Peers& peers, int32_t index, int32_t count);

// The structure summary: "You have defined the cell structure: " CR LF, then
// "D=k : n Cells" CR LF for every dimension; shown only outside batch mode.
void ShowStructure(const Model& m, UserPort& port);

// Line and field of the geometry file that hold the cell text of cell c (1..nCells; of a part
// of the model, its local number).
struct GridPlace {
  int32_t line = 0;
  int32_t field = 0;
};
GridPlace CellGridPlace(const Model& m, int32_t c);

}  // namespace dravik
