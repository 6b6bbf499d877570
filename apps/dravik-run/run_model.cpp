#include "run_model.h"

#include <QGuiApplication>
#include <memory>
#include <optional>

#include "engine/simulation.h"
#include "headless_port.h"
#include "input/geometry_reader.h"
#include "io/write_failure.h"
#include "leftovers.h"
#include "output/run_outputs.h"
#include "persistence/spectrum.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "qtgui/image_surface.h"
#include "signals.h"
#include "studies.h"

namespace dravik::run {
namespace {

// The spectrum of --spectrum, written by every part at once, and with --plot its chart.
void WriteSpectrumAndChart(const Options& options, Model& model, UserPort& port) {
  if (!WriteSpectrum(model, port, *options.spectrum)) return;
  if (!model.Part.peers->IsFirst() || !options.outputs.plot) return;
  const std::string path = OutputPath(model, model.BaseName + "_spectrum.png");
  const std::optional<Chart> chart = SpectrumChart(model);
  if (!chart || !SaveChartPicture(*chart, kChartWidth, kChartHeight, path)) {
    ReportWriteFailure(model, port, path, FileFailure{});
  }
}

}  // namespace

int RunModel(int& argc, char** argv, const Options& options, Model& model, ProgressReport& progress,
             const Peers& peers) {
  const bool first = peers.IsFirst();
  // Only part 0 draws pictures and talks to the user.
  const std::unique_ptr<QGuiApplication> app = first ? StartQt(argc, argv) : nullptr;
  InstallSignalHandlers();
  model.BatchMode = 1;

  std::optional<HeadlessPort> headless;
  QuietRunPort quiet;
  if (first) headless.emplace(model, progress);
  UserPort& port = first ? static_cast<UserPort&>(*headless) : quiet;

  const ModelLocation where = LocateModel(options);
  UseCommandLine(options, model);
  if (!MakeOutputFolder(options, peers, port)) return kBadInput;
  if (first) WatchTemporaries(options.outputDir.empty() ? where.dir : options.outputDir);
  // The processes of an mpirun each keep only the lines of their own part, even when there is
  // one process.
  const bool read = &peers == &Alone() ? ReadGeometry(model, port, where.dir, where.file)
                                       : ReadGeometryPart(model, port, where.dir, where.file, peers,
                                                          peers.Rank(), peers.Size());
  if (!Agree(peers, port, read)) return kBadInput;
  // Before any save; process 0's look covers the files of every process, and leaves those of
  // live processes alone.
  if (first) RemoveDeadRunsTemporaries(model, port);
  if (options.rad && !Agree(peers, port, ImportViewFactors(model, port))) return kBadInput;
  if (options.recall && !RecallState(model, port)) return kBadInput;
  if (!RunUntil(options, model, port, options.recall ? model.IterCount : 0)) return kBadInput;

  RunOutputs outputs(options.outputs, SaveChartPicture);
  if (!outputs.Begin(model, port, options.recall)) return kBadInput;
  if (first) {
    headless->UseOutputs(outputs);
  } else {
    quiet.UseOutputs(outputs);
  }

  if (first) headless->StartRun();
  const bool ran = options.recall ? ContinueRun(model, port) : RunSimulation(model, port);
  if (first) headless->EndRun();
  if (!ran) return kBadInput;
  outputs.Finish(model, port);
  if (options.spectrum) WriteSpectrumAndChart(options, model, port);
  if (first) progress.FinalTotals(outputs.LastTotals());

  // The final save of a stop, which every part takes part in. Part 0's finding holds for every
  // part: a signal after it saves nothing, which the others would not take part in.
  bool stopping = first && StopWasAsked(model);
  peers.Broadcast(stopping);
  if (!first) {
    if (stopping) SaveState(model, port);
    return kLimitReached;  // the status is part 0's
  }
  // A signal that came after the run's last yield is told here, before the save.
  if (stopping) headless->TellSignalStop();
  return FinishRun(model, stopping, [&] { return SaveState(model, port); });
}

}  // namespace dravik::run
