#include "distributed/part_files.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "display/render.h"
#include "distributed/part_run.h"
#include "engine/run_log.h"
#include "io/atomic_file.h"
#include "io/data_reader.h"
#include "io/text_files.h"
#include "io/write_failure.h"
#include "model/grid_shape.h"
#include "model/text_format.h"
#include "persistence/picture.h"
#include "persistence/state_file.h"
#include "persistence/state_text.h"

namespace dravik {
namespace {

// Message tags of a recall besides the blocks' own numbers.
constexpr int kRecallDone = 1 << 20;
constexpr int kRecallAbort = kRecallDone + 1;

// Where the piece of the whole-model cells [from, end) that starts at `from` ends: the state
// text hands out its values cut at every multiple of kStateChunk.
int32_t PieceEnd(int32_t from, int32_t end) {
  return static_cast<int32_t>(
      std::min<int64_t>(end, (int64_t{from} / kStateChunk + 1) * kStateChunk));
}

// Calls fn(from, to) for the pieces of the whole-model cells [begin, end).
template <class Fn>
void ForEachPiece(int32_t begin, int32_t end, Fn&& fn) {
  for (int32_t from = begin; from < end;) {
    const int32_t to = PieceEnd(from, end);
    fn(from, to);
    from = to;
  }
}

}  // namespace

int PartOfCell(const Model& m, int32_t c) {
  return SliceOwner(WholeDimSize(m, m.nDim), (c - 1) / m.Stride[m.nDim], m.Part.count);
}

CellSpan OwnedCells(const Model& m, int part) {
  const SliceRange own = PartSlices(WholeDimSize(m, m.nDim), part, m.Part.count);
  const int32_t slice = m.Stride[m.nDim];
  return {1 + own.first * slice, 1 + (own.last + 1) * slice};
}

bool SaveStatePart(Model& m, PartSession& session) {
  const Communicator& comm = session.Comm();
  bool written = false;
  if (!session.IsFirst()) {
    const CellSpan own = OwnedCells(m, comm.Rank());
    std::vector<float> values;
    for (int block = 0; block < StateBlockCount(m); ++block) {
      ForEachPiece(own.begin, own.end, [&](int32_t from, int32_t to) {
        values.resize(static_cast<std::size_t>(to - from));
        for (int32_t c = from; c < to; ++c) {
          values[static_cast<std::size_t>(c - from)] =
              StateBlockValue(m, block, c - m.Part.cellBase);
        }
        MPI_Send(values.data(), to - from, MPI_FLOAT, 0, block, comm.Comm());
      });
    }
    comm.Broadcast(written);
    return written;
  }

  UserPort& port = session.Port();
  AtomicFile file(StateFilePath(m));
  const bool opened = OpenForSave(m, port, file);
  // The text is made whole even when the file fails, so that every part's values are taken.
  bool ok = opened;
  EmitStateText(
      m,
      [&](int block, int32_t from, int32_t to, float* out) {
        while (from < to) {
          const int part = PartOfCell(m, from);
          const int32_t until = std::min(to, OwnedCells(m, part).end);
          if (part == 0) {
            for (int32_t c = from; c < until; ++c) *out++ = StateBlockValue(m, block, c);
          } else {
            MPI_Recv(out, until - from, MPI_FLOAT, part, block, comm.Comm(), MPI_STATUS_IGNORE);
            out += until - from;
          }
          from = until;
        }
      },
      [&](std::string_view text) {
        if (ok) ok = file.Write(text);
        return true;
      });
  written = ok && file.Commit();
  if (opened && !written) ReportWriteFailure(m, port, file.Path(), *file.Failure());
  comm.Broadcast(written);
  return written;
}

bool RecallStatePart(Model& m, PartSession& session) {
  UserPort& port = session.Port();
  const Communicator& comm = session.Comm();
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  std::optional<InputFile> file;
  bool open = true;
  if (session.IsFirst()) {
    file.emplace(StateFilePath(m));
    open = NoteOpen(m, port, *file);
  }
  if (!session.Agree(open)) return false;
  m.RunState = kSetUp;
  if (!SetUpPart(m, session)) return false;

  int32_t iterations = 0;
  bool loaded = true;
  if (session.IsFirst()) {
    DataReader reader(file->Stream(), "state", file->Path());
    // Memory running out while process 0 reads ends the recall of every part, as a bad number
    // does, rather than the run.
    const std::string noMemory = "There is not enough memory to recall the state from " +
                                 file->Path() + ". Nothing was loaded.";
    int32_t cells = 0;
    bool fits = false;
    try {
      fits = reader.Whole("the number of cells", cells) && cells == WholeCells(m);
      if (!fits) {
        port.Message(reader.ReadFailed() ? reader.Problem() + " Nothing was loaded."
                                         : "incorrect number of cells in saved state");
      }
    } catch (const std::bad_alloc&) {
      port.Message(noMemory);
    }
    comm.Broadcast(fits);
    if (!fits) return false;
    // Each part's values go to it a piece at a time, as the pieces fill.
    std::vector<float> piece;
    int32_t pieceEnd = 0;
    int owner = 0;
    bool outOfMemory = false;
    try {
      loaded = ReadStateText(m, reader, iterations, [&](int block, int32_t c, double value) {
        if (c >= pieceEnd) {
          owner = PartOfCell(m, c);
          pieceEnd = PieceEnd(c, OwnedCells(m, owner).end);
        }
        if (owner == 0) {
          RestartValue(m, block, c) = ToSingle(value);
        } else {
          piece.push_back(ToSingle(value));
          if (c + 1 == pieceEnd) {
            MPI_Send(piece.data(), static_cast<int>(piece.size()), MPI_FLOAT, owner, block,
                     comm.Comm());
            piece.clear();
          }
        }
        if (c == WholeCells(m)) pieceEnd = 0;  // the next block starts again at cell 1
      });
    } catch (const std::bad_alloc&) {
      loaded = false;
      outOfMemory = true;
    }
    for (int r = 1; r < comm.Size(); ++r) {
      MPI_Send(&iterations, 1, MPI_INT32_T, r, loaded ? kRecallDone : kRecallAbort, comm.Comm());
    }
    if (!loaded) port.Message(outOfMemory ? noMemory : reader.Problem() + " Nothing was loaded.");
  } else {
    bool fits = false;
    comm.Broadcast(fits);
    if (!fits) return false;
    // Pieces of this part's cells, block by block, until process 0 says it is done.
    const CellSpan own = OwnedCells(m, comm.Rank());
    std::vector<float> piece;
    for (int block = 0; block < RestartBlockCount(m) && loaded; ++block) {
      ForEachPiece(own.begin, own.end, [&](int32_t from, int32_t to) {
        if (!loaded) return;
        MPI_Status status;
        MPI_Probe(0, MPI_ANY_TAG, comm.Comm(), &status);
        if (status.MPI_TAG != block) {
          loaded = false;
          return;
        }
        piece.resize(static_cast<std::size_t>(to - from));
        MPI_Recv(piece.data(), to - from, MPI_FLOAT, 0, block, comm.Comm(), MPI_STATUS_IGNORE);
        for (int32_t c = from; c < to; ++c) {
          RestartValue(m, block, c - m.Part.cellBase) = piece[static_cast<std::size_t>(c - from)];
        }
      });
    }
    MPI_Status status;
    MPI_Recv(&iterations, 1, MPI_INT32_T, 0, MPI_ANY_TAG, comm.Comm(), &status);
    loaded = status.MPI_TAG == kRecallDone;
  }
  if (!loaded) {
    // Slot 5 still holds the fresh initial state: put it back into slot 0.
    CopySlot(m, 5, 0);
    return false;
  }
  m.IterCount = iterations;
  CopySlot(m, 0, 5);
  ZeroRateSlots(m);
  UpdateDerivedPart(m, session);
  return true;
}

void RenderSlicePart(Model& m, PartSession& session) {
  const Communicator& comm = session.Comm();
  const GridShape shape = WholeShape(m);
  // The selection and the settings are the same in every part, so every part takes the same
  // way through the steps of the drawing.
  if (!SliceIsSelected(m, session.Port(), SliceSelectionProblem(m, shape))) return;
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  // The extents: where the whole model's last cell starts, which the last part holds.
  std::array<float, 2> last{};
  if (comm.Rank() + 1 == comm.Size()) {
    const int32_t local = shape.nCells - m.Part.cellBase;
    last = {m.Pos(c, local), m.Pos(r, local)};
  }
  MPI_Bcast(last.data(), 2, MPI_FLOAT, comm.Size() - 1, comm.Comm());
  const std::optional<SliceFrame> frame = FrameSlice(m, session.Port(), last[0], last[1]);
  if (!frame) return;

  // Each part collects the cells of the slice it owns, with their places in the drawing.
  const std::vector<int32_t> numbers = SliceCellNumbers(m, shape);
  const int32_t ownBegin = WholeCell(m, OwnedBegin(m));
  const int32_t ownEnd = WholeCell(m, OwnedEnd(m));
  struct Placed {
    int32_t place;
    SliceCell cell;
  };
  std::vector<Placed> mine;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int32_t n = numbers[i];
    if (n >= ownBegin && n < ownEnd) {
      mine.push_back({static_cast<int32_t>(i), CollectSliceCell(m, n - m.Part.cellBase)});
    }
  }
  // Collecting a cell clamps the display component to the quantity's range; a part that holds
  // no cell of the slice clamps it all the same, so that every part keeps the component one
  // process would.
  if (mine.empty() && !numbers.empty()) CollectSliceCell(m, OwnedBegin(m));
  const std::string all = comm.GatherToFirst(
      std::string_view(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(Placed)),
      sizeof(Placed));
  if (!session.IsFirst()) return;
  std::vector<SliceCell> cells(numbers.size());
  for (std::size_t at = 0; at + sizeof(Placed) <= all.size(); at += sizeof(Placed)) {
    Placed placed;
    std::memcpy(&placed, all.data() + at, sizeof placed);
    cells[static_cast<std::size_t>(placed.place)] = placed.cell;
  }
  DrawSlice(m, session.Port(), shape, cells, *frame);
}

void ExportPicturePart(Model& m, PartSession& session, int16_t announce) {
  const Communicator& comm = session.Comm();
  // Process 0 draws and saves the picture; the others take part in the drawing whenever it
  // comes to that, which process 0 tells them first.
  bool drawing = false;
  if (session.IsFirst()) {
    ExportPicture(m, session.Port(), announce, [&] {
      drawing = true;
      comm.Broadcast(drawing);
      RenderSlicePart(m, session);
    });
    if (!drawing) comm.Broadcast(drawing);
    return;
  }
  comm.Broadcast(drawing);
  if (drawing) RenderSlicePart(m, session);
}

void WriteLogRecordPart(Model& m, PartSession& session) {
  const int32_t p = ProbeCell(WholeShape(m));
  if (p == 0) return;
  const Communicator& comm = session.Comm();
  LogSample sample;
  const int owner = PartOfCell(m, p);
  if (comm.Rank() == owner) sample = CollectLogSample(m, p - m.Part.cellBase);
  MPI_Bcast(&sample, sizeof sample, MPI_BYTE, owner, comm.Comm());
  if (session.IsFirst()) WriteLogRecord(m, session.Port(), sample);
}

}  // namespace dravik
