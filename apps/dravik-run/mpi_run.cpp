#include "mpi_run.h"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "check.h"
#include "distributed/communicator.h"
#include "options.h"
#include "progress.h"
#include "run_model.h"
#include "signals.h"

namespace dravik::run {
namespace {

// Whether mpirun (Open MPI's, or another that sets the process-management variables) started
// this process.
bool StartedByMpirun() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

// Standard output and error sent nowhere while it lives, on every process but the first, so that
// what all processes would print alike (a bad option, --help) is printed once.
class Hush {
 public:
  explicit Hush(bool hush) {
    if (!hush) return;
    std::fflush(stdout);
    std::fflush(stderr);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    out_ = dup(STDOUT_FILENO);
    err_ = dup(STDERR_FILENO);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
  }
  ~Hush() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (out_ >= 0) dup2(out_, STDOUT_FILENO), close(out_);
    if (err_ >= 0) dup2(err_, STDERR_FILENO), close(err_);
  }
  Hush(const Hush&) = delete;
  Hush& operator=(const Hush&) = delete;

 private:
  int out_ = -1;
  int err_ = -1;
};

int RunParts(int& argc, char** argv) {
  const Communicator comm;
  const bool first = comm.IsFirst();
  Options options;
  std::optional<int> parsed;
  {
    const Hush hush(!first);
    parsed = ParseOptions(argc, argv, options);
  }
  if (parsed) return *parsed;
  DropStalledOutputOnStop();
  // The cores of a machine are shared among its processes unless --threads says otherwise; a
  // process that mpirun bound to fewer cores (its default binding, or --map-by ...:PE=n) takes no
  // more threads than it has cores.
  if (!options.threadsGiven) {
    const int machine = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    options.threads = std::max(1, std::min(AvailableCores(), machine / comm.PartsOnThisMachine()));
  }
  ApplyThreads(options);

  int status = kLimitReached;
  if (options.check) {
    // One process looks at the model; the others wait for its verdict.
    if (first) status = CheckCommand(options);
  } else {
    Model model;
    ProgressReport progress(options.progress);
    status = RunModel(argc, argv, options, model, progress, comm);
    if (first) progress.Outcome(model, status);
  }
  comm.Broadcast(status);
  return status;
}

}  // namespace

std::optional<int> RunUnderMpi(int& argc, char** argv) {
  if (!StartedByMpirun()) return std::nullopt;
  // Only the main thread calls MPI; the engine's threads work between the calls.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  // A failed MPI call ends every process of the run rather than leaving any waiting.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL);
  const int status = RunParts(argc, argv);
  MPI_Finalize();
  return status;
}

}  // namespace dravik::run
