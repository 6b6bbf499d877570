#include "persistence/spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/atomic_file.h"
#include "io/text_files.h"
#include "io/write_failure.h"
#include "model/peers.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// Uniform on [0, 1) from the model's generator, with the 53 bits a double holds.
double Uniform(Model& m) {
  return static_cast<double>(m.Random() >> 11) * 0x1p-53;
}

// The answer as a count of points: nothing unless it is one non-negative number.
std::optional<int32_t> PointCount(std::string answer) {
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  while (!answer.empty() && blank(answer.back())) answer.pop_back();
  std::size_t start = 0;
  while (start < answer.size() && blank(answer[start])) ++start;
  const std::optional<double> value = ParseDataNumber(std::string_view(answer).substr(start));
  if (!value || !(*value >= 0)) return std::nullopt;
  return RoundToInt<int32_t>(*value);
}

// The positions and velocities of the cells, read from the model held whole, or gathered from
// the parts into one array in cell order, (Pos 1..nDim, Vel 1..nDim) for each cell.
struct SpectrumCells {
  const Model& m;
  std::vector<float> gathered;  // empty for a model held whole
  int32_t count = 0;

  float Pos(int d, int32_t c) const { return gathered.empty() ? m.Pos(d, c) : At(c)[d - 1]; }
  float Vel(int d, int32_t c) const {
    return gathered.empty() ? m.Vel(d, c) : At(c)[m.nDim + d - 1];
  }
  const float* At(int32_t c) const {
    return gathered.data() + static_cast<std::size_t>(c - 1) * 2 * m.nDim;
  }
};

// Part 0 gets every cell's positions and velocities; the others, nothing.
std::optional<SpectrumCells> CellsOnFirst(const Model& m) {
  const Peers& peers = *m.Part.peers;
  SpectrumCells cells{m, {}, WholeCells(m)};
  if (m.Part.wholeCells == 0) return cells;
  const std::size_t record = 2 * static_cast<std::size_t>(m.nDim);
  std::vector<float> mine;
  mine.reserve(record * static_cast<std::size_t>(OwnedEnd(m) - OwnedBegin(m)));
  for (int32_t c = OwnedBegin(m); c < OwnedEnd(m); ++c) {
    for (int d = 1; d <= m.nDim; ++d) mine.push_back(m.Pos(d, c));
    for (int d = 1; d <= m.nDim; ++d) mine.push_back(m.Vel(d, c));
  }
  const std::string all = peers.GatherToFirst(
      std::string_view(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(float)),
      record * sizeof(float));
  if (!peers.IsFirst()) return std::nullopt;
  cells.gathered.resize(all.size() / sizeof(float));
  if (!all.empty()) std::memcpy(cells.gathered.data(), all.data(), all.size());
  return cells;
}

bool WriteSpectrumOf(Model& m, UserPort& port, int32_t points, const SpectrumCells& cells) {
  const int nDim = m.nDim;
  // The wave vectors are drawn whether or not the file can be written, so a failed attempt
  // moves the generator on exactly as a successful one does.
  const auto skipDraws = [&](int64_t lines) {
    m.Random.discard(static_cast<unsigned long long>(lines * nDim));  // one number per draw
  };
  AtomicFile file(OutputPath(m, "DK_spectrum"));
  if (!OpenForSave(m, port, file)) {
    skipDraws(int64_t{points} + 1);
    return false;
  }

  const int32_t last = cells.count;
  const double twoPi = 8.0 * std::atan(1.0);
  std::vector<double> w(static_cast<std::size_t>(nDim) + 1), a(w.size()), b(w.size());
  std::string line;
  bool written = true;
  int64_t i = 0;
  for (; i <= points && written; ++i) {
    double s = 0;
    for (int d = 1; d <= nDim; ++d) {
      const std::size_t di = static_cast<std::size_t>(d);
      const double mode = std::floor(Uniform(m) * WholeDimSize(m, d) / 2.0);
      const double extent = cells.Pos(d, last);
      w[di] = extent != 0 ? twoPi * mode / extent : 0.0;
      s += w[di] * w[di];
    }
    s = std::sqrt(s);
    std::fill(a.begin(), a.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    for (int32_t c = 1; c <= cells.count; ++c) {
      double phase = 0;
      for (int d = 1; d <= nDim; ++d) phase += cells.Pos(d, c) * w[static_cast<std::size_t>(d)];
      const double cosine = std::cos(phase);
      const double sine = std::sin(phase);
      for (int d = 1; d <= nDim; ++d) {
        const double v = cells.Vel(d, c);
        a[static_cast<std::size_t>(d)] += v * cosine;
        b[static_cast<std::size_t>(d)] += v * sine;
      }
    }
    double power = 0;
    for (std::size_t d = 1; d < a.size(); ++d) power = power + a[d] * a[d] + b[d] * b[d];
    line.clear();
    AppendData(line, s);
    line.push_back('\t');
    AppendData(line, power);
    line += kCrLf;
    written = file.Write(line);
  }
  if (!written) skipDraws(points - i + 1);
  if (!written || !file.Commit()) {
    ReportWriteFailure(m, port, file.Path(), *file.Failure());
    return false;
  }
  port.Beep();
  port.Message("Spectrum Done!");
  return true;
}

}  // namespace

bool ComputeSpectrum(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  const std::optional<int32_t> points = PointCount(port.Ask("How many frequency points?", "100"));
  if (!points) return false;
  return WriteSpectrum(m, port, *points);
}

bool WriteSpectrum(Model& m, UserPort& port, int32_t points) {
  const std::optional<SpectrumCells> cells = CellsOnFirst(m);
  bool written = cells && WriteSpectrumOf(m, port, points, *cells);
  m.Part.peers->Broadcast(written);
  return written;
}

std::optional<Chart> SpectrumChart(const Model& m) {
  std::ifstream in(OutputPath(m, "DK_spectrum"), std::ios::binary);
  if (!in) return std::nullopt;
  ListReader list(in);
  std::vector<std::pair<double, double>> lines;
  double s = 0;
  double p = 0;
  ListReader::Result got = ListReader::Result::kEnd;
  while ((got = list.Next(s)) == ListReader::Result::kNumber) {
    if (list.Next(p) != ListReader::Result::kNumber) return std::nullopt;
    lines.emplace_back(s, p);
  }
  if (got != ListReader::Result::kEnd) return std::nullopt;
  // The wave vectors are drawn at random: the line runs through them by wave number.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  ChartSeries series{"power", {}, {}};
  for (const auto& [wave, power] : lines) {
    series.x.push_back(wave);
    series.y.push_back(power);
  }
  return Chart{
      m.BaseName + " velocity spectrum", "wave number [1/m]", "power [m2/s2]", {std::move(series)}};
}

}  // namespace dravik
