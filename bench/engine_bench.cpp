// The engine's speed and memory against the machine's memory bandwidth, run by hand.
//
// Two 3-D models of one extra species (open faces, walls, an open top held at ambient pressure
// and a hot, pressurised corner): a small one of about 3*10^4 cells (32^3) that lives in cache,
// and a large one of about 10^7 cells (216^3) that does not. Each runs on 1, 2 and all threads,
// several repetitions of a few iterations each, and reports nanoseconds per cell-iteration as
// min / median / max over the repetitions (timed from the first stage to the end of the last
// iteration, so the run set-up is left out). In the same run a STREAM triad a[i] = b[i] + q c[i]
// over three arrays of 80 MB measures the memory bandwidth on the same thread counts, before and
// after the models (the better median counts); its bytes per second divided by the
// cell-iterations per second is the memory traffic one cell-iteration may cost. Each model runs
// in a child process of its own (the bench re-executes itself), so the peak resident size of
// that process, divided by the cell count, is the memory a model needs per cell. The large
// model's child also times its import and first set-up.
//
// Usage: engine_bench [--quick] [--small N] [--large N] [--reps R]
//   --quick     fewer repetitions and iterations, large model 100^3 (a check, not a figure)
//   --small N   cells per side of the small model (default 32)
//   --large N   cells per side of the large model (default 216)
//   --reps R    repetitions per thread count (default 5 for the small model and 3 for the
//               large one, quick 2)
// The environment variable DRAVIK_BENCH_PATH (baseline, avx2, avx512) picks the build of the
// engine's loops; without it the widest the processor runs.
// Two modes for other benchmarks (bench/mpi_scaling):
//   engine_bench --triad                       only the triad on 1, 2 and all threads
//   engine_bench --write-model N NT FILE.gmt   only writes the large model (N^3 cells, NT
//                                              iterations per run) to FILE.gmt; N may also be
//                                              NXxNYxNZ for a box of other sides
#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_port.h"
#include "engine/dispatch.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "input/run_setup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

int Processors() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

void SetThreads(int threads) {
#ifdef _OPENMP
  omp_set_num_threads(threads);
#else
  (void)threads;
#endif
}

// 1, 2 and every processor, without repeats on a small machine.
std::vector<int> ThreadCounts() {
  std::vector<int> counts = {1, 2, Processors()};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [](int t) { return t > Processors(); }),
               counts.end());
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  return counts;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

// Kilobytes of a "VmHWM:" or "VmRSS:" line of /proc/self/status, as bytes.
double StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) * 1024.0;
  }
  return 0;
}

// Times every stage from its first yield and counts the iterations that end.
class TimingPort : public dravik::bench::BenchPort {
 public:
  void Yield() override {
    if (!started) {
      started = true;
      start = Clock::now();
    }
  }
  void IterationEnded(dravik::Model&) override {
    ++iterations;
    end = Clock::now();
  }
  void Reset() {
    started = false;
    iterations = 0;
  }

  bool started = false;
  int iterations = 0;
  Clock::time_point start, end;
};

// A closed box of nx x ny x nz cells of 5 cm with a second species in its middle layer, a hot
// pressurised corner, a wall half across dimension 1, a row of walls on both faces along
// dimension 2, and a top layer held at ambient pressure through which gas leaves and enters.
// Every run of it ("Recalc" or "Cont") is `iterations` iterations long. False when the file
// could not be written.
bool WriteBox(const fs::path& path, int nx, int ny, int nz, int iterations) {
  std::ofstream file(path, std::ios::binary);
  std::string out = "NS1:DT0.00001:DD0;0.05:UT1000000:ST1000000:NT" + std::to_string(iterations);
  out.append(static_cast<std::size_t>(nx - 1), '\t');
  out += "\r\n";
  const auto closing = [&] {
    out += 'L';
    out.append(static_cast<std::size_t>(nx - 1), '\t');
    out += "\r\n";
  };
  closing();
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        if (x > 0) out += '\t';
        if (x < nx / 4 && y < ny / 4 && z < nz / 4) out += "PP110000:TT600:";
        if (x == nx / 2 && y < ny / 2) out += "WV1;1:";
        if (y == ny / 3 && x % 4 == 1) out += "WV2;2:";
        if (z == nz / 2) out += "CC1;0.5:";
        if (z == nz - 1) out += "WP-1";
      }
      out += "\r\n";
    }
    closing();
    file << out;
    out.clear();
  }
  file.close();
  return !file.fail();
}

// ---- child: one model in a process of its own ----

// Imports and sets up the model in `dir` on all threads, runs it once untimed, then `reps`
// continuations on each thread count. Prints "import SECONDS", "run THREADS MIN MEDIAN MAX"
// (ns per cell-iteration) and "memory PEAK START CELLS" (bytes) on standard output.
int RunChild(const fs::path& dir, int reps) {
  const double startBytes = StatusBytes("VmRSS:");
  dravik::Model model;
  model.BatchMode = 1;
  TimingPort port;

  SetThreads(Processors());
  const auto importStart = Clock::now();
  if (!dravik::ReadGeometry(model, port, dir.string(), "box.gmt")) return 1;
  if (!dravik::RunSetup(model, port)) return 1;
  std::printf("import %.4f\n", Seconds(importStart, Clock::now()));
  // DRAVIK_BENCH_PATH=baseline, avx2 or avx512 runs that build of the engine's loops.
  if (const char* path = std::getenv("DRAVIK_BENCH_PATH")) {
    for (const dravik::VectorPath p :
         {dravik::VectorPath::kBaseline, dravik::VectorPath::kAvx2, dravik::VectorPath::kAvx512}) {
      if (dravik::PathName(p) == path) model.EnginePath = p;
    }
  }
  if (!dravik::RunSimulation(model, port)) return 1;

  for (int threads : ThreadCounts()) {
    SetThreads(threads);
    std::vector<double> ns;
    for (int rep = 0; rep < reps; ++rep) {
      port.Reset();
      if (!dravik::ContinueRun(model, port) || port.iterations == 0) return 1;
      ns.push_back(Seconds(port.start, port.end) * 1e9 / port.iterations / model.nCells);
    }
    const Spread s = SpreadOf(ns);
    std::printf("run %d %.3f %.3f %.3f\n", threads, s.min, s.median, s.max);
  }
  std::printf("memory %.0f %.0f %d\n", StatusBytes("VmHWM:"), startBytes, model.nCells);
  return 0;
}

// ---- parent: the triad, the children and the table ----

// Bytes per second of the triad a[i] = b[i] + q c[i] (24 bytes per element) on `threads`
// threads, min / median / max over `reps` passes after one warm-up pass.
Spread Triad(double* a, const double* b, const double* c, long n, int threads, int reps) {
  SetThreads(threads);
  const double q = 3.0;
  std::vector<double> rates;
  for (int rep = 0; rep <= reps; ++rep) {
    const auto start = Clock::now();
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
    for (long i = 0; i < n; ++i) a[i] = b[i] + q * c[i];
    const double took = Seconds(start, Clock::now());
    if (rep > 0) rates.push_back(24.0 * static_cast<double>(n) / took);
  }
  return SpreadOf(rates);
}

// The triad on each of `threads` over three arrays of 80 MB each, far beyond any cache, first
// touched by the threads that use them. A thread count keeps the better median of this and
// any earlier measure in `best`.
void MeasureTriad(const std::vector<int>& threads, int reps, std::map<int, Spread>& best) {
  const long n = 10'000'000;
  std::unique_ptr<double[]> a(new double[n]), b(new double[n]), c(new double[n]);
  SetThreads(Processors());
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
  for (long i = 0; i < n; ++i) {
    a[i] = 0;
    b[i] = 1;
    c[i] = 2;
  }
  for (int t : threads) {
    const Spread s = Triad(a.get(), b.get(), c.get(), n, t, reps);
    if (best.count(t) == 0 || s.median > best[t].median) best[t] = s;
  }
}

// Only the triad, on 1, 2 and all threads: "triad THREADS MIN MEDIAN MAX" in GB/s per line.
int TriadMain() {
  std::map<int, Spread> triad;
  MeasureTriad(ThreadCounts(), 20, triad);
  for (const auto& [threads, s] : triad) {
    std::printf("triad %d %.2f %.2f %.2f\n", threads, s.min / 1e9, s.median / 1e9, s.max / 1e9);
  }
  return 0;
}

struct ChildResult {
  bool ok = false;
  double importSeconds = 0;
  std::map<int, Spread> ns;  // per thread count
  double peakBytes = 0, startBytes = 0;
  long cells = 0;
};

ChildResult RunModel(const std::string& self, int side, int iterations, int reps) {
  const fs::path dir = fs::temp_directory_path() / ("dravik-engine-bench-" + std::to_string(side));
  fs::create_directories(dir);
  WriteBox(dir / "box.gmt", side, side, side,
           iterations);  // a file not written fails the child's import
  const std::string command =
      "'" + self + "' --child '" + dir.string() + "' " + std::to_string(reps);
  ChildResult result;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
      std::istringstream in(line);
      std::string key;
      in >> key;
      if (key == "import") {
        in >> result.importSeconds;
      } else if (key == "run") {
        int threads = 0;
        Spread s;
        in >> threads >> s.min >> s.median >> s.max;
        result.ns[threads] = s;
      } else if (key == "memory") {
        in >> result.peakBytes >> result.startBytes >> result.cells;
      }
    }
    result.ok = pclose(pipe.release()) == 0 && result.cells > 0;
  }
  fs::remove_all(dir);
  return result;
}

int ParentMain(const std::string& self, bool quick, int small, int large, int reps, int largeReps) {
  const std::vector<int> threads = ThreadCounts();
  std::printf(
      "engine_bench%s: %d processors, threads %s; small %d^3 (%d reps), large %d^3 (%d reps)\n",
      quick ? " --quick" : "", Processors(),
      [&] {
        std::string list;
        for (int t : threads) list += (list.empty() ? "" : ", ") + std::to_string(t);
        return list;
      }()
          .c_str(),
      small, reps, large, largeReps);
  std::fflush(stdout);

  // The triad runs before the models and again after them; on a shared machine the load of
  // other work comes and goes, so the better of the two medians stands for what the memory
  // delivers.
  std::map<int, Spread> triad;
  MeasureTriad(threads, quick ? 5 : 20, triad);

  struct Case {
    const char* name;
    int side;
    int iterations;
    int reps;
    ChildResult result;
  };
  std::vector<Case> cases = {{"small", small, quick ? 5 : 20, reps, {}},
                             {"large", large, quick ? 1 : 2, largeReps, {}}};
  for (Case& k : cases) {
    std::fprintf(stderr, "running the %s model (%d^3 cells)...\n", k.name, k.side);
    k.result = RunModel(self, k.side, k.iterations, k.reps);
    if (!k.result.ok) {
      std::fprintf(stderr, "the %s model did not run\n", k.name);
      return 1;
    }
  }
  MeasureTriad(threads, quick ? 5 : 20, triad);

  std::printf("\n%-6s %9s %7s | %-26s %12s | %10s %12s | %11s %11s\n", "model", "cells", "threads",
              "ns/cell-it min/med/max", "cell-it/s", "triad GB/s", "triad B/c-it", "peak B/cell",
              "B/cell+");
  for (const Case& k : cases) {
    const ChildResult& r = k.result;
    for (int t : threads) {
      const Spread& s = r.ns.at(t);
      const double cellIts = 1e9 / s.median;
      char spread[64];
      std::snprintf(spread, sizeof spread, "%.1f / %.1f / %.1f", s.min, s.median, s.max);
      std::printf("%-6s %9ld %7d | %-26s %12.4g | %10.2f %12.1f | %11.0f %11.0f\n", k.name, r.cells,
                  t, spread, cellIts, triad[t].median / 1e9, triad[t].median / cellIts,
                  r.peakBytes / r.cells, (r.peakBytes - r.startBytes) / r.cells);
    }
  }
  const ChildResult& smallRun = cases[0].result;
  const ChildResult& largeRun = cases[1].result;
  const int all = threads.back();
  std::printf("\nimport + set-up of the large model (%ld cells, %d threads): %.2f s\n",
              largeRun.cells, all, largeRun.importSeconds);
  std::printf("\n%-52s %12s %10s\n", "measure", "value", "target");
  std::printf("%-52s %12.1f %10s\n", "1 thread, small model: ns per cell-iteration",
              smallRun.ns.at(1).median, "<= 150");
  std::printf("%-52s %12.1f %10s\n", "all threads, large model: B triad per cell-iteration",
              triad[all].median * largeRun.ns.at(all).median / 1e9, "<= 600");
  std::printf("%-52s %11.2fx %10s\n", "scaling 1 -> all threads, large model",
              largeRun.ns.at(1).median / largeRun.ns.at(all).median, ">= 10x");
  std::printf("%-52s %12.0f %10s\n", "memory, nDim 3 nSpec 1: peak B per cell (large)",
              largeRun.peakBytes / largeRun.cells, "<= 320");
  std::printf("%-52s %11.2fs %10s\n", "import + set-up, large model", largeRun.importSeconds,
              "<= 2 s");
  std::printf("(B/cell+ is the peak above the process's size before the import.)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") {
    return RunChild(argv[2], std::atoi(argv[3]));
  }
  if (argc == 2 && std::string(argv[1]) == "--triad") return TriadMain();
  if (argc == 5 && std::string(argv[1]) == "--write-model") {
    // N for a cube, or NXxNYxNZ.
    int sides[3] = {0, 0, 0};
    char* at = argv[2];
    for (int d = 0; d < 3; ++d) {
      sides[d] = static_cast<int>(std::strtol(at, &at, 10));
      if (*at != 'x') break;
      ++at;
    }
    if (sides[1] == 0) sides[1] = sides[2] = sides[0];
    const int iterations = std::atoi(argv[3]);
    if (*at != '\0' || std::min({sides[0], sides[1], sides[2]}) < 2 || iterations < 1) {
      std::fprintf(stderr, "engine_bench: the sides must be at least 2 and NT at least 1\n");
      return 1;
    }
    if (WriteBox(argv[4], sides[0], sides[1], sides[2], iterations)) return 0;
    std::fprintf(stderr, "engine_bench: could not write %s\n", argv[4]);
    return 1;
  }
  bool quick = false;
  int small = 32;
  int large = 0;
  int reps = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--small" && hasValue) {
      small = std::atoi(argv[++i]);
    } else if (arg == "--large" && hasValue) {
      large = std::atoi(argv[++i]);
    } else if (arg == "--reps" && hasValue) {
      reps = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: engine_bench [--quick] [--small N] [--large N] [--reps R]\n");
      return 1;
    }
  }
  if (large == 0) large = quick ? 100 : 216;
  int largeReps = reps;
  if (reps == 0) {
    reps = quick ? 2 : 5;
    largeReps = quick ? 2 : 3;
  }
  if (small < 2 || large < 2 || reps < 1) {
    std::fprintf(stderr, "engine_bench: sides must be at least 2 and reps at least 1\n");
    return 1;
  }
  return ParentMain(fs::read_symlink("/proc/self/exe").string(), quick, small, large, reps,
                    largeReps);
}
