#include "output/totals.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "model/text_format.h"
#include "output/plain_numbers.h"

namespace dravik {
namespace {

// The tag of the running sums that go from part to part; no other message between two parts
// is under way while they travel.
constexpr int kTotalsTag = (1 << 20) + 16;

// The running sums as they travel: fixed places, then the coordinates of the smallest density
// and the species.
enum Place : std::size_t {
  kMass,
  kHeat,
  kKinetic,
  kMaxSpeed,
  kMinDensity,
  kMinFound,  // 1 once a density has been seen
  kPressureVolume,
  kVolume,
  kCoords,
};

std::size_t SumCount(const Model& m) {
  return kCoords + static_cast<std::size_t>(m.nDim) + static_cast<std::size_t>(m.nSpec) + 1;
}

// Takes the sums on over this part's own cells, in cell order.
void AddOwnCells(const Model& m, std::vector<double>& s) {
  const std::size_t species = kCoords + static_cast<std::size_t>(m.nDim);
  const int w = m.WorkSlot;
  for (int32_t c = OwnedBegin(m); c < OwnedEnd(m); ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    const double mass = m.CellMass[i];
    s[kMass] += mass;
    for (int k = 0; k <= m.nSpec; ++k)
      s[species + static_cast<std::size_t>(k)] += m.SpMass(c, k, w);
    s[kHeat] += m.Heat(c, w);
    double squares = 0;
    for (int k = 1; k <= m.nDim; ++k) {
      const double v = m.Vel(k, c);
      squares += v * v;
    }
    s[kKinetic] += 0.5 * mass * squares;
    const double speed = std::sqrt(squares);
    if (speed > s[kMaxSpeed]) s[kMaxSpeed] = speed;
    // A density that is not a number is the smallest of all: it is the cell to look at.
    const double rho = m.RH[i];
    const bool smaller = s[kMinFound] == 0 ||
                         (!std::isnan(s[kMinDensity]) && (std::isnan(rho) || rho < s[kMinDensity]));
    if (smaller) {
      s[kMinDensity] = rho;
      s[kMinFound] = 1;
      for (int k = 1; k <= m.nDim; ++k) {
        s[kCoords + static_cast<std::size_t>(k) - 1] = WholeCoord(m, c, k);
      }
    }
    s[kPressureVolume] += static_cast<double>(m.PP[i]) * m.Vol[i];
    s[kVolume] += m.Vol[i];
  }
}

}  // namespace

Totals CollectTotals(const Model& m) {
  // Part r takes the sums on from part r - 1 and hands them to part r + 1; the last part hands
  // them back to part 0. Each sum is thus one sequence of additions in cell order, whatever the
  // number of parts.
  const Peers& peers = *m.Part.peers;
  const int rank = peers.Rank();
  const int size = peers.Size();
  std::vector<double> s(SumCount(m), 0.0);
  const std::size_t bytes = s.size() * sizeof(double);
  if (rank > 0) peers.Receive(s.data(), bytes, rank - 1, kTotalsTag);
  AddOwnCells(m, s);
  if (size > 1) peers.Send(s.data(), bytes, (rank + 1) % size, kTotalsTag);
  if (rank == 0 && size > 1) peers.Receive(s.data(), bytes, size - 1, kTotalsTag);

  Totals t;
  t.mass = s[kMass];
  t.heat = s[kHeat];
  t.kinetic = s[kKinetic];
  t.maxSpeed = s[kMaxSpeed];
  t.minDensity = s[kMinDensity];
  for (int k = 0; k < m.nDim; ++k) {
    t.minDensityAt.push_back(static_cast<int32_t>(s[kCoords + static_cast<std::size_t>(k)]));
  }
  t.species.assign(s.begin() + static_cast<std::ptrdiff_t>(kCoords) + m.nDim, s.end());
  t.meanPressure = s[kVolume] > 0 ? s[kPressureVolume] / s[kVolume] : 0;
  return t;
}

std::string TotalsFilePath(const Model& m) {
  return OutputPath(m, m.BaseName + "_totals.csv");
}

std::string TotalsHeader(const Model& m) {
  std::string header = "iteration,time [s],mass [kg]";
  for (int k = 0; k <= m.nSpec; ++k) header += ",species " + FormatWhole(k) + " mass [kg]";
  header += ",heat [J],kinetic energy [J],max speed [m/s],min density [kg/m3]";
  for (int k = 1; k <= m.nDim; ++k) header += ",min density x" + FormatWhole(k);
  return header + ",mean pressure [Pa]";
}

std::string TotalsRowOf(const Model& m, const Totals& t) {
  std::string row = FormatWhole(m.IterCount);
  row += ',';
  row += FormatTime(SimulatedTime(m));
  const auto add = [&](double value) {
    row += ',';
    AppendShortest(row, value);
  };
  add(t.mass);
  for (double mass : t.species) add(mass);
  add(t.heat);
  add(t.kinetic);
  add(t.maxSpeed);
  add(t.minDensity);
  for (int32_t x : t.minDensityAt) {
    row += ',';
    row += FormatWhole(x);
  }
  add(t.meanPressure);
  return row;
}

std::vector<NamedChart> TotalsCharts(const SeriesTable& table, const std::string& title) {
  static constexpr ChartedQuantity kQuantities[] = {{"mass", "Mass [kg]"},
                                                    {"heat", "Heat content [J]"},
                                                    {"kinetic", "Kinetic energy [J]"},
                                                    {"speed", "Largest speed [m/s]"},
                                                    {"density", "Smallest density [kg/m3]"},
                                                    {"pressure", "Mean pressure [Pa]"}};
  static constexpr std::string_view kColumns[] = {"mass [kg]",           "heat [J]",
                                                  "kinetic energy [J]",  "max speed [m/s]",
                                                  "min density [kg/m3]", "mean pressure [Pa]"};
  return SeriesCharts(table, title, kQuantities,
                      [](std::size_t q, const std::string& column) -> std::optional<std::string> {
                        // The species masses share the chart of the gas mass.
                        const bool species = q == 0 && column.starts_with("species ") &&
                                             column.ends_with(" mass [kg]");
                        if (column != kColumns[q] && !species) return std::nullopt;
                        return column.substr(0, column.rfind(" ["));
                      });
}

std::string TotalsChartPath(const Model& m, const std::string& word) {
  return OutputPath(m, m.BaseName + "_totals_" + word + ".png");
}

}  // namespace dravik
