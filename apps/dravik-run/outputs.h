// The runner's outputs beyond the model's own files: field snapshots for ParaView (--vtk-every),
// probe series (--probe), pictures as PNG (--png) and charts of the probe series (--plot).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/user_port.h"
#include "output/probes.h"
#include "output/vtk_writer.h"

namespace dravik {

struct OutputOptions {
  int32_t vtkEvery = 0;  // 0: no field snapshots
  std::vector<ProbePoint> probes;
  bool png = false;
  bool plot = false;
};

// Reads the option at argv[i] when it is one of these (its value from argv[i + 1], i then
// moved past it). kBad leaves the reason in `error`.
enum class OutputOption { kNotOurs, kTaken, kBad };
OutputOption ParseOutputOption(int argc, char** argv, int& i, OutputOptions& options,
                               std::string& error);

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

  // The display was refreshed in this iteration (the status text shows its number).
  void DisplayRefreshed() { refreshed_ = true; }
  // At the end of every iteration: a snapshot every vtkEvery iterations, a probe row after every
  // display refresh.
  void IterationEnded(const Model& m, UserPort& port);
  // After the run: the snapshot of the last iteration, and the charts.
  void Finish(const Model& m, UserPort& port);

  const OutputOptions& Options() const { return options_; }

 private:
  OutputOptions options_;
  VtkSeries vtk_;
  ProbeSeries probes_;
  bool refreshed_ = false;
};

}  // namespace dravik
