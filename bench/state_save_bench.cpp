// Times the "Save" of a model's state file: the whole save (temporary, writes, sync, rename) and
// the text alone (formatted into a sink that drops it), and the "Recall" of the file saved, on
// one thread and on all, as medians.
//
//   state_save_bench FOLDER NAME.gmt [REPS]
//
// imports the model, runs the iterations it asks for, then saves REPS (5) times on each thread
// count into FOLDER/NAME_state and prints "save THREADS SECONDS BYTES" and "text THREADS SECONDS",
// then recalls it REPS times on each and prints "recall THREADS SECONDS".
// engine_bench --write-model 216 1 FILE.gmt writes a model of 10^7 cells.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_port.h"
#include "engine/simulation.h"
#include "engine/threads.h"
#include "input/geometry_reader.h"
#include "persistence/state_file.h"
#include "persistence/state_text.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Fn>
double MedianSeconds(int reps, Fn&& fn) {
  std::vector<double> s;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    if (!fn()) std::exit(1);
    s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: state_save_bench FOLDER NAME.gmt [REPS]\n");
    return 2;
  }
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  dravik::Model model;
  model.BatchMode = 1;
  dravik::bench::BenchPort port;
  if (!dravik::ReadGeometry(model, port, argv[1], argv[2])) return 1;
  if (!dravik::RunSimulation(model, port)) return 1;
  for (int threads : {1, dravik::AvailableCores()}) {
    dravik::SetEngineThreads(threads);
    std::size_t bytes = 0;
    const double text = MedianSeconds(reps, [&] {
      bytes = 0;
      return dravik::EmitStateText(
          model,
          [&](int block, int32_t from, int32_t to, float* out) {
            for (int32_t c = from; c < to; ++c) *out++ = dravik::StateBlockValue(model, block, c);
          },
          [&](std::string_view piece) {
            bytes += piece.size();
            return true;
          });
    });
    const double save = MedianSeconds(reps, [&] { return dravik::SaveState(model, port); });
    std::printf("save %d %.3f %zu\ntext %d %.3f\n", threads, save, bytes, threads, text);
    std::fflush(stdout);
  }
  // The recalls come last, so that every save writes the state the run left.
  for (int threads : {1, dravik::AvailableCores()}) {
    dravik::SetEngineThreads(threads);
    const double recall = MedianSeconds(reps, [&] { return dravik::RecallState(model, port); });
    std::printf("recall %d %.3f\n", threads, recall);
    std::fflush(stdout);
  }
  return 0;
}
