/*
 * Derives the probe cell from the whole model's shape, so that every part gets the same number,
 * then samples it on the part that owns it, broadcasts the sample and appends it as text on the
 * first part alone.
 */
#include "engine/run_log.h"

#include <optional>
#include <string>

#include "io/atomic_file.h"
#include "io/write_failure.h"
#include "model/text_format.h"

namespace dravik {

int32_t ProbeCell(const GridShape& shape) {
  if (shape.nDim < 3 || shape.dimSize[1] < 5 || shape.dimSize[2] < 17 || shape.dimSize[3] < 17) {
    return 0;
  }
  // Cell numbers start at 1: strides 1, 20 and 400 give 4 + 320 + 6400 + 1 = 6725.
  return 4 * shape.stride[1] + 16 * shape.stride[2] + 16 * shape.stride[3] + 1;
}

int32_t ProbeCell(const Model& m) {
  return ProbeCell(WholeShape(m));
}

LogSample CollectLogSample(const Model& m, int32_t p) {
  return {m.Vel(1, p), m.PP[static_cast<std::size_t>(p)]};
}

void WriteLogRecord(Model& m, UserPort& port) {
  const int32_t p = ProbeCell(m);
  if (p == 0) return;
  // The part that holds the probe cell tells part 0, which writes the record.
  const Peers& peers = *m.Part.peers;
  const int owner = PartOfCell(m, p);
  LogSample sample;
  // p counts through the whole model; less cellBase it indexes this part's own arrays.
  if (peers.Rank() == owner) sample = CollectLogSample(m, p - m.Part.cellBase);
  peers.Broadcast(sample, owner);
  if (peers.IsFirst()) WriteLogRecord(m, port, sample);
}

void WriteLogRecord(Model& m, UserPort& port, const LogSample& sample, const FileOps& ops) {
  std::string record;
  AppendData(record, sample.vel1);
  record.push_back('\t');
  AppendData(record, sample.pp);
  record += kCrLf;

  const std::string path = OutputPath(m, m.BaseName + "_log");
  const std::optional<FileFailure> failure = AppendToFile(path, record, ops);
  if (!failure) return;
  // A log that the set-up could not empty has been told already.
  if (m.Notices.logUnwritable) {
    RecordWriteFailure(m, path);
  } else {
    ReportWriteFailure(m, port, path, *failure, false);
  }
  // Stays set until RunSimulation clears Notices, so later failures in a run are not reported
  // again.
  m.Notices.logUnwritable = true;
}

}  // namespace dravik
