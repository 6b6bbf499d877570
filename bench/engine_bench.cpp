// Runs a 3-D model of 100 x 100 x 100 cells (10^6) for a few iterations and prints
// cell-iterations per second, once on every core and once on a single thread, in the same run
// so the ratio is meaningful on a busy machine. Usage: engine_bench [cells per side] [iterations]
#ifdef _OPENMP
#include <omp.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "persistence/state_file.h"

namespace {

class QuietPort : public dravik::UserPort {
 public:
  void Message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::string Ask(std::string_view, std::string_view answer) override {
    return std::string(answer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
};

// A closed box with a warm, pressurised corner and a second species in one layer.
void WriteBox(const std::string& path, int n, int iterations) {
  std::ofstream out(path, std::ios::binary);
  out << "NS1:DT0.00001:NT" << iterations << ":UT100000";
  for (int f = 1; f < n; ++f) out << '\t';
  out << "\r\n";
  const auto closing = [&] {
    out << 'L';
    for (int f = 1; f < n; ++f) out << '\t';
    out << "\r\n";
  };
  closing();
  for (int layer = 0; layer < n; ++layer) {
    for (int row = 0; row < n; ++row) {
      for (int f = 0; f < n; ++f) {
        if (f > 0) out << '\t';
        if (f < n / 4 && row < n / 4 && layer < n / 4) out << "PP105000:TT350";
        if (layer == n / 2) out << "CC1;0.5";
      }
      out << "\r\n";
    }
    closing();
  }
}

// A fresh run ("Recalc") from the initial state, set-up and end-of-iteration actions included.
double CellIterationsPerSecond(dravik::Model& m, QuietPort& port) {
  const auto start = std::chrono::steady_clock::now();
  dravik::RunSimulation(m, port);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(m.IterCount) * m.nCells / took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 10;
  const auto dir = std::filesystem::temp_directory_path() / "dravik-engine-bench";
  std::filesystem::create_directories(dir);
  WriteBox((dir / "box.gmt").string(), n, iterations);

  dravik::Model model;
  model.BatchMode = 1;
  QuietPort port;
  if (!dravik::ReadGeometry(model, port, dir.string(), "box.gmt")) return 1;

#ifdef _OPENMP
  const int threads = omp_get_max_threads();
#else
  const int threads = 1;
#endif
  const double all = CellIterationsPerSecond(model, port);
#ifdef _OPENMP
  omp_set_num_threads(1);
#endif
  const double one = CellIterationsPerSecond(model, port);
  std::printf("%d cells, %d iterations per run\n", model.nCells, iterations);
  std::printf("%d threads: %.3g cell-iterations/s\n", threads, all);
  std::printf("1 thread:   %.3g cell-iterations/s (speed-up %.2f)\n", one, all / one);

  // The state file of the same model: one save, one recall.
  const auto timed = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double save = timed([&] { dravik::SaveState(model, port); });
  const auto bytes = std::filesystem::file_size(dir / "box_state");
  const double recall = timed([&] { dravik::RecallState(model, port); });
  std::printf("state file of %.0f MB: save %.2f s, recall %.2f s\n", bytes / 1048576.0, save,
              recall);
  std::filesystem::remove_all(dir);
  return 0;
}
