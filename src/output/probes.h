// Probe series: the temperature, pressure, density and velocity of chosen cells over a run, one
// row per display refresh, in DirPath/BaseName_probes.csv for spreadsheets and plotting scripts.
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
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// 0-based cell coordinates, one per dimension.
using ProbePoint = std::vector<int32_t>;

// Reads "X1,X2,..." (whole numbers separated by commas); nothing when the text is not such a
// list.
std::optional<ProbePoint> ParseProbePoint(std::string_view text);

// Why the probe cannot be used in this model (the wrong number of coordinates, a coordinate
// outside its dimension), or empty when it lies inside.
std::string ProbeProblem(const Model& m, const ProbePoint& probe);

// Cell number of a probe that lies inside the model.
int32_t ProbeCellNumber(const Model& m, const ProbePoint& probe);

// DirPath/BaseName_probes.csv
std::string ProbeFilePath(const Model& m);

// The header row, without its line end.
std::string ProbeHeader(const Model& m, const std::vector<ProbePoint>& probes);

// The row of the current iteration, without its line end.
std::string ProbeRow(const Model& m, const std::vector<ProbePoint>& probes);

// The table of a probe file, the numbers of every row; rows that cannot be read end it.
struct ProbeTable {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
};
std::optional<ProbeTable> ReadProbeTable(const std::string& path);

// The charts of a probe table, one per quantity ("temperature", "pressure", "density",
// "velocity", the word that names its file), with the time on the horizontal axis and one line
// per probe (per probe and component for the velocity). Quantities without columns are left out.
struct NamedChart {
  std::string word;
  Chart chart;
};
std::vector<NamedChart> ProbeCharts(const ProbeTable& table, const std::string& title);

// DirPath/BaseName_probes_WORD.png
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

  // Appends the row of the current iteration, once per iteration. A failed write is reported
  // once per run and kept among the model's failed files.
  void Record(Model& m, UserPort& port);

 private:
  std::vector<ProbePoint> probes_;
  std::string path_;
  int32_t recorded_ = -1;
  bool reported_ = false;
};

}  // namespace dravik
