// dravik-run built without MPI: a start by mpirun with more than one process is refused, since
// every process would run the whole model and write the same files.
#include <cstdio>
#include <cstdlib>

#include "mpi_run.h"
#include "progress.h"

namespace dravik::run {

std::optional<int> RunUnderMpi(int&, char**) {
  const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
  if (size == nullptr || std::atoi(size) <= 1) return std::nullopt;
  const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
  if (rank == nullptr || std::atoi(rank) == 0) {
    std::fprintf(stderr,
                 "Dravik: this dravik-run was built without MPI; it cannot share a model among "
                 "the %s processes of mpirun. Run it without mpirun, or build it with MPI "
                 "(libopenmpi-dev).\n",
                 size);
  }
  return kBadInput;
}

}  // namespace dravik::run
