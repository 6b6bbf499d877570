#include "part_outputs.h"

#include <cstring>
#include <string>

#include "distributed/part_files.h"
#include "model/grid_shape.h"
#include "model/text_format.h"

namespace dravik::run {
namespace {

// What process 0 decides at the end of an iteration and every process then does.
struct Due {
  bool probeRow = false;  // the display was refreshed and a probe row is owed
  bool save = false;      // SIGUSR1 asked for a save
};

}  // namespace

bool PartOutputs::Begin(const Model& m, PartSession& session, bool recall) {
  const GridShape shape = WholeShape(m);
  for (const ProbePoint& probe : options_.probes) {
    probeCells_.push_back(ProbeProblem(shape, probe).empty() ? ProbeCellNumber(shape, probe) : 0);
  }
  bool ok = true;
  if (session.IsFirst() && !options_.probes.empty()) {
    ok = probes_.Begin(m, shape, options_.probes, recall, session.Port());
  }
  if (!session.Agree(ok)) return false;
  if (options_.vtkEvery > 0) {
    ok = false;
    if (session.IsFirst()) {
      session.Port().Message(
          "--vtk-every is not available under mpirun yet: run the model on one process to "
          "write field snapshots.");
    }
    return session.Agree(ok);
  }
  if (port_ != nullptr && options_.png) port_->UsePng();
  // A refresh before the run (the iteration count a recall shows) owes no probe row.
  if (port_ != nullptr) port_->TakeRefreshed();
  return true;
}

void PartOutputs::RecordProbes(Model& m, PartSession& session) {
  // Each part sends the samples of the probes in its own cells, process 0 puts them in order.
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
  const std::string all = session.Comm().GatherToFirst(
      std::string_view(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(float)));
  if (!session.IsFirst()) return;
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
  probes_.Record(m, session.Port(), samples);
}

void PartOutputs::IterationEnded(Model& m, PartSession& session) {
  Due due;
  if (port_ != nullptr) {
    due.probeRow = port_->TakeRefreshed() && !options_.probes.empty() && probes_.Due(m);
    due.save = TakeSaveRequest();
  }
  session.Comm().Broadcast(due);
  if (due.probeRow) RecordProbes(m, session);
  if (due.save && SaveStatePart(m, session) && session.IsFirst()) {
    session.Port().Message("The state of iteration " + FormatWhole(m.IterCount) +
                           " was saved on request (SIGUSR1); the run goes on.");
  }
}

void PartOutputs::Finish(Model& m, PartSession& session) {
  if (!session.IsFirst() || !options_.plot || options_.probes.empty()) return;
  // The charts are drawn from the probe file alone.
  OutputOptions charts;
  charts.probes = options_.probes;
  charts.plot = true;
  RunOutputs(charts).Finish(m, session.Port());
}

}  // namespace dravik::run
