#include "part_outputs.h"

#include <cstring>
#include <string>

#include "distributed/part_files.h"
#include "io/atomic_file.h"
#include "io/write_failure.h"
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
  if (session.IsFirst() && options_.vtkEvery > 0) vtk_.Begin(m, recall, session.Port());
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

void PartOutputs::WriteSnapshot(Model& m, PartSession& session) {
  bool due = session.IsFirst() && vtk_.Due(m);
  session.Comm().Broadcast(due);
  if (!due) return;
  const int rank = session.Comm().Rank();
  const int32_t iteration = m.IterCount;
  // Up to three dimensions the processes' pieces make one grid; beyond, every part of the
  // snapshot lies whole in one process, which writes it as one process would.
  const bool pieces = m.nDim <= 3;
  std::string key;  // the failed files' name among the model's failed files
  std::string failure;
  const auto write = [&](VtkCells cells, const std::string& name) {
    const std::string path = JoinPath(m.DirPath, name);
    std::string error;
    if (WriteVtkCells(m, cells, path, error)) return true;
    failure = OpenErrorLines(path) + ": " + error;
    return false;
  };
  if (pieces) {
    if (OwnedEnd(m) > OwnedBegin(m) &&
        !write({OwnedBegin(m), OwnedEnd(m)}, VtkRankPieceName(m, iteration, rank))) {
      key = JoinPath(m.DirPath, m.BaseName + "_nnnnnnn_r" + FormatWhole(rank) + ".vtu");
    }
  } else {
    const int32_t perPart = m.Stride[4];
    const int64_t firstPart = (WholeCell(m, OwnedBegin(m)) - 1) / perPart;
    const int64_t endPart = (WholeCell(m, OwnedEnd(m)) - 1) / perPart;
    for (int64_t p = firstPart; p < endPart; ++p) {
      if (!write(VtkPartCells(m, p), VtkPieceName(m, iteration, p))) {
        key = JoinPath(m.DirPath, m.BaseName + "_nnnnnnn.vtu");
        break;
      }
    }
  }
  // The first failure in process order reaches process 0: the key, a zero byte and the text.
  const PartFinding first = FirstFinding(
      &session.Comm(), failure.empty() ? PartFinding{} : PartFinding{'v', key + '\0' + failure});
  if (!session.IsFirst()) return;
  UserPort& port = session.Port();
  if (first.kind != 0) {
    const std::size_t split = first.text.find('\0');
    vtk_.Failed(m, port, first.text.substr(0, split), first.text.substr(split + 1));
    return;
  }
  std::vector<VtkEntry> snapshot;
  if (pieces) {
    std::vector<std::string> names;
    for (int r = 0; r < session.Comm().Size(); ++r) {
      if (PartSlices(WholeDimSize(m, m.nDim), r, session.Comm().Size()).Count() > 0) {
        names.push_back(VtkRankPieceName(m, iteration, r));
      }
    }
    const std::string name = VtkParallelName(m, iteration);
    const std::string path = JoinPath(m.DirPath, name);
    if (const auto failed = ReplaceFileWith(path, VtkParallelText(m, names))) {
      vtk_.Failed(m, port, JoinPath(m.DirPath, m.BaseName + "_nnnnnnn.pvtu"),
                  OpenErrorLines(path) + ": " + failed->Reason());
      return;
    }
    snapshot.push_back({0, 0, name, ""});
  } else {
    for (int64_t p = 0; p < VtkPartCount(m); ++p) {
      snapshot.push_back({0, p, VtkPieceName(m, iteration, p), VtkPartName(m, p)});
    }
  }
  vtk_.List(m, std::move(snapshot), port);
}

void PartOutputs::IterationEnded(Model& m, PartSession& session) {
  if (options_.vtkEvery > 0 && m.IterCount % options_.vtkEvery == 0) WriteSnapshot(m, session);
  Due due;
  if (port_ != nullptr) {
    due.probeRow = port_->TakeRefreshed() && !options_.probes.empty() && probes_.Due(m);
    due.save = TakeSaveRequest();
  }
  session.Comm().Broadcast(due);
  if (due.probeRow) RecordProbes(m, session);
  if (due.save && SaveStatePart(m, session) && session.IsFirst()) {
    TellSavedOnRequest(m, session.Port());
  }
}

void PartOutputs::Finish(Model& m, PartSession& session) {
  if (options_.vtkEvery > 0) WriteSnapshot(m, session);
  if (!session.IsFirst() || !options_.plot || options_.probes.empty()) return;
  // The charts are drawn from the probe file alone.
  OutputOptions charts;
  charts.probes = options_.probes;
  charts.plot = true;
  RunOutputs(charts).Finish(m, session.Port());
}

}  // namespace dravik::run
