// The state file BaseName_state: a text snapshot of a run from which "Cont" can resume.
//
// Layout, every number in the data format and every line ended by CR LF:
//   nCells; IterCount on three lines;
//   restart blocks: Mom(d, c, 0) for d = 1..nDim, Heat(c, 0), SpMass(c, k, 0) for k = 0..nSpec;
//   readable blocks: Vel(d, c) * RH(c) / RH(0) for every d, TT(c) - 273.15 (double), CC(k, c).
// A block holds one value per cell, each followed by a tab; a line end follows the last cell of
// every row along dimension 1, and one more closes the block with an empty line.
#pragma once

#include <ostream>
#include <string>

#include "io/atomic_file.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Writes the whole state text.
void WriteStateText(const Model& m, std::ostream& out);

// BaseName_state in the output folder (OutputPath).
std::string StateFilePath(const Model& m);

// The "Save" command: replaces the state file through a temporary file, so a failed write leaves
// the previous file as it was. A failure names the file and the reason (the open error of
// OpenErrorLines when it cannot be created or may not be written) and is kept in m.Notices and
// m.Outcome.saveFailed; from the end-of-iteration actions each file is told once per run. Returns
// whether the file was written. `ops` are the file system's calls, replaced by tests. Of a shared
// model, part 0 writes the file with the values every part sends it; every part calls it at once
// and gets the same answer.
bool SaveState(Model& m, UserPort& port, const FileOps& ops = SystemFileOps());

}  // namespace dravik
