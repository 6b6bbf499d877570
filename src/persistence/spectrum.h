// The spatial spectrum of the velocity field, written to DK_spectrum in the output folder
// (OutputPath).
#pragma once

#include <cstdint>
#include <optional>

#include "display/chart.h"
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

// The file of the command for `points` points, without the question; every part of a model
// shared among processes calls it at once. Part 0 gathers the positions and velocities of every
// cell in cell order, so the sums, and the file, are those of the model held whole. Returns
// whether the file was written, on every part.
bool WriteSpectrum(Model& m, UserPort& port, int32_t points);

// The chart of the file DK_spectrum of the model: the power over the wave number, the points in
// order of their wave numbers. Nothing when the file cannot be read or holds an odd count of
// numbers or a text that is no number.
std::optional<Chart> SpectrumChart(const Model& m);

}  // namespace dravik
