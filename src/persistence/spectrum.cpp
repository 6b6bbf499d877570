#include "persistence/spectrum.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/write_failure.h"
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

}  // namespace

bool ComputeSpectrum(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  const std::optional<int32_t> points = PointCount(port.Ask("How many frequency points?", "100"));
  if (!points) return false;

  const int nDim = m.nDim;
  // The wave vectors are drawn whether or not the file can be written, so a failed attempt
  // moves the generator on exactly as a successful one does.
  const auto skipDraws = [&](int64_t lines) {
    m.Random.discard(static_cast<unsigned long long>(lines * nDim));  // one number per draw
  };
  AtomicFile file(JoinPath(m.DirPath, "DK_spectrum"));
  if (!OpenForSave(m, port, file)) {
    skipDraws(int64_t{*points} + 1);
    return false;
  }

  const int32_t last = m.nCells;
  const double twoPi = 8.0 * std::atan(1.0);
  std::vector<double> w(static_cast<std::size_t>(nDim) + 1), a(w.size()), b(w.size());
  std::string line;
  bool written = true;
  int64_t i = 0;
  for (; i <= *points && written; ++i) {
    double s = 0;
    for (int d = 1; d <= nDim; ++d) {
      const std::size_t di = static_cast<std::size_t>(d);
      const double mode = std::floor(Uniform(m) * m.DimSize[di] / 2.0);
      const double extent = m.Pos(d, last);
      w[di] = extent != 0 ? twoPi * mode / extent : 0.0;
      s += w[di] * w[di];
    }
    s = std::sqrt(s);
    std::fill(a.begin(), a.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    for (int32_t c = 1; c <= m.nCells; ++c) {
      double phase = 0;
      for (int d = 1; d <= nDim; ++d) phase += m.Pos(d, c) * w[static_cast<std::size_t>(d)];
      const double cosine = std::cos(phase);
      const double sine = std::sin(phase);
      for (int d = 1; d <= nDim; ++d) {
        const double v = m.Vel(d, c);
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
  if (!written) skipDraws(*points - i + 1);
  if (!written || !file.Commit()) {
    ReportWriteFailure(m, port, file.Path(), *file.Failure());
    return false;
  }
  port.Beep();
  port.Message("Spectrum Done!");
  return true;
}

}  // namespace dravik
