/*
 * Records chosen cells of a model as rows of a CSV file and sorts the columns of such a table into
 * charts. ProbeSeries::Begin checks the probes against the grid and opens the file with a header
 * built from them. Record then turns each due iteration into samples and the samples into one row.
 * Header and row are built separately and must keep the same column order. The charts find their
 * columns by the names in the header, so the label format ties the two together.
 */
#include "output/probes.h"

#include <cassert>
#include <charconv>
#include <utility>

#include "model/text_format.h"
#include "output/plain_numbers.h"

namespace dravik {
namespace {

// Blanks separate the coordinates because a comma would split the column name in the CSV header.
// ProbeCharts looks for the parentheses.
std::string ProbeLabel(const ProbePoint& probe) {
  std::string label = "(";
  for (std::size_t i = 0; i < probe.size(); ++i) {
    if (i > 0) label += ' ';
    label += FormatWhole(probe[i]);
  }
  return label + ")";
}

}  // namespace

std::optional<ProbePoint> ParseProbePoint(std::string_view text) {
  ProbePoint probe;
  for (std::string_view field : SplitCommas(text)) {
    int32_t value = 0;
    const char* end = field.data() + field.size();
    const auto r = std::from_chars(field.data(), end, value);
    // Each field must be a whole int32_t from its first to its last character. An empty field, a
    // leading plus, a fraction or an overflowing number makes the whole text invalid.
    if (field.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    probe.push_back(value);
  }
  return probe;
}

std::string ProbeProblem(const GridShape& shape, const ProbePoint& probe) {
  const std::string name = "The probe " + ProbeLabel(probe);
  // The count is checked first because the loop below reads one coordinate for each dimension.
  if (static_cast<int>(probe.size()) != shape.nDim) {
    return name + " has " + FormatWhole(static_cast<int64_t>(probe.size())) +
           " coordinates, but the model has " + FormatWhole(shape.nDim) + " dimensions";
  }
  for (int k = 1; k <= shape.nDim; ++k) {
    // Dimensions count from 1 in the shape, while the probe's vector starts at 0.
    const int32_t x = probe[k - 1];
    if (x < 0 || x >= shape.dimSize[k]) {
      return name + " lies outside the model: dimension " + FormatWhole(k) +
             " has the cells 0 to " + FormatWhole(shape.dimSize[k] - 1);
    }
  }
  return {};
}

std::string ProbeProblem(const Model& m, const ProbePoint& probe) {
  return ProbeProblem(ShapeOf(m), probe);
}

int32_t ProbeCellNumber(const GridShape& shape, const ProbePoint& probe) {
  // Stride may not be filled before the first set-up; the sizes give the same numbers.
  int64_t cell = 1;
  int64_t stride = 1;
  for (int k = 1; k <= shape.nDim; ++k) {
    cell += probe[k - 1] * stride;
    stride *= shape.dimSize[k];
  }
  return static_cast<int32_t>(cell);
}

int32_t ProbeCellNumber(const Model& m, const ProbePoint& probe) {
  return ProbeCellNumber(ShapeOf(m), probe);
}

std::string ProbeFilePath(const Model& m) {
  return OutputPath(m, m.BaseName + "_probes.csv");
}

std::string ProbeHeader(const Model& m, const std::vector<ProbePoint>& probes) {
  std::string header = "iteration,time [s]";
  for (const ProbePoint& probe : probes) {
    const std::string at = ProbeLabel(probe);
    // ProbeRowOf writes its values in this order, so a column added or moved here needs the same
    // change there.
    header += ",T" + at + " [C],P" + at + " [Pa],rho" + at + " [kg/m3]";
    for (int k = 1; k <= m.nDim; ++k) header += ",u" + FormatWhole(k) + at + " [m/s]";
  }
  return header;
}

ProbeSample CollectProbeSample(const Model& m, int32_t c) {
  ProbeSample sample{m.TT[c], m.PP[c], m.RH[c], {}};
  for (int k = 1; k <= m.nDim; ++k) sample.vel.push_back(m.Vel(k, c));
  return sample;
}

std::string ProbeRowOf(const Model& m, const std::vector<ProbeSample>& samples) {
  std::string row = FormatWhole(m.IterCount);
  row += ',';
  row += FormatTime(SimulatedTime(m));
  for (const ProbeSample& sample : samples) {
    row += ',';
    // The subtraction runs in double and the result is rounded to single, so the shortest text
    // stays short: 293.15 held as a float gives 19.999994 and not a long double tail.
    AppendShortest(row, ToSingle(static_cast<double>(sample.tt) - 273.15));
    row += ',';
    AppendShortest(row, sample.pp);
    row += ',';
    AppendShortest(row, sample.rh);
    for (float v : sample.vel) {
      row += ',';
      AppendShortest(row, v);
    }
  }
  return row;
}

std::vector<ProbeSample> CollectProbeSamples(const Model& m,
                                             const std::vector<ProbePoint>& probes) {
  const GridShape shape = ShapeOf(m);
  std::vector<ProbeSample> samples;
  for (const ProbePoint& probe : probes) {
    samples.push_back(CollectProbeSample(m, ProbeCellNumber(shape, probe)));
  }
  return samples;
}

std::vector<NamedChart> ProbeCharts(const SeriesTable& table, const std::string& title) {
  static constexpr ChartedQuantity kQuantities[] = {{"temperature", "Temperature [C]"},
                                                    {"pressure", "Pressure [Pa]"},
                                                    {"density", "Density [kg/m3]"},
                                                    {"velocity", "Velocity [m/s]"}};
  // Entry q belongs to entry q of kQuantities, so both lists must stay in step. The velocity
  // prefix has no parenthesis because the component number follows the "u".
  static constexpr std::string_view kPrefixes[] = {"T(", "P(", "rho(", "u"};
  return SeriesCharts(table, title, kQuantities,
                      [](std::size_t q, const std::string& column) -> std::optional<std::string> {
                        if (!column.starts_with(kPrefixes[q])) return std::nullopt;
                        // "T(1 0) [C]" is probe (1 0); "u2(1 0) [m/s]" its second velocity
                        // component.
                        const std::size_t open = column.find('(');
                        const std::size_t close = column.find(')');
                        if (open == std::string::npos || close == std::string::npos)
                          return std::nullopt;
                        const std::string probe = column.substr(open, close + 1 - open);
                        // The line's name drops the unit: "T(1 0) [C]" becomes "probe (1 0)" and
                        // "u2(1 0) [m/s]" becomes "u2 (1 0)".
                        return kPrefixes[q] == "u" ? column.substr(0, open) + " " + probe
                                                   : "probe " + probe;
                      });
}

std::string ProbeChartPath(const Model& m, const std::string& word) {
  return OutputPath(m, m.BaseName + "_probes_" + word + ".png");
}

bool ProbeSeries::Begin(const Model& m, std::vector<ProbePoint> probes, bool append,
                        UserPort& port) {
  return Begin(m, ShapeOf(m), std::move(probes), append, port);
}

bool ProbeSeries::Begin(const Model& m, const GridShape& shape, std::vector<ProbePoint> probes,
                        bool append, UserPort& port) {
  // All probes are checked before anything changes, so a refusal leaves the earlier probes and the
  // file alone. Only the first problem is reported.
  for (const ProbePoint& probe : probes) {
    if (std::string problem = ProbeProblem(shape, probe); !problem.empty()) {
      port.Message(problem);
      return false;
    }
  }
  // From here on the parameter is moved from, so the header must be built from the member.
  probes_ = std::move(probes);
  return file_.Begin(m, ProbeFilePath(m), ProbeHeader(m, probes_), append,
                     SeriesFile::Start::kAskedFor,
                     "The probe file " + ProbeFilePath(m) +
                         " records other probes; give the same probes, or start the run fresh",
                     port);
}

void ProbeSeries::Record(Model& m, UserPort& port) {
  // Testing first avoids collecting samples for an iteration that needs no row.
  if (Due(m)) Record(m, port, CollectProbeSamples(m, probes_));
}

void ProbeSeries::Record(Model& m, UserPort& port, const std::vector<ProbeSample>& samples) {
  // Callers that bring their own samples arrive here directly, so the test is repeated. It also
  // covers a series without probes, which is never due.
  if (!Due(m)) return;
  // A row has no probe names in it, so a missing or extra sample would go unnoticed and leave the
  // row out of step with the header.
  assert(samples.size() == probes_.size());
  file_.Record(m, port, ProbeRowOf(m, samples));
}

}  // namespace dravik
