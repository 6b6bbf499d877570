// The runner's outputs beyond the model's own files: field snapshots for ParaView (--vtk-every),
// probe series (--probe), pictures as PNG (--png) and charts of the probe series (--plot).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/user_port.h"
#include "output/probes.h"
#include "output/vtk_writer.h"

namespace dravik {

// Filled by the option table (options.cpp).
struct OutputOptions {
  int32_t vtkEvery = 0;  // 0: no field snapshots
  std::vector<ProbePoint> probes;
  bool png = false;
  bool plot = false;
};

// Chart pictures of the probe series, in pixels.
inline constexpr int kChartWidth = 800;
inline constexpr int kChartHeight = 500;

class RunOutputs {
 public:
  explicit RunOutputs(OutputOptions options) : options_(std::move(options)) {}

  // After the import and any recall, before the run: refuses probes outside the model and starts
  // the snapshot collection and the probe file, afresh or (recall) after the recalled iteration.
  // False when the run must not start; the port has been told why.
  bool Begin(const Model& m, UserPort& port, bool recall);

  // At the end of every iteration: a snapshot every vtkEvery iterations, a probe row when the
  // display was `refreshed` in it. Files that cannot be written are kept among the model's
  // failed files.
  void IterationEnded(Model& m, UserPort& port, bool refreshed);
  // After the run: the snapshot of the last iteration, and the charts.
  void Finish(Model& m, UserPort& port);

  const OutputOptions& Options() const { return options_; }

 private:
  OutputOptions options_;
  VtkSeries vtk_;
  ProbeSeries probes_;
};

}  // namespace dravik
