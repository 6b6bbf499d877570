// dravik-run: the batch face of Dravik, for machines without a display and for scripts.
//
//   dravik-run [options] MODEL.gmt      (options.cpp holds the table; --help lists it)
//
// Imports the model and runs it as "Recalc" does, with every end-of-iteration action; all files
// are written beside the model. Messages go to standard error prefixed "Dravik: ", questions take
// their default answer; a file that cannot be written is told once per run, and the run goes on.
// A stop request (a 1 in "checkstop"), SIGINT, SIGTERM or SIGHUP ends the run after the current
// iteration and saves the state; a second signal ends at once, removing this run's temporary
// files. SIGXFSZ is ignored, so a file-size limit fails a save like a full disk does. SIGUSR1
// saves the state at the end of the current iteration and the run goes on. --check looks at the
// model without running it (check.cpp). Field snapshots, probe series, PNG pictures and charts
// are written as the options ask (outputs.cpp). Started by mpirun, each process holds one part
// of the model (mpi_run.cpp).
//
// Exit status: 0 the run reached its iteration limit; 1 bad arguments, or a model that could not
// be imported, recalled or set up, or a probe outside it; 2 stopped by request or signal (state
// saved); 3 stopped by a negative density; 4 the run ended, but at least one save failed (also a
// stop whose final save failed).
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "persistence/view_factors.h"

#include "check.h"
#include "headless_port.h"
#include "mpi_run.h"
#include "options.h"
#include "progress.h"
#include "signals.h"

namespace {

using namespace dravik::run;
using enum dravik::run::ExitStatus;

// Imports the model and runs it; returns the exit status.
int RunModel(int& argc, char** argv, const dravik::run::Options& options, dravik::Model& model,
             dravik::run::ProgressReport& progress) {
  const std::unique_ptr<QGuiApplication> app = StartQt(argc, argv);

  InstallSignalHandlers();

  model.BatchMode = 1;
  HeadlessPort port(model, progress);

  const dravik::run::ModelLocation where = dravik::run::LocateModel(options);
  WatchTemporaries(where.dir);
  if (!dravik::ReadGeometry(model, port, where.dir, where.file)) return kBadInput;
  if (options.rad && !dravik::ImportViewFactors(model, port)) return kBadInput;
  if (options.recall && !dravik::RecallState(model, port)) return kBadInput;

  dravik::RunOutputs outputs(options.outputs);
  if (!outputs.Begin(model, port, options.recall)) return kBadInput;
  port.UseOutputs(outputs);

  port.StartRun();
  const bool ran =
      options.recall ? dravik::ContinueRun(model, port) : dravik::RunSimulation(model, port);
  port.EndRun();
  if (!ran) return kBadInput;
  outputs.Finish(model, port);
  return FinishRun(model, port, StopWasAsked(port), [&] { return dravik::SaveState(model, port); });
}

}  // namespace

int main(int argc, char** argv) {
  // Started by mpirun: one part of the model in each process (mpi_run.cpp).
  if (const std::optional<int> status = RunUnderMpi(argc, argv)) return *status;

  dravik::run::Options options;
  if (const std::optional<int> status = dravik::run::ParseOptions(argc, argv, options)) {
    return *status;
  }
  dravik::run::ApplyThreads(options);
  if (options.check) return dravik::run::CheckCommand(options);

  dravik::Model model;
  dravik::run::ProgressReport progress(options.progress);
  const int status = RunModel(argc, argv, options, model, progress);
  progress.Outcome(model, status);
  return status;
}
