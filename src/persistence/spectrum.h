// The spatial spectrum of the velocity field, written to DK_spectrum in the model directory.
#pragma once

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// The "Spectrum" command. Asks "How many frequency points?" (default 100) and writes M + 1 lines
// "S tab P": for each of M + 1 random wave vectors whose mode numbers fit the grid, its wave
// number S and the power P = sum over d of A_d^2 + B_d^2 of the cosine and sine sums of velocity
// component d over the cells. A dimension of a single cell contributes a wave component of 0.
// Ends with a beep and "Spectrum Done!". An empty, cancelled, non-numeric or negative answer
// does nothing; without a geometry: "select an input geometry first"; an output file that cannot
// be created: "An error occured opening the file". Returns whether the file was written.
bool ComputeSpectrum(Model& m, UserPort& port);

}  // namespace dravik
