#include "engine/derived.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/sweep.h"
#include "model/text_format.h"

namespace dravik {

void ReportNegativeDensity(Model& m, UserPort& port) {
  // Every part's own cells whose density is negative or not a number, by their whole-model
  // numbers, gathered in part order, which is cell order.
  std::vector<int32_t> mine;
  for (int32_t c = OwnedBegin(m); c < OwnedEnd(m); ++c) {
    if (!(m.RH[static_cast<std::size_t>(c)] >= 0.0f)) mine.push_back(WholeCell(m, c));
  }
  const std::string all = m.Part.peers->GatherAll(
      std::string_view(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(int32_t)));
  std::vector<int32_t> cells(all.size() / sizeof(int32_t));
  if (!cells.empty()) std::memcpy(cells.data(), all.data(), cells.size() * sizeof(int32_t));
  if (!cells.empty() && m.Outcome.firstNegativeCell == 0) {
    m.Outcome.firstNegativeCell = cells.front();
  }
  for (int32_t c : cells) {
    port.Message("Stopped because of negative density in point " + FormatWhole(c));
    m.StopRun = 1;
    m.Outcome.negativeDensity = true;
  }
}

void UpdateDerived(Model& m, UserPort& port) {
  const Peers& peers = *m.Part.peers;
  const bool negative = AdvanceDeriveCells(m, 0, 0.0f, kDerive, OwnedBegin(m), OwnedEnd(m));
  if (peers.AnyOf(negative)) ReportNegativeDensity(m, port);
  peers.ShareHalos(m, HaloArrays::kStage);
}

}  // namespace dravik
