// Feeds arbitrary bytes to "import rad" as the view factor file of a small imported model, then
// runs one stage of the rates with what was imported. A bad file must only ever produce a
// message and must never let a link outside the model's cells reach the engine.
#include <cstdint>
#include <cstdlib>

#include "engine/derived.h"
#include "engine/rates.h"
#include "fuzz_support.h"
#include "input/run_setup.h"
#include "persistence/view_factors.h"

namespace {

const dravik::Model& SetUpDuct() {
  static const dravik::Model model = [] {
    dravik::Model m = dravik::fuzz::ImportedDuct();
    dravik::fuzz::QuietPort port;
    if (!dravik::RunSetup(m, port)) std::abort();
    return m;
  }();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dravik::Model model = SetUpDuct();
  dravik::fuzz::WriteBytes(dravik::fuzz::ScratchDir() + "/duct_rad", data, size);
  dravik::fuzz::QuietPort port;
  if (!dravik::ImportViewFactors(model, port)) {
    if (model.RadOn != 0 || model.RadN != 0) std::abort();  // a refused file changes nothing
    return 0;
  }
  if (model.RadCell.size() != static_cast<std::size_t>(model.RadN) + 1 ||
      model.RadF.size() != model.RadCell.size()) {
    std::abort();
  }
  for (const auto& link : model.RadCell) {
    if (link[0] < 0 || link[0] > model.nCells) std::abort();
    if (link[1] < -model.nCells || link[1] > model.nCells) std::abort();
  }
  dravik::UpdateDerived(model, port);
  dravik::EvalRates(model, 1);
  return 0;
}
