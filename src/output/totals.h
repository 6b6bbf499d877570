// Totals of the whole model over a run, one row per display refresh and one at the end, in
// DirPath/BaseName_totals.csv (a series file, series_file.h), for a first look at whether a run
// conserves what it should.
//
// The sums are taken over the state the display shows at the end of an iteration: the working
// state of the last stage (slot WorkSlot) and the quantities derived from it (CellMass, RH, TT,
// PP, Vel). Every sum is a double-precision sum over the cells in cell order, so the file is the
// same bit for bit on any number of threads and processes: the parts of a shared model take the
// running sums on from the part before, in part order, which is cell order.
//
// The columns with their units, for a model of two dimensions and species 0 and 1:
//   iteration, time [s]
//   mass [kg]              the gas mass, sum of CellMass
//   species 0 mass [kg] .. sum of the mass of each species, SpMass(k)
//   heat [J]               the heat content, sum of Heat
//   kinetic energy [J]     sum over the cells and dimensions of 1/2 CellMass Vel(k)^2, Vel(k)
//                          being the velocity of the cell's upper face along k (its face
//                          momentum over the cell mass)
//   max speed [m/s]        the largest length of a cell's velocity vector (Vel(1), .., Vel(nDim))
//   min density [kg/m3]    the smallest RH (the first in cell order), then its cell's 0-based
//   min density x1 ..      coordinates, one column per dimension
//   mean pressure [Pa]     sum of PP Vol over the sum of Vol
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/chart.h"
#include "model/model.h"
#include "output/series_file.h"

namespace dravik {

struct Totals {
  double mass = 0;
  std::vector<double> species;  // 0..nSpec
  double heat = 0;
  double kinetic = 0;
  double maxSpeed = 0;
  double minDensity = 0;
  std::vector<int32_t> minDensityAt;  // 0-based coordinates, one per dimension
  double meanPressure = 0;
};

// The totals of the whole model that m is or is a part of, on part 0 (the other parts get
// their share of the running sums only); every part calls it at once.
Totals CollectTotals(const Model& m);

// DirPath/BaseName_totals.csv
std::string TotalsFilePath(const Model& m);

// The header row and the row of m's current iteration, without their line ends.
std::string TotalsHeader(const Model& m);
std::string TotalsRowOf(const Model& m, const Totals& totals);

// The charts of a totals file's table, with the time on the horizontal axis: "mass" (the gas
// mass and one line per species), "heat", "kinetic", "speed", "density" and "pressure", the word
// that names its file.
std::vector<NamedChart> TotalsCharts(const SeriesTable& table, const std::string& title);

// DirPath/BaseName_totals_WORD.png
std::string TotalsChartPath(const Model& m, const std::string& word);

}  // namespace dravik
