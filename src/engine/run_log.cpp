#include "engine/run_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "model/text_format.h"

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
  std::ofstream log(path, std::ios::binary | std::ios::app);
  if (log) log.write(record.data(), static_cast<std::streamsize>(record.size()));
  if (log) log.close();
  if (!log && !m.Notices.logUnwritable) {
    m.Notices.logUnwritable = true;
    port.Message("The run log " + path + " cannot be written (" + std::strerror(errno) +
                 "); the run goes on without it.");
  }
}

}  // namespace dravik
