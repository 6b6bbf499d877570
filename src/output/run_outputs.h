// The runner's outputs beyond the model's own files: field snapshots for ParaView (--vtk-every),
// probe series (--probe), pictures as PNG (--png), charts of the probe series (--plot), and a
// save asked for between the periodic ones. Of a model shared among processes, part 0 writes
// every file from the numbers the other parts send it, except the field snapshots, of which
// every part writes the piece of its own cells (vtk_writer.h); every part calls each of these at
// once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/chart.h"
#include "model/model.h"
#include "model/user_port.h"
#include "output/probes.h"
#include "output/vtk_writer.h"

namespace dravik {

// Filled by the option table of the runner.
struct OutputOptions {
  int32_t vtkEvery = 0;  // 0: no field snapshots
  std::vector<ProbePoint> probes;
  bool png = false;
  bool plot = false;
};

// Chart pictures of the probe series, in pixels.
inline constexpr int kChartWidth = 800;
inline constexpr int kChartHeight = 500;

// Draws a chart on a picture of width x height pixels and saves it at a path; false when the
// file could not be written. The runner draws with Qt.
using ChartPictureSaver =
    std::function<bool(const Chart& chart, int width, int height, const std::string& path)>;

// Tells the user that a save asked for from outside the run (SIGUSR1) was written.
void TellSavedOnRequest(const Model& m, UserPort& port);

class RunOutputs {
 public:
  RunOutputs(OutputOptions options, ChartPictureSaver saveChart)
      : options_(std::move(options)), saveChart_(std::move(saveChart)) {}

  // After the import and any recall, before the run: refuses probes outside the model and starts
  // the snapshot collection and the probe file, afresh or (recall) after the recalled iteration.
  // False when the run must not start; the port has been told why.
  bool Begin(const Model& m, UserPort& port, bool recall);

  // At the end of every iteration: a snapshot every vtkEvery iterations, a probe row when the
  // display was `refreshed` in it, and the state saved when `saveAsked`; part 0's word on
  // those two holds for every part. Files that cannot be written are kept among the model's
  // failed files.
  void IterationEnded(Model& m, UserPort& port, bool refreshed, bool saveAsked);
  // After the run: the snapshot of the last iteration, and the charts.
  void Finish(Model& m, UserPort& port);

  const OutputOptions& Options() const { return options_; }

 private:
  void RecordProbes(Model& m, UserPort& port);
  // The snapshot of the current iteration, unless it is written already.
  void WriteSnapshot(Model& m, UserPort& port);
  void DrawCharts(Model& m, UserPort& port);

  OutputOptions options_;
  ChartPictureSaver saveChart_;
  VtkSeries vtk_;                    // part 0's
  ProbeSeries probes_;               // part 0's
  std::vector<int32_t> probeCells_;  // the whole-model cell of every probe
};

}  // namespace dravik
