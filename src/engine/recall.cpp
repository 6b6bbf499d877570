// The "Recall" command: the run set-up, then the staged state and the iteration count from the
// state file. Part 0 reads the file; each other part gets its own cells' values from it.
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/derived.h"
#include "engine/simulation.h"
#include "io/data_reader.h"
#include "io/text_files.h"
#include "model/text_format.h"
#include "persistence/state_file.h"
#include "persistence/state_text.h"

namespace dravik {
namespace {

// Message tags of a recall besides the blocks' own numbers: the end of the values, loaded or not.
constexpr int kRecallDone = 1 << 20;
constexpr int kRecallAbort = kRecallDone + 1;

std::string NoMemoryText(const InputFile& file) {
  return "There is not enough memory to recall the state from " + file.Path() +
         ". Nothing was loaded.";
}

// Part 0: the cell count of the file, which must be the model's; tells every part whether it is.
// False, with the user told why, when it is not. A file with no number at all (a save that
// never got to write, or a file emptied by hand) is said to be empty rather than to hold
// another cell count.
bool CellCountFits(Model& m, UserPort& port, DataReader& reader, bool& outOfMemory) {
  int32_t cells = 0;
  bool fits = false;
  try {
    const bool read = reader.Whole("the number of cells", cells);
    fits = read && cells == WholeCells(m);
    if (!read && reader.Ended()) reader.Fail("is empty.");
    if (!fits) {
      port.Message(reader.ReadFailed() || reader.Ended()
                       ? reader.Problem() + " Nothing was loaded."
                       : "incorrect number of cells in saved state");
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  m.Part.peers->Broadcast(fits);
  return fits;
}

// Part 0: the restart blocks into its own cells, each other part's values sent to it a piece at
// a time as the pieces fill; then every other part hears whether all was loaded, and the
// iteration count. False, with the reason in `problem`, when the text fell short.
bool ReadAndHandOut(Model& m, DataReader& reader, const InputFile& file, int32_t& iterations,
                    std::string& problem) {
  const Peers& peers = *m.Part.peers;
  std::vector<float> piece;
  int32_t pieceEnd = 0;
  int owner = 0;
  bool loaded = false;
  try {
    loaded = ReadStateText(m, reader, iterations, [&](int block, int32_t c, double value) {
      if (c >= pieceEnd) {
        owner = PartOfCell(m, c);
        pieceEnd = StatePieceEnd(c, OwnedCells(m, owner).end);
      }
      if (owner == 0) {
        RestartValue(m, block, c) = ToSingle(value);
      } else {
        piece.push_back(ToSingle(value));
        if (c + 1 == pieceEnd) {
          peers.Send(piece.data(), piece.size() * sizeof(float), owner, block);
          piece.clear();
        }
      }
      if (c == WholeCells(m)) pieceEnd = 0;  // the next block starts again at cell 1
    });
    if (!loaded) problem = reader.Problem() + " Nothing was loaded.";
  } catch (const std::bad_alloc&) {
    loaded = false;
    problem = NoMemoryText(file);
  }
  for (int r = 1; r < peers.Size(); ++r) {
    peers.Send(&iterations, sizeof iterations, r, loaded ? kRecallDone : kRecallAbort);
  }
  return loaded;
}

// Every other part: its own cells' pieces, block by block, until part 0 says it is done.
bool TakeOwnValues(Model& m, int32_t& iterations) {
  const Peers& peers = *m.Part.peers;
  bool fits = false;
  peers.Broadcast(fits);
  if (!fits) return false;
  const CellSpan own = OwnedCells(m, peers.Rank());
  std::vector<float> piece;
  bool loaded = true;
  for (int block = 0; block < RestartBlockCount(m) && loaded; ++block) {
    ForEachStatePiece(own.begin, own.end, [&](int32_t from, int32_t to) {
      if (!loaded) return;
      if (peers.NextTag(0) != block) {
        loaded = false;
        return;
      }
      piece.resize(static_cast<std::size_t>(to - from));
      peers.Receive(piece.data(), piece.size() * sizeof(float), 0, block);
      for (int32_t c = from; c < to; ++c) {
        RestartValue(m, block, c - m.Part.cellBase) = piece[static_cast<std::size_t>(c - from)];
      }
    });
  }
  const int tag = peers.NextTag(0);
  peers.Receive(&iterations, sizeof iterations, 0, tag);
  return tag == kRecallDone;
}

}  // namespace

bool RecallState(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  const Peers& peers = *m.Part.peers;
  std::optional<InputFile> file;
  bool open = true;
  if (peers.IsFirst()) {
    file.emplace(StateFilePath(m));
    open = NoteOpen(m, port, *file);
  }
  if (!Agree(peers, port, open)) return false;

  m.RunState = kSetUp;
  if (!SetUpEveryPart(m, port)) return false;

  int32_t iterations = 0;
  bool loaded = false;
  if (peers.IsFirst()) {
    DataReader reader(file->Stream(), "state", file->Path());
    bool outOfMemory = false;
    std::string problem;  // why the restart blocks were not loaded
    if (CellCountFits(m, port, reader, outOfMemory)) {
      loaded = ReadAndHandOut(m, reader, *file, iterations, problem);
    } else if (outOfMemory) {
      problem = NoMemoryText(*file);
    } else {
      return false;
    }
    if (!loaded) {
      // Slot 5 still holds the fresh initial state: put it back into slot 0.
      CopySlot(m, 5, 0);
      port.Message(problem);
      return false;
    }
  } else if (!TakeOwnValues(m, iterations)) {
    CopySlot(m, 5, 0);
    return false;
  }
  m.IterCount = iterations;
  CopySlot(m, 0, 5);
  ZeroRateSlots(m);
  UpdateDerived(m, port);
  return true;
}

}  // namespace dravik
