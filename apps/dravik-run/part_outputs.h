// The runner's extra outputs of a model shared among processes (field snapshots, probe series,
// charts) and its save on request, at the end of every iteration on every process at once.
// Process 0 writes every file, the other parts sending it their cells' numbers, except the
// field snapshots, of which every process writes the piece of its own cells (vtk_writer.h).
#pragma once

#include "distributed/part_run.h"
#include "headless_port.h"
#include "output/probes.h"
#include "outputs.h"

namespace dravik::run {

class PartOutputs : public PartFrontEnd {
 public:
  // `port` is process 0's (null on the others).
  PartOutputs(OutputOptions options, HeadlessPort* port)
      : options_(std::move(options)), port_(port) {}

  // RunOutputs::Begin for the whole model; false on every process when the run must not start.
  bool Begin(const Model& m, PartSession& session, bool recall);
  void IterationEnded(Model& m, PartSession& session) override;
  // RunOutputs::Finish for the whole model.
  void Finish(Model& m, PartSession& session);

 private:
  void RecordProbes(Model& m, PartSession& session);
  // The snapshot of the current iteration, unless it is written already.
  void WriteSnapshot(Model& m, PartSession& session);

  OutputOptions options_;
  HeadlessPort* port_;
  ProbeSeries probes_;
  VtkSeries vtk_;                    // process 0's
  std::vector<int32_t> probeCells_;  // whole-model cell of every probe
};

}  // namespace dravik::run
