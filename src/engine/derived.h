// The derived quantities of every cell, computed from the working state (slot WorkSlot).
#pragma once

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// For every cell: CellMass (a single-precision running sum over the species), RH, CC, TT, the
// face velocities Vel and PP. Held values keep their value and write the matching extensive
// value back into the working state: a fixed composition (WC < 0) resets the species masses, a
// fixed temperature (WT < 0) the heat content, a prescribed face (WV < 0, ramped over RampSteps
// when -2) the momentum; a fixed-pressure cell (WP < 0) keeps PP; a closed face keeps Vel.
//
// A cell whose density is negative or not a number gets the message "Stopped because of negative
// density in point " and its number, in cell order, and sets StopRun = 1 and
// Outcome.negativeDensity; every cell is still computed in full. A part of a shared model derives
// its own cells, then takes its halo slices from its neighbours; the messages name whole-model
// cells, in cell order across the parts.
void UpdateDerived(Model& m, UserPort& port);

// The message for every cell whose density failed the check (negative or not a number), in cell
// order across every part, each setting StopRun = 1 and Outcome.negativeDensity; the passes that
// derive the cells report only whether there is one. Every part calls it at once.
void ReportNegativeDensity(Model& m, UserPort& port);

}  // namespace dravik
