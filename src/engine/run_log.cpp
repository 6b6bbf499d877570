#include "engine/run_log.h"

#include <optional>
#include <string>

#include "model/text_format.h"
#include "persistence/atomic_file.h"
#include "persistence/write_failure.h"

namespace dravik {

int32_t ProbeCell(const Model& m) {
  if (m.nDim < 3 || m.DimSize[1] < 5 || m.DimSize[2] < 17 || m.DimSize[3] < 17) return 0;
  return 4 * m.Stride[1] + 16 * m.Stride[2] + 16 * m.Stride[3] + 1;
}

void WriteLogRecord(Model& m, UserPort& port) {
  const int32_t p = ProbeCell(m);
  if (p == 0) return;
  std::string record;
  AppendData(record, m.Vel(1, p));
  record.push_back('\t');
  AppendData(record, m.PP[static_cast<std::size_t>(p)]);
  record += kCrLf;

  const std::string path = JoinPath(m.DirPath, m.BaseName + "_log");
  const std::optional<FileFailure> failure = AppendToFile(path, record);
  if (!failure) return;
  // A log that the set-up could not empty has been told already.
  if (m.Notices.logUnwritable) {
    RecordWriteFailure(m, path);
  } else {
    ReportWriteFailure(m, port, path, *failure, false);
  }
  m.Notices.logUnwritable = true;
}

}  // namespace dravik
