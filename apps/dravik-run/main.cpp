// dravik-run: the batch face of Dravik, for machines without a display and for scripts.
//
//   dravik-run [options] MODEL.gmt      (options.cpp holds the table; --help lists it)
//
// Imports the model and runs it as "Recalc" does, with every end-of-iteration action; all files
// are written beside the model, or into the folder of --output-dir (studies.h). Messages go to
// standard error prefixed "Dravik: ", questions take their default answer; a file that cannot be
// written is told once per run, and the run goes on. A stop request (a 1 in "checkstop"), SIGINT,
// SIGTERM or SIGHUP ends the run after the current iteration and saves the state, and a signal is
// told at once with the state's size; a second signal ends at once, removing this run's temporary
// files. The temporaries that killed runs left beside the model's files are removed, and named,
// before the run. SIGXFSZ is ignored, so a file-size limit fails a save like a full disk does.
// SIGUSR1 saves the state at the end of the current iteration and the run goes on. --check looks
// at the model without running it (check.cpp). Field snapshots, probe series, PNG pictures and
// charts are written as the options ask (output/run_outputs.h); run_model.cpp holds the run
// itself. Started by mpirun, each process holds one part of the model (mpi_run.cpp).
//
// Exit status: 0 the run reached its iteration limit; 1 bad arguments, or a model that could not
// be imported, recalled or set up, or a probe outside it; 2 stopped by request or signal (state
// saved); 3 stopped by a negative density; 4 the run ended, but at least one save failed (also a
// stop whose final save failed).
#include <optional>

#include "check.h"
#include "mpi_run.h"
#include "options.h"
#include "progress.h"
#include "run_model.h"

int main(int argc, char** argv) {
  // Started by mpirun: one part of the model in each process (mpi_run.cpp).
  if (const std::optional<int> status = dravik::run::RunUnderMpi(argc, argv)) return *status;

  dravik::run::Options options;
  if (const std::optional<int> status = dravik::run::ParseOptions(argc, argv, options)) {
    return *status;
  }
  dravik::run::ApplyThreads(options);
  if (options.check) return dravik::run::CheckCommand(options);

  dravik::Model model;
  dravik::run::ProgressReport progress(options.progress);
  const int status = dravik::run::RunModel(argc, argv, options, model, progress, dravik::Alone());
  progress.Outcome(model, status);
  return status;
}
