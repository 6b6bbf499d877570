// The number the display draws and writes for one cell: a state variable, a velocity component
// or speed, a density-weighted velocity, the conductive temperature step to the neighbours, a
// cell size, a volume factor or a grid coordinate.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/model.h"

namespace dravik {

// Quantity codes 1..11, as the quantity list of the display settings numbers them.
enum QuantityCode : int16_t {
  kTemperature = 1,
  kVelocity = 2,
  kStdVelocity = 3,
  kPressure = 4,
  kDensity = 5,
  kConcentration = 6,
  kConductiveStep = 7,   // listed as "X"
  kCellSize = 8,         // "dx"
  kVolumeFactor = 9,     // "dh"
  kGridCoordinate = 10,  // "at"
  kVectorPlot = 11,
};

inline constexpr int kQuantityCount = 11;

// The list text of quantity `code` ("Temperature" .. "VectorPlot"); empty outside 1..11.
std::string_view QuantityName(int code);

// The value of quantity `quantity` (1..10) for cell n (1..nCells), in single precision.
//
//   1 temperature in degrees Celsius, 2 velocity component DispComponent (0 = speed),
//   3 the same times RH(n) / RH(0), 4 pressure, 5 density, 6 mass fraction of species
//   DispComponent, 7 conductive step (TT(n) - TT(upper neighbour)) * LA(n) / 1000 along
//   DispComponent, or the root of the sum of its squares over every dimension when DispComponent
//   is 0 or less, 8 cell size along DispComponent, 9 volume factor, 10 0-based coordinate along
//   DispComponent.
//
// Quantities 2, 3, 6, 7, 8 and 10 first clamp DispComponent into their range and store the
// clamped value back into the model (7 leaves a value of 0 or less alone). Sums of squares are
// accumulated in single precision; everything else is evaluated in double and rounded once.
// Needs Stride. A code outside 1..10 or a cell outside 1..nCells gives 0 and changes nothing.
float QuantityValue(Model& m, int quantity, int32_t n);

}  // namespace dravik
