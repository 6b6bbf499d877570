#include "outputs.h"

#include <charconv>
#include <string_view>

#include "model/text_format.h"
#include "shell/image_surface.h"

namespace dravik {

OutputOption ParseOutputOption(int argc, char** argv, int& i, OutputOptions& options,
                               std::string& error) {
  const std::string_view arg = argv[i];
  if (arg == "--png") {
    options.png = true;
    return OutputOption::kTaken;
  }
  if (arg == "--plot") {
    options.plot = true;
    return OutputOption::kTaken;
  }
  if (arg != "--vtk-every" && arg != "--probe") return OutputOption::kNotOurs;
  if (i + 1 >= argc) {
    error = std::string(arg) + " needs a value";
    return OutputOption::kBad;
  }
  const std::string_view value = argv[++i];
  if (arg == "--vtk-every") {
    int32_t every = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), every);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size() || every < 1) {
      error = "--vtk-every takes a whole number of iterations from 1 up, not " + std::string(value);
      return OutputOption::kBad;
    }
    options.vtkEvery = every;
    return OutputOption::kTaken;
  }
  const std::optional<ProbePoint> probe = ParseProbePoint(value);
  if (!probe) {
    error = "--probe takes 0-based cell coordinates separated by commas (3,0,1), not " +
            std::string(value);
    return OutputOption::kBad;
  }
  options.probes.push_back(*probe);
  return OutputOption::kTaken;
}

bool RunOutputs::Begin(const Model& m, UserPort& port, bool recall) {
  refreshed_ = false;
  if (!options_.probes.empty() && !probes_.Begin(m, options_.probes, recall, port)) return false;
  if (options_.vtkEvery > 0) vtk_.Begin(m, recall, port);
  return true;
}

void RunOutputs::IterationEnded(const Model& m, UserPort& port) {
  if (options_.vtkEvery > 0 && m.IterCount % options_.vtkEvery == 0) vtk_.Write(m, port);
  if (refreshed_) probes_.Record(m, port);
  refreshed_ = false;
}

void RunOutputs::Finish(const Model& m, UserPort& port) {
  if (options_.vtkEvery > 0) vtk_.Write(m, port);
  if (!options_.plot || options_.probes.empty()) return;
  const std::optional<ProbeTable> table = ReadProbeTable(ProbeFilePath(m));
  if (!table) {
    port.Message("An error occured opening the file" + std::string(kCrLf) + ProbeFilePath(m));
    return;
  }
  for (const NamedChart& chart : ProbeCharts(*table, m.BaseName)) {
    const std::string path = ProbeChartPath(m, chart.word);
    if (!SaveChartPicture(chart.chart, kChartWidth, kChartHeight, path)) {
      port.Message("An error occured opening the file" + std::string(kCrLf) + path);
    }
  }
}

}  // namespace dravik
