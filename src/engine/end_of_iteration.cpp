#include "engine/end_of_iteration.h"

#include <cstdint>

#include "display/render.h"
#include "engine/run_log.h"
#include "io/stop_file.h"
#include "io/write_failure.h"
#include "model/grid_shape.h"
#include "model/text_format.h"
#include "persistence/picture.h"
#include "persistence/state_file.h"

namespace dravik {
bool AtMultiple(int64_t n, int32_t interval) {
  return interval > 0 && n % interval == interval - 1;
}

void StartOfRun(Model& m, UserPort& port) {
  if (m.LogEvery > 0 && ProbeCell(m) == 0) {
    port.Message(
        "This model has no probe cell for the run log (it needs at least 5, 17 and 17 cells "
        "along three dimensions); no log records are written.");
  }
}

void EndOfIteration(Model& m, UserPort& port) {
  const Peers& peers = *m.Part.peers;
  const int64_t n = static_cast<int64_t>(m.IterCount) - 1;
  {
    // A file that cannot be written is told once per run, not at every iteration.
    const PeriodicWrites periodic(m);
    if (AtMultiple(n, m.SaveEvery)) SaveState(m, port);
    if (AtMultiple(n, m.PicEvery)) ExportPicture(m, port, 0);
  }
  // A stop that part 0 met in a turn of its port (in the picture's export, or at the end of the
  // stages) changes the actions below: every part takes part 0's word before each of them.
  peers.Broadcast(m.StopRun);
  // A negative display interval refreshes at the same iterations as the positive one.
  const bool display = m.DispEvery != 0 && n % m.DispEvery == 0;
  if (display || m.StopRun == 1) {
    port.SetStatusText(FormatWhole(m.IterCount));
    {
      const PeriodicWrites periodic(m);
      RenderSlice(m, port);
    }
    port.Yield();
    peers.Broadcast(m.StopRun);
  }
  if (m.LogEvery > 0 && (n % m.LogEvery == 0 || m.StopRun == 1)) {
    const PeriodicWrites periodic(m);
    WriteLogRecord(m, port);
  }
  port.Yield();
  // The stop file is part 0's to read.
  if (peers.IsFirst()) PollStop(m, port);
  peers.Broadcast(m.StopRun);
  port.IterationEnded(m);
}

}  // namespace dravik
