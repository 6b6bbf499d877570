#include "distributed/part_run.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "distributed/halo.h"
#include "distributed/part_files.h"
#include "distributed/radiation.h"
#include "engine/end_of_iteration.h"
#include "engine/sweep.h"
#include "input/run_setup.h"
#include "io/stop_file.h"
#include "io/write_failure.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// Pos along the slowest dimension is the sum of the sizes of the cells below, which lie in the
// parts before: each part gets the positions of the slice below its own from the part before,
// sums on from there, and hands its last slice's on to the next.
void SumPositionsAcrossParts(Model& m, const Communicator& comm) {
  const int k = m.nDim;
  const std::size_t slice = static_cast<std::size_t>(m.Stride[k]);
  float* pos = m.Pos.Row(k);
  const float* dd = m.DD.Row(k);
  const std::size_t own = 1 + static_cast<std::size_t>(m.Part.ownedFirst) * slice;
  const std::size_t end = 1 + static_cast<std::size_t>(m.Part.ownedLast + 1) * slice;
  const int count = static_cast<int>(slice);
  if (comm.Rank() > 0) {
    MPI_Recv(pos + own - slice, count, MPI_FLOAT, comm.Rank() - 1, 0, comm.Comm(),
             MPI_STATUS_IGNORE);
    for (std::size_t c = own; c < end; ++c) {
      pos[c] = ToSingle(double{dd[c - slice]} + pos[c - slice]);
    }
  }
  if (comm.Rank() + 1 < comm.Size()) {
    MPI_Send(pos + end - slice, count, MPI_FLOAT, comm.Rank() + 1, 0, comm.Comm());
  }
}

// The cells of a part: its own, the edge slices its neighbours read and the middle between.
struct Cells {
  explicit Cells(const Model& m)
      : slice(m.Stride[m.nDim]),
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

// Every process's own cells with a negative density, as the messages of one process name them:
// in cell order, by their whole-model numbers.
void ReportNegativeDensityPart(Model& m, PartSession& session) {
  std::vector<int32_t> mine;
  for (int32_t c = OwnedBegin(m); c < OwnedEnd(m); ++c) {
    if (m.RH[static_cast<std::size_t>(c)] < 0.0f) mine.push_back(WholeCell(m, c));
  }
  const std::string all = session.Comm().GatherAll(
      std::string_view(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(int32_t)));
  std::vector<int32_t> cells(all.size() / sizeof(int32_t));
  if (!cells.empty()) std::memcpy(cells.data(), all.data(), cells.size() * sizeof(int32_t));
  for (int32_t c : cells) {
    session.Port().Message("Stopped because of negative density in point " + FormatWhole(c));
    m.StopRun = 1;
  }
}

// The state update, the derived quantities and the rates of stage s on this part's cells: the
// edge slices are derived first, and their halo messages travel while the middle is derived and
// its rates summed in one pass; the edges' rates, which read the halos, come last.
bool StagePart(Model& m, int s, float h, const Cells& cells, HaloExchange& halos,
               RadiationExchange& radiation) {
  bool negative = false;
  cells.Edges([&](int32_t b, int32_t e) {
    if (AdvanceDeriveCells(m, s, h, kAdvance | kDerive, b, e)) negative = true;
  });
  halos.Start();
  if (StageCells(m, s, h, cells.middleBegin, cells.middleEnd)) negative = true;
  radiation.Start(m);
  halos.Finish();
  cells.Edges([&](int32_t b, int32_t e) { RatesCells(m, s, b, e); });
  if (m.RadOn == 1) radiation.Add(m, s);
  return negative;
}

// EndOfIteration of a shared model: the same actions at the same iterations, every file
// written by process 0 from what the parts send it, and the stop request read by process 0
// alone.
void EndOfIterationPart(Model& m, PartSession& session, PartFrontEnd& front) {
  UserPort& port = session.Port();
  const int64_t n = static_cast<int64_t>(m.IterCount) - 1;
  {
    const PeriodicWrites periodic(m);
    if (AtMultiple(n, m.SaveEvery)) SaveStatePart(m, session);
    if (AtMultiple(n, m.PicEvery)) ExportPicturePart(m, session, 0);
  }
  // A stop signal that process 0 met in a turn of its port since the last agreement (in the
  // picture's export, or at the end of the stages) changes the actions below: every part takes
  // process 0's word before each of them.
  session.Comm().Broadcast(m.StopRun);
  const bool display = m.DispEvery != 0 && n % m.DispEvery == 0;
  if (display || m.StopRun == 1) {
    port.SetStatusText(FormatWhole(m.IterCount));
    {
      const PeriodicWrites periodic(m);
      RenderSlicePart(m, session);
    }
    port.Yield();
    session.Comm().Broadcast(m.StopRun);
  }
  if (m.LogEvery > 0 && (n % m.LogEvery == 0 || m.StopRun == 1)) {
    const PeriodicWrites periodic(m);
    WriteLogRecordPart(m, session);
  }
  port.Yield();
  if (session.IsFirst()) PollStop(m, port);
  session.Comm().Broadcast(m.StopRun);
  front.IterationEnded(m, session);
}

}  // namespace

bool SetUpPart(Model& m, PartSession& session) {
  const bool ready = RunSetup(m, session.Port());
  if (!session.Agree(ready)) return false;
  SumPositionsAcrossParts(m, session.Comm());
  ExchangeAllHalos(m, session.Comm());
  return true;
}

void UpdateDerivedPart(Model& m, PartSession& session) {
  const bool negative = AdvanceDeriveCells(m, 0, 0.0f, kDerive, OwnedBegin(m), OwnedEnd(m));
  if (session.Comm().AnyOf(negative)) ReportNegativeDensityPart(m, session);
  HaloExchange halos(m, session.Comm(), HaloExchange::Arrays::kStage);
  halos.Start();
  halos.Finish();
}

bool RunPart(Model& m, PartSession& session, PartFrontEnd& front) {
  UserPort& port = session.Port();
  const Communicator& comm = session.Comm();
  m.Notices = {};
  if (m.nDim == 0) {
    port.Message("No geometry");
    return false;
  }
  if (!SetUpPart(m, session)) return false;
  m.WorkSlot = 5;
  m.StopRun = 0;
  StartOfRun(m, session.Port());

  const Cells cells(m);
  HaloExchange halos(m, comm, HaloExchange::Arrays::kStage);
  RadiationExchange radiation(m, comm);
  for (;;) {
    ++m.IterCount;
    for (int s = 1; s <= 4; ++s) {
      const float h = s < 4 ? static_cast<float>(static_cast<double>(m.DT) * 0.5) : m.DT;
      port.Yield();
      const bool negative = StagePart(m, s, h, cells, halos, radiation);
      if (comm.AnyOf(negative)) ReportNegativeDensityPart(m, session);
    }
    // A stop asked for during the stages (a signal seen by process 0) holds for every part
    // before the end-of-iteration actions, which differ at a stop.
    comm.Broadcast(m.StopRun);
    if (m.IterCount >= m.MaxIter && m.MaxIter >= 0) m.StopRun = 1;
    if (m.IterCount == std::numeric_limits<int32_t>::max()) m.StopRun = 1;
    EndOfIterationPart(m, session, front);
    if (m.StopRun == 1) return true;
  }
}

bool ContinuePart(Model& m, PartSession& session, PartFrontEnd& front) {
  if (m.nDim == 0) {
    session.Port().Message("load an input geometry first");
    return false;
  }
  m.RunState = kContinue;
  return RunPart(m, session, front);
}

}  // namespace dravik
