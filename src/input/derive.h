// The last stage of a run set-up: from the properties every cell holds (the defaults plus its own
// definitions) to what the engine works with.
#pragma once

#include "model/model.h"

namespace dravik {

// Three passes over the cells 1..nCells, each one finished before the next begins:
//
// 1. Volumes, composition and, in a fresh set-up (RunState != -1), the initial state.
//    Vol = HH x DD(1) x ... x DD(nDim), rounded to single precision after every multiplication;
//    CC(0) = 1 - (CC(1) + ... + CC(nSpec)). A fresh set-up also sets IterCount = 0, RH from the
//    gas law with Rgas, CellMass = Vol x RH, slot 0 of SpMass, Heat and Mom with the face
//    velocities Vel (VV, scaled to the default density on faces flagged -1 and -2, and over
//    1 / RampSteps on faces flagged -2), the same values in slot 5 and zeros in slots 1..4.
//    These see the face flags as the cell texts left them.
// 2. Face flags: a non-zero WV(0, c) is copied to every dimension; then every flag 2 becomes 1
//    and also closes the lower neighbour's face toward the cell.
// 3. Face and drag coefficients: RR x Vol, Pos (the lower face's position along k), InvDx,
//    FaceA = Vol / DD, CondK = LA x Vol / DD^2 and ViscK = ET x Vol / DD^2.
//
// Every value is evaluated in double precision and rounded to single precision once, when it is
// stored. A continuation leaves the staged arrays, CellMass and IterCount bit for bit as they are.
// The set-up refuses beforehand every model that would divide by zero here (a cell size or
// temperature of 0, a default cell giving a gas constant of 0, a ramp over 0 iterations, a
// prescribed velocity in a cell of density 0).
void DeriveCellArrays(Model& m);

}  // namespace dravik
