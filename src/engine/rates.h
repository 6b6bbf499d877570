// The time derivatives of everything the engine integrates, for one stage.
#pragma once

#include "model/model.h"

namespace dravik {

// Writes slot s (1..4) of SpMass, Heat and Mom for every cell 1..nCells from the working state
// and the derived quantities of UpdateDerived:
//  - through every face to an existing neighbour: upwind convection of species, heat and
//    momentum from the donor cell (none through a closed face or from a donor at or below
//    RhoMin), the pressure force on the cell's upper faces, conduction and viscous exchange;
//  - drag and gravity on the cell's faces (unless WV(0, c) is set);
//  - in a fixed-mass cell (WP < 0), the exchange that cancels its net mass gain;
//  - in a reaction cell (WC = 1), the conversion of species 1 into species 0 (GP 11..15);
//  - after all cells, radiant exchange along the links when RadOn = 1.
// Every product and sum is formed in the order of the balance and rounded to single precision
// when it is added to its rate; no other element of slot s is written.
void EvalRates(Model& m, int s);

// The radiant exchange along the links, added to the heat rates of slot s in link order (a
// second cell of 0 is the default cell, whose temperature counts but which receives nothing).
// EvalRates ends with it when RadOn = 1.
void AddRadiation(Model& m, int s);

// What AddRadiation does for one link, for a model shared among processes, where the two cells
// of a link may lie with different processes: the heat flow q along link `link` from a cell at
// the temperature ttA to one at ttB, and a heat rate's change by it (the first cell loses q,
// the second gains it).
float RadiantFlow(const Model& m, int32_t link, float ttA, float ttB);
void AddRadiantFlow(float& rate, float q, bool gains);

}  // namespace dravik
