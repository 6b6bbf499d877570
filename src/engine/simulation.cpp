#include "engine/simulation.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "engine/derived.h"
#include "engine/end_of_iteration.h"
#include "engine/rates.h"
#include "engine/sweep.h"
#include "input/model_check.h"
#include "input/run_setup.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// Pos along the slowest dimension is the sum of the sizes of the cells below, which lie in the
// parts before: each part gets the positions of the slice below its own from the part before,
// sums on from there, and hands its last slice's on to the next. A model held whole has summed
// them all in its set-up.
void SumPositionsAcrossParts(Model& m) {
  const Peers& peers = *m.Part.peers;
  const int k = m.nDim;
  const std::size_t slice = static_cast<std::size_t>(m.Stride[k]);
  float* pos = m.Pos.Row(k);
  const float* dd = m.DD.Row(k);
  const std::size_t own = static_cast<std::size_t>(OwnedBegin(m));
  const std::size_t end = static_cast<std::size_t>(OwnedEnd(m));
  if (peers.Rank() > 0) {
    peers.Receive(pos + own - slice, slice * sizeof(float), peers.Rank() - 1, 0);
    for (std::size_t c = own; c < end; ++c) {
      pos[c] = ToSingle(double{dd[c - slice]} + pos[c - slice]);
    }
  }
  if (peers.Rank() + 1 < peers.Size()) {
    peers.Send(pos + end - slice, slice * sizeof(float), peers.Rank() + 1, 0);
  }
}

// The cells of a part: its own, the edge slices its neighbours read and the middle between. A
// model held whole has no edges: its middle is every cell.
struct StageCellRanges {
  explicit StageCellRanges(const Model& m)
      : slice(m.nDim > 0 ? m.Stride[m.nDim] : 0),
        begin(OwnedBegin(m)),
        end(OwnedEnd(m)),
        lower(m.Part.index > 0),
        upper(m.Part.index + 1 < m.Part.count) {
    middleBegin = lower ? begin + slice : begin;
    middleEnd = upper ? end - slice : end;
    if (middleEnd < middleBegin) middleEnd = middleBegin;  // one slice, both edges
  }
  // Calls fn(b, e) for the edge slices, each once: a part of one slice between two neighbours
  // has one edge slice for both.
  template <class Fn>
  void Edges(Fn&& fn) const {
    if (lower) fn(begin, begin + slice);
    if (upper && !(lower && end - begin == slice)) fn(end - slice, end);
  }
  int32_t slice, begin, end;
  bool lower, upper;
  int32_t middleBegin = 0, middleEnd = 0;
};

// The state update, the derived quantities and the rates of stage s on this part's cells: the
// edge slices are derived first, and their halo messages travel while the middle is derived and
// its rates summed in one pass; the edges' rates, which read the halos, come last. Returns
// whether a density failed the check.
bool Stage(Model& m, int s, float h, const StageCellRanges& cells, StageExchange& exchange) {
  bool negative = false;
  cells.Edges([&](int32_t b, int32_t e) {
    if (AdvanceDeriveCells(m, s, h, kAdvance | kDerive, b, e)) negative = true;
  });
  exchange.SendEdges();
  if (StageCells(m, s, h, cells.middleBegin, cells.middleEnd)) negative = true;
  exchange.SendTemperatures(m);
  exchange.ReceiveHalos();
  cells.Edges([&](int32_t b, int32_t e) { RatesCells(m, s, b, e); });
  if (m.RadOn == 1 && !exchange.AddRadiation(m, s)) AddRadiation(m, s);
  return negative;
}

// The stable step estimate of the whole model: the smallest of the parts' own.
double StableStepOfEveryPart(const Model& m) {
  const TimeStepLimit step = EstimateStableStep(m);
  const double mine = step.known ? step.stableDt : 0.0;
  const std::string all =
      m.Part.peers->GatherAll(std::string_view(reinterpret_cast<const char*>(&mine), sizeof mine));
  double smallest = 0;
  for (std::size_t at = 0; at + sizeof mine <= all.size(); at += sizeof mine) {
    double part = 0;
    std::memcpy(&part, all.data() + at, sizeof part);
    if (part > 0 && (smallest == 0 || part < smallest)) smallest = part;
  }
  return smallest;
}

}  // namespace

void AdvanceStage(Model& m, int s, float h) {
  AdvanceDerivePass(m, s, h, kAdvance);
}

bool SetUpEveryPart(Model& m, UserPort& port) {
  const bool ready = RunSetup(m, port);
  if (m.nDim == 0) {
    port.Message("No geometry");
    return false;
  }
  if (!Agree(*m.Part.peers, port, ready)) return false;
  SumPositionsAcrossParts(m);
  m.Part.peers->ShareHalos(m, HaloArrays::kAll);
  return true;
}

bool RunSimulation(Model& m, UserPort& port) {
  // What a run reports only once, and how it went, start afresh with every run.
  m.Notices = {};
  m.Outcome = {};
  if (!SetUpEveryPart(m, port)) return false;
  m.Outcome.stableStep = StableStepOfEveryPart(m);
  m.WorkSlot = 5;
  m.StopRun = 0;
  StartOfRun(m, port);

  const Peers& peers = *m.Part.peers;
  const StageCellRanges cells(m);
  const std::unique_ptr<StageExchange> exchange = peers.StageExchangeFor(m);
  for (;;) {
    ++m.IterCount;
    for (int s = 1; s <= 4; ++s) {
      // Stage length, held in single precision; stage 1 does not use it.
      const float h = s < 4 ? static_cast<float>(static_cast<double>(m.DT) * 0.5) : m.DT;
      port.Yield();
      if (peers.AnyOf(Stage(m, s, h, cells, *exchange))) ReportNegativeDensity(m, port);
    }
    // A stop asked for during the stages (a signal seen by part 0) reaches every part at the
    // start of the end-of-iteration actions, before any of them that differ at a stop.
    if (m.IterCount >= m.MaxIter && m.MaxIter >= 0) m.StopRun = 1;
    // A run without limit still ends before the iteration counter would overflow.
    if (m.IterCount == std::numeric_limits<int32_t>::max()) m.StopRun = 1;
    EndOfIteration(m, port);
    if (m.StopRun == 1) return true;
  }
}

bool ContinueRun(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("load an input geometry first");
    return false;
  }
  m.RunState = kContinue;
  return RunSimulation(m, port);
}

bool ContCommand(Model& m, UserPort& port) {
  if (m.RunState == kImported) return RunSimulation(m, port);
  return ContinueRun(m, port);
}

}  // namespace dravik
