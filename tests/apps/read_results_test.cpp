// The user's guide's Python script docs/read_results.py (DRAVIK_READ_RESULTS) on the files of
// real runs: it must read every snapshot the collection lists with VTK's reader, the totals and
// the probes with pandas, and find each probe's cell in the last snapshot with the temperature
// the probe file gives. Skipped when /usr/bin/python3 lacks vtk (python3-vtk9) or pandas
// (python3-pandas).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "output/series_file.h"
#include "output/vtk_writer.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RunToEnd;
using testing::TempDir;

bool PythonReadersAvailable() {
  return std::system("/usr/bin/python3 -c 'import vtkmodules.vtkIOXML, pandas' >/dev/null 2>&1") ==
         0;
}

// What the script prints for `collection`, standard error included, and whether it succeeded.
std::string RunScript(const std::string& collection, bool& succeeded) {
  const std::string command =
      "/usr/bin/python3 '" DRAVIK_READ_RESULTS "' '" + collection + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    succeeded = false;
    return output;
  }
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return output;
}

// printf's formatting, which the script's "%" formatting follows.
template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Column `name` of a table.
std::optional<std::size_t> ColumnOf(const SeriesTable& table, const std::string& name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i] == name) return i;
  }
  return std::nullopt;
}

struct ResultsCase {
  const char* name;
  std::string model;  // path, or the file name of `text` written into the test folder
  std::string text;   // the model's text, when it is not a shipped file
  int32_t cells;
  std::vector<std::string> probes;  // the --probe values
  std::vector<std::string> labels;  // as the probe file names them
};

void PrintTo(const ResultsCase& c, std::ostream* os) {
  *os << c.name;
}

// Two and three dimensions; the 3-D model's cells all start at other temperatures, so that a
// probe read from the wrong cell of a snapshot differs.
std::string ThreeLayers() {
  std::string text = "DT0.005:NT40:UT10:DD0;10\t\t\r\nL\t\t\r\n";
  int t = 300;
  for (int layer = 0; layer < 2; ++layer) {
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 3; ++col) text += (col > 0 ? "\tTT" : "TT") + std::to_string(t++);
      text += "\r\n";
    }
    text += "L\t\t\r\n";
  }
  return text;
}

class ReadResults : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ReadResults, ReadsTheSnapshotsTotalsAndProbesOfARunAsItsFilesGiveThem) {
  if (!PythonReadersAvailable()) {
    GTEST_SKIP() << "/usr/bin/python3 lacks vtk (python3-vtk9) or pandas (python3-pandas)";
  }
  const ResultsCase& c = GetParam();
  TempDir dir;
  if (!c.text.empty()) dir.Write(c.model, c.text);
  std::vector<std::string> args{"--set",       "NT=400", "--set",        "UT=100",
                                "--vtk-every", "200",    "--output-dir", "out"};
  if (!c.text.empty()) args = {"--vtk-every", "20", "--output-dir", "out"};
  for (const std::string& p : c.probes) {
    args.push_back("--probe");
    args.push_back(p);
  }
  args.push_back(c.model);
  ASSERT_EQ(RunToEnd(dir, args), 0) << dir.Read("stderr.txt");

  const std::string stem = std::filesystem::path(c.model).stem().string();
  const std::string base = dir.File("out/" + stem);
  const auto entries = ParseVtkCollection(dir.Read("out/" + stem + ".pvd"));
  const auto totals = ReadSeriesTable(base + "_totals.csv");
  const auto probes = ReadSeriesTable(base + "_probes.csv");
  ASSERT_TRUE(entries && totals && probes);
  ASSERT_GE(entries->size(), 2u);

  bool succeeded = false;
  const std::string output = RunScript(base + ".pvd", succeeded);
  ASSERT_TRUE(succeeded) << output;
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 1 + entries->size() + 3 + c.probes.size()) << output;

  std::size_t at = 0;
  EXPECT_EQ(lines[at++], "snapshots: " + std::to_string(entries->size()));
  for (const VtkEntry& e : *entries) {
    EXPECT_EQ(
        lines[at++].rfind(
            Format("snapshot %g s %s: %d cells, temperature ", e.time, e.file.c_str(), c.cells), 0),
        0u)
        << output;
  }
  const auto& first = totals->rows.front();
  const auto& last = totals->rows.back();
  EXPECT_EQ(lines[at++],
            Format("totals: %d rows, iterations %d to %d", static_cast<int>(totals->rows.size()),
                   static_cast<int>(first[0]), static_cast<int>(last[0])));
  const std::size_t mass = ColumnOf(*totals, "mass [kg]").value();
  EXPECT_EQ(
      lines[at++].rfind(
          Format("gas mass %.6g kg at the start, %.6g kg at the end", first[mass], last[mass]), 0),
      0u)
      << output;
  // The largest speed of the last snapshot, written at the end, is the last row's.
  const std::string speed = Format("%.6g", last[ColumnOf(*totals, "max speed [m/s]").value()]);
  EXPECT_EQ(lines[at++],
            "largest speed " + speed + " m/s at the end, " + speed + " m/s in the last snapshot");
  const auto& end = probes->rows.back();
  ASSERT_EQ(end[1], entries->back().time);
  for (const std::string& label : c.labels) {
    const double temperature = end[ColumnOf(*probes, "T" + label + " [C]").value()];
    const std::string t = Format("%.7g", temperature);
    EXPECT_EQ(lines[at++], "probe " + label + ": temperature " + t + " C at " +
                               Format("%g", end[1]) + " s, " + t + " C in the snapshot: the same");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReadResults,
    ::testing::Values(
        // The worked model of the guide, shortened: a 2-D duct with a heater and an inflow.
        ResultsCase{
            "GuideDuct", DRAVIK_DOCS_DIR "/duct.gmt", "", 72, {"6,1", "10,3"}, {"(6 1)", "(10 3)"}},
        ResultsCase{"ThreeLayers",
                    "layers.gmt",
                    ThreeLayers(),
                    12,
                    {"2,1,1", "1,0,1", "0,1,0"},
                    {"(2 1 1)", "(1 0 1)", "(0 1 0)"}}),
    [](const ::testing::TestParamInfo<ResultsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dravik
