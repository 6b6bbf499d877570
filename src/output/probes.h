// Probe series: the temperature, pressure, density and velocity of chosen cells over a run, one
// row per display refresh, in BaseName_probes.csv for spreadsheets and plotting scripts.
//
// The file is comma-separated with CR LF line ends. Its first row names the columns with their
// units: "iteration", "time [s]", then per probe "T(3 7) [C]", "P(3 7) [Pa]", "rho(3 7) [kg/m3]"
// and "u1(3 7) [m/s]" .. one velocity per dimension (the cell's upper-face velocities Vel), the
// probe named by its 0-based cell coordinates. Numbers are the shortest text that reads back to
// the same value, with a period whatever the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/chart.h"
#include "model/grid_shape.h"
#include "model/model.h"
#include "model/user_port.h"
#include "output/series_file.h"

namespace dravik {

// 0-based cell coordinates, one per dimension.
using ProbePoint = std::vector<int32_t>;

// Reads "X1,X2,..." (whole numbers separated by commas); nothing when the text is not such a
// list.
std::optional<ProbePoint> ParseProbePoint(std::string_view text);

// Why the probe cannot be used in this structure (the wrong number of coordinates, a coordinate
// outside its dimension), or empty when it lies inside.
std::string ProbeProblem(const GridShape& shape, const ProbePoint& probe);
std::string ProbeProblem(const Model& m, const ProbePoint& probe);

// Cell number of a probe that lies inside the structure; reads the sizes only, not the strides.
int32_t ProbeCellNumber(const GridShape& shape, const ProbePoint& probe);
int32_t ProbeCellNumber(const Model& m, const ProbePoint& probe);

// BaseName_probes.csv in the output folder (OutputPath)
std::string ProbeFilePath(const Model& m);

// The header row, without its line end.
std::string ProbeHeader(const Model& m, const std::vector<ProbePoint>& probes);

// What a row records of one probe cell: temperature TT, pressure PP, density RH and the
// velocities Vel(1..nDim) (vel[k - 1] along dimension k).
struct ProbeSample {
  float tt = 0;
  float pp = 0;
  float rh = 0;
  std::vector<float> vel;
};

// The sample of cell c of m, and the samples of the probes' cells of m.
ProbeSample CollectProbeSample(const Model& m, int32_t c);
std::vector<ProbeSample> CollectProbeSamples(const Model& m, const std::vector<ProbePoint>& probes);

// The row of the current iteration of m from the samples of its probes, in the order of the
// header, without its line end.
std::string ProbeRowOf(const Model& m, const std::vector<ProbeSample>& samples);

// The charts of a probe file's table (ReadSeriesTable), one per quantity ("temperature",
// "pressure", "density", "velocity", the word that names its file), with the time on the horizontal
// axis and one line per probe (per probe and component for the velocity). Quantities without
// columns are left out.
std::vector<NamedChart> ProbeCharts(const SeriesTable& table, const std::string& title);

// BaseName_probes_WORD.png in the output folder (OutputPath)
std::string ProbeChartPath(const Model& m, const std::string& word);

// The probe file of one run.
class ProbeSeries {
 public:
  // Starts the file: a fresh run writes the header alone, replacing an earlier file; a continued
  // run keeps the rows up to its starting iteration (later ones belong to a run stopped after its
  // last save) and appends after them, or starts anew when there is no file. Refuses, with a
  // message, probes that lie outside the model, a file whose header names other probes, and a
  // file that cannot be written.
  bool Begin(const Model& m, std::vector<ProbePoint> probes, bool append, UserPort& port);
  // The same with the probes checked against `shape`, the structure of the whole model, and m
  // giving the names, the dimensions and the iteration.
  bool Begin(const Model& m, const GridShape& shape, std::vector<ProbePoint> probes, bool append,
             UserPort& port);

  // The probes being recorded, in the order of their columns.
  const std::vector<ProbePoint>& Probes() const { return probes_; }

  // True when a row for m's current iteration is still to be recorded.
  bool Due(const Model& m) const { return !probes_.empty() && file_.Due(m); }

  // Appends the row of the current iteration, once per iteration. A failed write is reported
  // once per run and kept among the model's failed files.
  void Record(Model& m, UserPort& port);
  // The same from the samples of the probes' cells, one per probe in the order of Probes(),
  // collected wherever the cells are held.
  void Record(Model& m, UserPort& port, const std::vector<ProbeSample>& samples);

 private:
  std::vector<ProbePoint> probes_;
  SeriesFile file_;
};

}  // namespace dravik
