// The run log BaseName_log: the velocity and pressure of one probe cell, appended at the log
// interval of a run.
#pragma once

#include <cstdint>

#include "io/atomic_file.h"
#include "model/grid_shape.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// The probe cell, at 0-based coordinates (4, 16, 16, 0, ...); 0 when the structure has none
// (fewer than three dimensions, or fewer than 5, 17 and 17 cells along them).
int32_t ProbeCell(const GridShape& shape);
// The probe cell of the whole model that m is, or is a part of.
int32_t ProbeCell(const Model& m);

// The numbers of one record: the velocity Vel(1, p) and the pressure PP(p) of the probe cell.
struct LogSample {
  float vel1 = 0;
  float pp = 0;
};

// The record's numbers from cell p of m.
LogSample CollectLogSample(const Model& m, int32_t p);

// Appends one record " vel1 " tab " pp " CR LF to the run log, creating it when missing. The log
// is opened in place (OpenInPlace): never waiting, never through a symbolic link, a regular file
// only. A record that cannot be written is taken back whole; the failure is told once per run and
// the run goes on. The caller has found that the structure has a probe cell. `ops` are the file
// system's calls, replaced by tests.
void WriteLogRecord(Model& m, UserPort& port, const LogSample& sample,
                    const FileOps& ops = SystemFileOps());

// The record of the whole model's probe cell, written by part 0; without a probe cell nothing is
// written. Every part calls it at once.
void WriteLogRecord(Model& m, UserPort& port);

}  // namespace dravik
