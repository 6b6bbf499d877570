// Feeds arbitrary bytes to the geometry reader as a ".gmt" file, then sets up what imports and
// computes one iteration of it. Any crash, out-of-bounds read or hang is a fault: a bad file must
// only ever produce a message.
//   build/fuzz/fuzz/geometry_fuzz -max_len=4096 CORPUS_DIR   (it adds files to CORPUS_DIR)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/derived.h"
#include "engine/rates.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "input/run_setup.h"

namespace {

class QuietPort : public dravik::UserPort {
 public:
  void Message(std::string_view) override {}
  std::string Ask(std::string_view, std::string_view answer) override {
    return std::string(answer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/dravik-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  const std::string path = dir + "/f.gmt";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  dravik::Model model;
  model.BatchMode = 1;
  QuietPort port;
  if (!dravik::ReadGeometry(model, port, dir, "f.gmt")) return 0;
  // What imports must set up or be refused, and what sets up must compute one iteration.
  if (model.nCells > 4096 || !dravik::RunSetup(model, port)) return 0;
  for (int stage = 1; stage <= 4; ++stage) {
    dravik::AdvanceStage(model, stage, stage < 4 ? 0.5f * model.DT : model.DT);
    dravik::UpdateDerived(model, port);
    dravik::EvalRates(model, stage);
  }
  return 0;
}
