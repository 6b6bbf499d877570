// Preparing an imported model for a run: the first thing "Recalc", "Cont", the batch start and the
// state recall do.
#pragma once

#include "io/atomic_file.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Rebuilds everything the geometry determines from the text kept at the import, in this order:
// the built-in defaults; the run parameters and default-cell definitions of the header lines;
// every cell's copy of the default cell (with a wall on the upper face of the last cell along
// every dimension; VV, WP, WC and WV(0) are not copied) and then its own definitions; Rgas; the
// derived arrays and, in a fresh set-up, the initial state (DeriveCellArrays); and
// MaxIter = IterCount + NT. It also resets the stop request file, empties the run log after an
// import when LogEvery > 0, and ends with RunState = 1.
//
// The set-up is a continuation when RunState = -1 on entry: the staged state, IterCount and the
// display settings then stay as they are. Any other RunState gives a fresh set-up.
//
// Returns true when the run may start. Returns false after one message, with the model left as
// it was, when:
//  - no geometry is loaded ("select an input geometry first");
//  - a whole number in a header or cell definition does not fit its target (the message names
//    the geometry file, the line and the field);
//  - the model cannot be computed: the default cell has a temperature or density of 0 or gives a
//    gas constant of 0; a cell has a size of 0 along some dimension or a temperature of 0; a face
//    is flagged -2 while "TR" is 0 or less; a reaction cell ("WC" 1) lies in a model without
//    species 1; a face with a prescribed velocity belongs to a cell of density 0 (the message
//    names the cell by number and coordinates, and the offending value);
//  - the time step "DT" is not a finite number above 0 (the message names the line and field
//    of the definition that gave it);
//  - IterCount + NT lies beyond the range of iteration numbers;
//  - memory runs out ("There is not enough memory to set up ..."); a continuation keeps its
//    staged state.
// A refused continuation withdraws the continuation request (RunState -1 becomes 1), so that the
// next "Recalc" can start fresh.
//
// The stop request file and the run log are touched only once the set-up is known to succeed;
// when either cannot be written the set-up says so once and the run goes on. With
// SetUpFiles::kLeave neither is touched: a look at the model that starts no run must not reset a
// stop request meant for a run going on in the same directory, nor empty its log.
enum class SetUpFiles { kWrite, kLeave };
bool RunSetup(Model& m, UserPort& port, SetUpFiles files = SetUpFiles::kWrite);

// Creates the run log BaseName_log empty, or empties it, as the set-up does after an import. It
// is opened in place (OpenInPlace): never waiting, never through a symbolic link, a regular file
// only. When it cannot be emptied, tells the user, marks the log unwritable for this run (its
// records are then not told again) and returns; the run goes on. `ops` are the file system's
// calls, replaced by tests.
void EmptyRunLog(Model& m, UserPort& port, const FileOps& ops = SystemFileOps());

}  // namespace dravik
