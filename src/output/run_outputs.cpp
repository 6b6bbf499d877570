#include "output/run_outputs.h"

#include <cstring>
#include <optional>
#include <string>

#include "io/atomic_file.h"
#include "io/write_failure.h"
#include "model/grid_shape.h"
#include "model/text_format.h"
#include "persistence/state_file.h"

namespace dravik {
namespace {

// What part 0 decides at the end of an iteration and every part then does.
struct Due {
  bool probeRow = false;   // the display was refreshed and a probe row is owed
  bool totalsRow = false;  // the same for the totals
  bool save = false;       // a save was asked for
};

// Tells the user that a save asked for from outside the run (SIGUSR1) was written.
void TellSavedOnRequest(const Model& m, UserPort& port) {
  port.Message("The state of iteration " + FormatWhole(m.IterCount) +
               " was saved on request (SIGUSR1); the run goes on.");
}

}  // namespace

bool RunOutputs::Begin(const Model& m, UserPort& port, bool recall) {
  const Peers& peers = *m.Part.peers;
  const GridShape shape = WholeShape(m);
  for (const ProbePoint& probe : options_.probes) {
    probeCells_.push_back(ProbeProblem(shape, probe).empty() ? ProbeCellNumber(shape, probe) : 0);
  }
  bool ok = true;
  if (peers.IsFirst() && !options_.probes.empty()) {
    ok = probes_.Begin(m, shape, options_.probes, recall, port);
  }
  // Every run keeps its totals; a continued run of a model whose species or dimensions changed
  // starts them anew.
  if (peers.IsFirst() && ok) {
    totals_.Begin(m, TotalsFilePath(m), TotalsHeader(m), recall, SeriesFile::Start::kAlways, {},
                  port);
  }
  if (!Agree(peers, port, ok)) return false;
  if (peers.IsFirst() && options_.vtkEvery > 0) vtk_.Begin(m, recall, port);
  return true;
}

void RunOutputs::RecordRows(Model& m, UserPort& port, bool probes, bool totals) {
  if (probes) RecordProbes(m, port);
  if (!totals) return;
  const Totals sums = CollectTotals(m);
  if (!m.Part.peers->IsFirst()) return;
  totals_.Record(m, port, TotalsRowOf(m, sums));
  lastTotals_ = sums;
}

void RunOutputs::RecordProbes(Model& m, UserPort& port) {
  // Each part sends the samples of the probes in its own cells; part 0 puts them in order.
  const Peers& peers = *m.Part.peers;
  const int32_t ownBegin = WholeCell(m, OwnedBegin(m));
  const int32_t ownEnd = WholeCell(m, OwnedEnd(m));
  const std::size_t values = 3 + static_cast<std::size_t>(m.nDim);
  std::vector<float> mine;
  for (std::size_t i = 0; i < probeCells_.size(); ++i) {
    const int32_t c = probeCells_[i];
    if (c < ownBegin || c >= ownEnd) continue;
    const ProbeSample s = CollectProbeSample(m, c - m.Part.cellBase);
    mine.push_back(static_cast<float>(i));
    mine.insert(mine.end(), {s.tt, s.pp, s.rh});
    mine.insert(mine.end(), s.vel.begin(), s.vel.end());
  }
  const std::string all = peers.GatherToFirst(
      std::string_view(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(float)));
  if (!peers.IsFirst()) return;
  std::vector<float> got(all.size() / sizeof(float));
  if (!got.empty()) std::memcpy(got.data(), all.data(), got.size() * sizeof(float));
  std::vector<ProbeSample> samples(probeCells_.size());
  for (std::size_t at = 0; at + 1 + values <= got.size(); at += 1 + values) {
    ProbeSample& s = samples[static_cast<std::size_t>(got[at])];
    s.tt = got[at + 1];
    s.pp = got[at + 2];
    s.rh = got[at + 3];
    s.vel.assign(got.begin() + static_cast<std::ptrdiff_t>(at + 4),
                 got.begin() + static_cast<std::ptrdiff_t>(at + 1 + values));
  }
  probes_.Record(m, port, samples);
}

void RunOutputs::IterationEnded(Model& m, UserPort& port, bool refreshed, bool saveAsked) {
  const Peers& peers = *m.Part.peers;
  if (options_.vtkEvery > 0 && m.IterCount % options_.vtkEvery == 0) vtk_.Write(m, port);
  Due due;
  if (peers.IsFirst()) {
    due.probeRow = refreshed && probes_.Due(m);
    due.totalsRow = refreshed && totals_.Due(m);
    due.save = saveAsked;
  }
  peers.Broadcast(due);
  RecordRows(m, port, due.probeRow, due.totalsRow);
  if (due.save && SaveState(m, port) && peers.IsFirst()) TellSavedOnRequest(m, port);
}

void RunOutputs::Finish(Model& m, UserPort& port) {
  const Peers& peers = *m.Part.peers;
  if (options_.vtkEvery > 0) vtk_.Write(m, port);
  // A run that ends at its limit or at a negative density has refreshed the display in its
  // last iteration; one stopped by the stop request file or a signal after that refresh has
  // not, and is owed its last rows here.
  Due due;
  if (peers.IsFirst()) {
    due.probeRow = probes_.Due(m);
    due.totalsRow = totals_.Due(m);
  }
  peers.Broadcast(due);
  RecordRows(m, port, due.probeRow, due.totalsRow);
  if (!peers.IsFirst() || !options_.plot) return;
  if (!options_.probes.empty()) DrawCharts(m, port, ProbeFilePath(m), ProbeCharts, ProbeChartPath);
  DrawCharts(m, port, TotalsFilePath(m), TotalsCharts, TotalsChartPath);
}

void RunOutputs::DrawCharts(Model& m, UserPort& port, const std::string& file, ChartsOf charts,
                            ChartPath chartPath) {
  const std::optional<SeriesTable> table = ReadSeriesTable(file);
  if (!table) {
    port.Message(OpenErrorLines(file, "it is missing or holds no table"));
    return;
  }
  for (const NamedChart& chart : charts(*table, m.BaseName)) {
    const std::string path = chartPath(m, chart.word);
    if (!saveChart_(chart.chart, kChartWidth, kChartHeight, path)) {
      ReportWriteFailure(m, port, path, FileFailure{});
    }
  }
}

}  // namespace dravik
