// Reads a generated geometry of 100 x 100 x 100 cells (10^6), sets it up for a fresh run and for
// a continuation, and prints the times and the peak memory of the process.
// Usage: geometry_read_bench [cells along each dimension]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "input/geometry_reader.h"
#include "input/run_setup.h"
#include "model/text_format.h"

namespace {

class SilentPort : public dravik::UserPort {
 public:
  void Message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
  }
  std::string Ask(std::string_view, std::string_view answer) override {
    return std::string(answer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
};

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Header line, then n layers of n rows of n fields; every seventh cell carries a definition.
void WriteGeometry(const std::string& path, int n) {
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
        if (cell % 7 == 0) out << "TT350:CC1;0.2:WT-1";
      }
      out << "\r\n";
    }
    out << closing;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100;
  const auto dir = std::filesystem::temp_directory_path() / "dravik-geometry-bench";
  std::filesystem::create_directories(dir);
  WriteGeometry((dir / "bench.gmt").string(), n);
  const long before = PeakKilobytes();

  dravik::Model model;
  model.BatchMode = 1;
  SilentPort port;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = dravik::ReadGeometry(model, port, dir.string(), "bench.gmt");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  std::printf("import of %d cells (%lld bytes of file): %s in %.3f s\n", model.nCells,
              static_cast<long long>(std::filesystem::file_size(dir / "bench.gmt")),
              ok ? "done" : "FAILED", took.count());
  std::printf("geometry text kept: %.1f MB; model arrays: %.1f MB\n",
              static_cast<double>(model.Grid.Bytes()) / 1048576.0,
              static_cast<double>(dravik::ModelArrayBytes(model.nDim, model.nSpec, model.nCells)) /
                  1048576.0);
  std::printf("peak memory after the import: %.1f MB (%.1f MB before it)\n",
              PeakKilobytes() / 1024.0, before / 1024.0);
  if (!ok) return 1;

  // The set-up resets the stop request file in the current directory: keep it in the bench's.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const auto timeSetUp = [&](const char* kind) {
    const auto begin = std::chrono::steady_clock::now();
    const bool done = dravik::RunSetup(model, port);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    std::printf("%s set-up of %d cells: %s in %.3f s\n", kind, model.nCells,
                done ? "done" : "FAILED", spent.count());
    return done;
  };
  bool setUp = timeSetUp("fresh");
  model.RunState = dravik::kContinue;
  setUp = timeSetUp("continuation") && setUp;
  std::printf("peak memory after the set-ups: %.1f MB\n", PeakKilobytes() / 1024.0);
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  return setUp ? 0 : 1;
}
