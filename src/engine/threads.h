// The threads of the engine's passes over the cells: OpenMP's where the build has it, one thread
// without. A pass takes no more of them than its cells give work to (Model::CellsPerThread).
#pragma once

namespace dravik {

// Makes the engine's parallel passes use `count` threads from now on (count >= 1).
void SetEngineThreads(int count);

// The threads the engine's parallel passes use.
int EngineThreads();

// The cores this process may run on, the engine's thread count unless told otherwise.
int AvailableCores();

}  // namespace dravik
