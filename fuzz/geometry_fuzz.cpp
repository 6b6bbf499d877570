// Feeds arbitrary bytes to the geometry reader as a ".gmt" file, then sets up what imports and
// computes one iteration of it. Any crash, out-of-bounds read or hang is a fault: a bad file must
// only ever produce a message.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/derived.h"
#include "engine/rates.h"
#include "engine/simulation.h"
#include "fuzz_support.h"
#include "input/run_setup.h"
#include "model/text_format.h"

namespace {

// Inputs whose arrays could exceed this many cell-species values are skipped: the import sizes
// every array before anything can be checked, and a large model would make one input slow.
constexpr double kMaxCellSpecies = 1 << 13;

// An upper bound of nCells x (nSpec + 1) from the raw text. The cells are at most the fields of
// the first line times the lines; the species count is the number after some "NS", at most the
// largest number read after any "NS" of the text (commas taken as decimal points, plus one for
// rounding).
double CellSpeciesBound(std::string_view text) {
  double lines = 1;
  for (char ch : text) lines += ch == '\n' || ch == '\r';
  const std::size_t firstEnd = text.find_first_of("\r\n");
  const std::string_view first = text.substr(0, firstEnd);
  const double columns = 1.0 + static_cast<double>(std::count(first.begin(), first.end(), '\t'));
  double species = 1;
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if ((text[at] == 'N' || text[at] == 'n') && (text[at + 1] == 'S' || text[at + 1] == 's')) {
      std::string rest(text.substr(at + 2));
      std::replace(rest.begin(), rest.end(), ',', '.');
      const double n = std::fabs(dravik::ReadNumber(rest)) + 2;
      species = std::max(species, std::isfinite(n) ? n : kMaxCellSpecies);
    }
  }
  return columns * lines * species;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (CellSpeciesBound(text) > kMaxCellSpecies) return 0;
  dravik::fuzz::WriteBytes(dravik::fuzz::ScratchDir() + "/f.gmt", data, size);
  dravik::Model model;
  model.BatchMode = 1;
  dravik::fuzz::QuietPort port;
  if (!dravik::ReadGeometry(model, port, dravik::fuzz::ScratchDir(), "f.gmt")) return 0;
  // What imports must set up or be refused, and what sets up must compute one iteration.
  if (!dravik::RunSetup(model, port)) return 0;
  for (int stage = 1; stage <= 4; ++stage) {
    dravik::AdvanceStage(model, stage, stage < 4 ? 0.5f * model.DT : model.DT);
    dravik::UpdateDerived(model, port);
    dravik::EvalRates(model, stage);
  }
  return 0;
}
