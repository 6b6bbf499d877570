// The "Recall" command: the state file loaded into a freshly set-up run.
#include "engine/simulation.h"

#include <new>
#include <string>

#include "engine/derived.h"
#include "input/run_setup.h"
#include "io/data_reader.h"
#include "io/text_files.h"
#include "model/text_format.h"
#include "persistence/state_file.h"
#include "persistence/state_text.h"

namespace dravik {

bool RecallState(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  InputFile file(StateFilePath(m));
  if (!NoteOpen(m, port, file)) return false;

  m.RunState = kSetUp;
  if (!RunSetup(m, port)) return false;

  DataReader reader(file.Stream(), "state", file.Path());
  int32_t cells = 0;
  int32_t iterations = 0;
  std::string problem;  // why the restart blocks were not loaded
  try {
    if (!reader.Whole("the number of cells", cells) || cells != m.nCells) {
      port.Message(reader.ReadFailed() ? reader.Problem() + " Nothing was loaded."
                                       : "incorrect number of cells in saved state");
      return false;
    }
    if (!ReadStateText(m, reader, iterations, [&](int block, int32_t c, double value) {
          RestartValue(m, block, c) = ToSingle(value);
        })) {
      problem = reader.Problem() + " Nothing was loaded.";
    }
  } catch (const std::bad_alloc&) {
    problem = "There is not enough memory to recall the state from " + file.Path() +
              ". Nothing was loaded.";
  }
  if (!problem.empty()) {
    // Slot 5 still holds the fresh initial state: put it back into slot 0.
    CopySlot(m, 5, 0);
    port.Message(problem);
    return false;
  }
  m.IterCount = iterations;
  CopySlot(m, 0, 5);
  ZeroRateSlots(m);
  UpdateDerived(m, port);
  return true;
}

}  // namespace dravik
