// The run log BaseName_log: the velocity and pressure of one probe cell, appended at the log
// interval of a run.
#pragma once

#include <cstdint>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// The probe cell, at 0-based coordinates (4, 16, 16, 0, ...); 0 when the model has none (fewer
// than three dimensions, or fewer than 5, 17 and 17 cells along them).
int32_t ProbeCell(const Model& m);

// Appends one record " Vel(1, p) " tab " PP(p) " CR LF to the run log, creating it when
// missing. Without a probe cell nothing is written. A record that cannot be written is taken
// back whole; the failure is told once per run and the run goes on.
void WriteLogRecord(Model& m, UserPort& port);

}  // namespace dravik
