/*
 * Passes the start of a run, the end of each iteration and the end of the run on to the snapshot
 * and probe series, as far as the options ask for them. The charts are drawn from the probe file
 * read back from disk.
 */
#include "outputs.h"

#include <optional>
#include <string>

#include "io/write_failure.h"
#include "model/text_format.h"
#include "qtgui/image_surface.h"

namespace dravik {

bool RunOutputs::Begin(const Model& m, UserPort& port, bool recall) {
  if (!options_.probes.empty() && !probes_.Begin(m, options_.probes, recall, port)) return false;
  // Reached only when the probes were accepted, so a refused run starts no snapshot collection.
  if (options_.vtkEvery > 0) vtk_.Begin(m, recall, port);
  return true;
}

void RunOutputs::IterationEnded(Model& m, UserPort& port, bool refreshed) {
  if (options_.vtkEvery > 0 && m.IterCount % options_.vtkEvery == 0) vtk_.Write(m, port);
  if (refreshed) probes_.Record(m, port);
}

void RunOutputs::Finish(Model& m, UserPort& port) {
  if (options_.vtkEvery > 0) vtk_.Write(m, port);
  if (!options_.plot || options_.probes.empty()) return;
  const std::optional<ProbeTable> table = ReadProbeTable(ProbeFilePath(m));
  if (!table) {
    port.Message(OpenErrorLines(ProbeFilePath(m)));
    return;
  }
  for (const NamedChart& chart : ProbeCharts(*table, m.BaseName)) {
    const std::string path = ProbeChartPath(m, chart.word);
    if (!SaveChartPicture(chart.chart, kChartWidth, kChartHeight, path)) {
      // A failed picture is recorded and the remaining charts are still tried.
      RecordWriteFailure(m, path);
      port.Message(OpenErrorLines(path));
    }
  }
}

}  // namespace dravik
