// The run commands: the time loop of four-stage Runge-Kutta iterations of length DT until the run
// is told to stop, and the recall of a saved state. A model shared among processes runs the same
// commands on every part at once (model/peers.h); a model held whole is the group of one.
#pragma once

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Advances slot 5 for stage s of an iteration. Stage 1 completes the previous step,
// y5 = (2 y2 + y1 + 2 y3 + y4) DT / 6 + y0, for every free value, then makes y0 = y5 for every
// value; stages 2..4 predict y5 = h y[s-1] + y0 for every free value. A value is free only when
// its flag (WP for the species masses, WT for the heat, WV for a face momentum) is exactly 0.
void AdvanceStage(Model& m, int s, float h);

// The "Recalc" command: sets the run up (fresh, or a continuation when RunState = -1), then
// runs iterations until StopRun = 1: the iteration limit MaxIter (none when negative), a negative
// density, or a command or stop request handled at one of the loop's yields. Each stage yields
// to the user interface first; each iteration ends with the end-of-iteration actions. Returns
// false when no run started: no geometry ("No geometry" after the set-up's own message), or a
// set-up that refused the model.
bool RunSimulation(Model& m, UserPort& port);

// The run set-up (RunSetup) of every part, agreed among them ("No geometry" after the set-up's
// own message without a geometry); then the positions along the slowest dimension, which add up
// across the parts, and the halo slices of every array. Returns whether the run may start.
bool SetUpEveryPart(Model& m, UserPort& port);

// Continues the current staged state: "load an input geometry first" without a geometry.
bool ContinueRun(Model& m, UserPort& port);

// The "Cont" command: right after an import it starts fresh, otherwise it continues.
bool ContCommand(Model& m, UserPort& port);

// The "Recall" command: a fresh run set-up, then slots 0 and 5 of the staged arrays and
// IterCount from the state file, slots 1..4 zeroed, and the derived quantities recomputed. A file
// with another cell count gives "incorrect number of cells in saved state", an empty one says
// that it is empty; a file that ends early or holds something other than a number is refused with a
// message naming the value expected. Either refusal leaves the model as the fresh set-up made it
// (IterCount 0). Part 0 reads the file and hands every other part its cells. Returns whether the
// state was loaded.
bool RecallState(Model& m, UserPort& port);

}  // namespace dravik
