// Reads generated geometries of n x n x n cells, sets each up for a fresh run and for a
// continuation, and prints the median times of several rounds, the time of sizing the model's
// arrays alone, the peak memory of the process and a digest of every array after each set-up
// (equal digests = equal results, bit for bit).
// Usage: geometry_read_bench [-r] [rounds [n ...]]   (default: 3 rounds of n = 100 and n = 216,
// that is 10^6 and about 10^7 cells; -r adds texts that reach other cells of a slice)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_port.h"
#include "input/geometry_reader.h"
#include "input/run_setup.h"
#include "model/text_format.h"

namespace {

using SilentPort = dravik::bench::BenchPort;

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Header line, then n layers of n rows of n fields. The cells carry a mix of texts: every
// seventh a temperature, species and flag, every eleventh a size and drag, every thirteenth a
// face velocity, every 101st one of many distinct temperatures. With `reaching`, a few cells
// also give sizes and volume factors to whole slices.
void WriteGeometry(const std::string& path, int n, bool reaching) {
  std::ofstream out(path, std::ios::binary);
  out << "NS1:DT0.001:NT100:UT10";
  for (int f = 1; f < n; ++f) out << "\tTT293";
  out << "\r\n";
  std::string closing(static_cast<std::size_t>(n + 2), '\t');  // "L", n - 1 tabs, CR LF
  closing.front() = 'L';
  closing[closing.size() - 2] = '\r';
  closing.back() = '\n';
  out << closing;
  long cell = 0;
  for (int layer = 0; layer < n; ++layer) {
    for (int row = 0; row < n; ++row) {
      for (int f = 0; f < n; ++f, ++cell) {
        if (f > 0) out << '\t';
        if (reaching && cell % 100003 == 5) {
          out << (cell % 2 == 0 ? "DD-1;0.012" : "HH2;0.9");
        } else if (cell % 101 == 0) {
          out << "TT" << 300 + cell % 977 << ".5";
        } else if (cell % 7 == 0) {
          out << "TT350:CC1;0.2:WT-1";
        } else if (cell % 11 == 0) {
          out << "dd2;0,02:RR5";
        } else if (cell % 13 == 0) {
          out << "VV1;0.5:WV1;-1";
        }
      }
      out << "\r\n";
    }
    out << closing;
  }
}

// FNV-1a over the bytes of every per-cell array and the run parameters.
uint64_t Digest(const dravik::Model& m) {
  uint64_t h = 1469598103934665603ull;
  const auto raw = [&h](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  const auto vec = [&raw](const auto& v) { raw(v.data(), v.size() * sizeof(v[0])); };
  const auto table = [&raw](const auto& t) { raw(t.Row(t.Lo()), t.Bytes()); };
  for (const auto* v :
       {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH, &m.Vol, &m.CellMass}) {
    vec(*v);
  }
  for (const auto* v : {&m.WT, &m.WP, &m.WC}) vec(*v);
  for (const auto* t :
       {&m.CC, &m.VV, &m.DD, &m.Pos, &m.Vel, &m.InvDx, &m.FaceA, &m.CondK, &m.ViscK}) {
    table(*t);
  }
  table(m.WV);
  raw(m.Mom.Slot(1, 0), m.Mom.Bytes());
  raw(m.SpMass.Slot(0, 0), m.SpMass.Bytes());
  raw(m.Heat.Slot(0), m.Heat.Bytes());
  vec(m.Stride);
  for (const auto* v : {&m.DT, &m.Rgas}) raw(v, sizeof(*v));
  for (const auto* v : {&m.MaxIter, &m.IterCount, &m.DispEvery}) raw(v, sizeof(*v));
  return h;
}

bool Measure(const std::filesystem::path& dir, int n, int rounds, bool reaching) {
  const std::string name = "bench" + std::to_string(n) + ".gmt";
  WriteGeometry((dir / name).string(), n, reaching);
  std::vector<double> imports, allocations, fresh, continued, totals;
  uint64_t freshDigest = 0, continuedDigest = 0;
  int32_t cells = 0;
  SilentPort port;
  for (int round = 0; round < rounds; ++round) {
    dravik::Model model;
    model.BatchMode = 1;
    auto start = std::chrono::steady_clock::now();
    if (!dravik::ReadGeometry(model, port, dir.string(), name)) return false;
    imports.push_back(Seconds(start));
    cells = model.nCells;

    start = std::chrono::steady_clock::now();
    if (!dravik::RunSetup(model, port)) return false;
    fresh.push_back(Seconds(start));
    totals.push_back(imports.back() + fresh.back());
    freshDigest = Digest(model);

    model.RunState = dravik::kContinue;
    start = std::chrono::steady_clock::now();
    if (!dravik::RunSetup(model, port)) return false;
    continued.push_back(Seconds(start));
    continuedDigest = Digest(model);

    // What sizing the arrays alone costs, inside the import.
    dravik::Model shape;
    shape.nDim = model.nDim;
    shape.nSpec = model.nSpec;
    shape.nCells = model.nCells;
    shape.DimSize = model.DimSize;
    model = dravik::Model();
    start = std::chrono::steady_clock::now();
    dravik::AllocateModel(shape);
    allocations.push_back(Seconds(start));
  }
  std::printf("%d cells (%lld bytes of file%s), median of %d rounds:\n", cells,
              static_cast<long long>(std::filesystem::file_size(dir / name)),
              reaching ? ", texts reaching slices" : "", rounds);
  std::printf(
      "  import %.3f s (of it sizing the arrays %.3f s), fresh set-up %.3f s, "
      "import + fresh set-up %.3f s, continuation set-up %.3f s\n",
      Median(imports), Median(allocations), Median(fresh), Median(totals), Median(continued));
  std::printf("  digest after the fresh set-up %016llx, after the continuation %016llx\n",
              static_cast<unsigned long long>(freshDigest),
              static_cast<unsigned long long>(continuedDigest));
  std::printf("  model arrays %.1f MB; peak memory of the process so far %.1f MB\n",
              static_cast<double>(dravik::ModelArrayBytes(3, 1, cells)) / 1048576.0,
              PeakKilobytes() / 1024.0);
  std::filesystem::remove(dir / name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool reaching = argc > 1 && std::string(argv[1]) == "-r";
  if (reaching) ++first;
  const int rounds = argc > first ? std::max(1, std::atoi(argv[first])) : 3;
  std::vector<int> sizes;
  for (int i = first + 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 216};
  const auto dir = std::filesystem::temp_directory_path() / "dravik-geometry-bench";
  std::filesystem::create_directories(dir);
  // The set-up resets the stop request file in the current directory: keep it in the bench's.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  bool ok = true;
  for (int n : sizes) ok = Measure(dir, n, rounds, reaching) && ok;
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
