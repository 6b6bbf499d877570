// The runner's outputs beyond the model's own files: field snapshots for ParaView (--vtk-every),
// probe series (--probe), the totals of the model (always), pictures as PNG (--png), charts of
// the probe series and the totals (--plot), and a save asked for between the periodic ones. Of a
// model shared among processes, part 0 writes every file from the numbers the other parts send it,
// except the field snapshots, of which every part writes the piece of its own cells (vtk_writer.h);
// every part calls each of these at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/chart.h"
#include "model/model.h"
#include "model/user_port.h"
#include "output/probes.h"
#include "output/series_file.h"
#include "output/totals.h"
#include "output/vtk_writer.h"

namespace dravik {

// Filled by the option table of the runner.
struct OutputOptions {
  int32_t vtkEvery = 0;  // 0: no field snapshots
  VtkFormat vtkFormat;   // compressed unless asked otherwise
  std::vector<ProbePoint> probes;
  bool png = false;
  bool plot = false;
};

// Chart pictures of the probe series and the totals, in pixels.
inline constexpr int kChartWidth = 800;
inline constexpr int kChartHeight = 500;

// Draws a chart on a picture of width x height pixels and saves it at a path; false when the
// file could not be written. The runner draws with Qt.
using ChartPictureSaver =
    std::function<bool(const Chart& chart, int width, int height, const std::string& path)>;

class RunOutputs {
 public:
  RunOutputs(OutputOptions options, ChartPictureSaver saveChart)
      : options_(std::move(options)), saveChart_(std::move(saveChart)), vtk_(options_.vtkFormat) {}

  // After the import and any recall, before the run: refuses probes outside the model and starts
  // the snapshot collection, the probe file and the totals file, afresh or (recall) after the
  // recalled iteration. False when the run must not start; the port has been told why.
  bool Begin(const Model& m, UserPort& port, bool recall);

  // At the end of every iteration: a snapshot every vtkEvery iterations, a probe row and a
  // totals row when the display was `refreshed` in it, and the state saved when `saveAsked`;
  // part 0's word on those two holds for every part. Files that cannot be written are kept
  // among the model's failed files.
  void IterationEnded(Model& m, UserPort& port, bool refreshed, bool saveAsked);
  // After the run, however it stopped: the snapshot, the probe row and the totals row of the
  // last iteration unless they are written already, and the charts.
  void Finish(Model& m, UserPort& port);

  const OutputOptions& Options() const { return options_; }
  // Part 0's totals of the last row written, once there is one.
  const std::optional<Totals>& LastTotals() const { return lastTotals_; }

 private:
  // The rows owed at the current iteration, on part 0's word: the probe row when `probes`, the
  // totals row when `totals`.
  void RecordRows(Model& m, UserPort& port, bool probes, bool totals);
  void RecordProbes(Model& m, UserPort& port);
  // The charts of the series `file`, drawn from the file alone.
  using ChartsOf = std::vector<NamedChart> (*)(const SeriesTable& table, const std::string& title);
  using ChartPath = std::string (*)(const Model& m, const std::string& word);
  void DrawCharts(Model& m, UserPort& port, const std::string& file, ChartsOf charts,
                  ChartPath chartPath);

  OutputOptions options_;
  ChartPictureSaver saveChart_;
  VtkSeries vtk_;                    // part 0's
  ProbeSeries probes_;               // part 0's
  std::vector<int32_t> probeCells_;  // the whole-model cell of every probe
  SeriesFile totals_;                // part 0's
  std::optional<Totals> lastTotals_;
};

}  // namespace dravik
