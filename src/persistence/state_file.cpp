#include "persistence/state_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/write_failure.h"
#include "model/text_format.h"
#include "persistence/state_text.h"

namespace dravik {
namespace {

// Puts the values of `piece`, of this part's own cells, at `out`.
void OwnValues(const Model& m, const StatePiece& piece, float* out) {
  for (int32_t c = piece.from; c < piece.to; ++c) {
    *out++ = StateBlockValue(m, piece.block, c - m.Part.cellBase);
  }
}

// Writes the state text of a model held whole, or of one part alone.
template <class Sink>
bool EmitState(const Model& m, Sink&& sink) {
  return EmitStateText(
      m,
      [&](int block, int32_t from, int32_t to, float* out) {
        OwnValues(m, {block, from, to}, out);
      },
      sink);
}

// The tag of the messages that carry a part's state text to part 0: for every piece of the
// part's share, its size in bytes, then its text.
constexpr int kStateTextTag = 0;

// The threads that format a part's text. Part 0 takes the text of one part at a time, in file
// order, while the others wait with their next pieces formatted; so a part takes the threads of
// every part on its machine, and those of a machine are mostly busy with one part's text.
int TextThreads(const Peers& peers) {
  return MaxThreads() * peers.PartsOnThisMachine();
}

// Formats this part's share of the state text and sends it to part 0 a piece at a time, as part
// 0 writes the file; the next pieces are formatted while it waits.
void SendOwnText(const Model& m) {
  const Peers& peers = *m.Part.peers;
  EmitStatePieces(
      m, StatePieces::Share(m, peers.Rank()),
      [&](const StatePiece& piece, float* out, std::string&) {
        OwnValues(m, piece, out);
        return false;
      },
      [&](std::string_view text) {
        const uint64_t size = text.size();
        peers.Send(&size, sizeof size, 0, kStateTextTag);
        peers.Send(text.data(), text.size(), 0, kStateTextTag);
        return true;
      },
      TextThreads(peers));
}

// The text of the next piece of part `part`'s share, as SendOwnText sends it.
void ReceiveText(const Peers& peers, int part, std::string& text) {
  uint64_t size = 0;
  peers.Receive(&size, sizeof size, part, kStateTextTag);
  text.resize(static_cast<std::size_t>(size));
  peers.Receive(text.data(), text.size(), part, kStateTextTag);
}

}  // namespace

int32_t StatePieceEnd(int32_t from, int32_t end) {
  return static_cast<int32_t>(
      std::min<int64_t>(end, (int64_t{from} / kStateChunk + 1) * kStateChunk));
}

StatePieces::StatePieces(const Model& m, CellSpan cells, bool whole)
    : m_(&m),
      blocks_(StateBlockCount(m)),
      begin_(cells.begin),
      end_(cells.end),
      whole_(whole),
      from_(cells.begin) {}

StatePieces::StatePieces(const Model& m) : StatePieces(m, {1, WholeCells(m) + 1}, true) {}

StatePieces StatePieces::Share(const Model& m, int part) {
  return StatePieces(m, OwnedCells(m, part), false);
}

bool StatePieces::Next(StatePiece& piece) {
  if (block_ >= blocks_) return false;
  int32_t to = StatePieceEnd(from_, end_);
  if (whole_ && to > from_) to = std::min(to, OwnedCells(*m_, PartOfCell(*m_, from_)).end);
  piece = {block_, from_, to};
  if (to >= end_) {
    ++block_;
    from_ = begin_;
  } else {
    from_ = to;
  }
  return true;
}

std::string StateTextHeader(const Model& m) {
  std::string out;
  AppendDataWhole(out, WholeCells(m));
  out += kCrLf;
  for (int line = 0; line < 3; ++line) {
    AppendDataWhole(out, m.IterCount);
    out += kCrLf;
  }
  return out;
}

void AppendStatePiece(const Model& m, const StatePiece& piece, const float* values,
                      std::string& out) {
  const int32_t rowLength = WholeDimSize(m, 1);
  const bool celsius = piece.block == 2 * m.nDim + m.nSpec + 2;  // the temperature block
  // The text is laid out in a buffer of its own and appended to `out` a few kilobytes at a time.
  constexpr std::size_t kStage = 16384;
  constexpr std::size_t kValueRoom = kDataRoom + 1 + kCrLf.size();
  char stage[kStage];
  char* p = stage;
  // The next cell after which a row along dimension 1 ends.
  int64_t rowEnd = (int64_t{piece.from} + rowLength - 1) / rowLength * rowLength;
  for (int32_t c = piece.from; c < piece.to; ++c) {
    if (p > stage + (kStage - kValueRoom)) {
      out.append(stage, p);
      p = stage;
    }
    const float v = *values++;
    p = celsius ? WriteData(p, static_cast<double>(v) - 273.15) : WriteData(p, v);
    *p++ = '\t';
    if (c == rowEnd) {
      p = std::copy(kCrLf.begin(), kCrLf.end(), p);
      rowEnd += rowLength;
    }
  }
  out.append(stage, p);
  if (piece.to > WholeCells(m)) out += kCrLf;
}

StateTextBatch::StateTextBatch(std::size_t capacity)
    : capacity_(capacity), values_(capacity * kStateChunk), texts_(capacity), given_(capacity) {
  pieces_.reserve(capacity);
}

void StateTextBatch::Format(const Model& m, int threads) {
  const auto count = static_cast<int64_t>(pieces_.size());
  ForEachChunk(ChunksOf(0, count, 1, threads), [&](const Chunk& chunk) {
    for (int64_t i = chunk.begin; i < chunk.end; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (given_[at]) continue;
      texts_[at].clear();
      AppendStatePiece(m, pieces_[at], values_.data() + at * kStateChunk, texts_[at]);
    }
  });
}

int StateBlockCount(const Model& m) {
  // With nDim 2 and nSpec 1 this is 4 + 4 + 2 = 10 blocks, of which RestartBlockCount gives the
  // first 2 + 1 + 2 = 5.
  return 2 * m.nDim + 2 * (m.nSpec + 1) + 2;
}

int RestartBlockCount(const Model& m) {
  return m.nDim + m.nSpec + 2;
}

float StateBlockValue(const Model& m, int block, int32_t c) {
  const int nDim = m.nDim;
  const int species = m.nSpec + 1;
  if (block < nDim) return m.Mom(block + 1, c, 0);
  if (block == nDim) return m.Heat(c, 0);
  if (block <= nDim + species) return m.SpMass(c, block - nDim - 1, 0);
  // Renumbers the readable blocks from 0. With nDim 2 and nSpec 1, block 5 becomes 0 (velocity 1),
  // 7 becomes 2 (temperature) and 8 becomes 3 (species 0).
  block -= nDim + species + 1;
  if (block < nDim) {
    // The cast keeps the product and the quotient in double, so rounding to float happens once, at
    // the end.
    return static_cast<float>(static_cast<double>(m.Vel(block + 1, c)) * m.RH[c] / m.RH[0]);
  }
  if (block == nDim) return m.TT[static_cast<std::size_t>(c)];
  return m.CC(block - nDim - 1, c);
}

float& RestartValue(Model& m, int block, int32_t c) {
  if (block < m.nDim) return m.Mom(block + 1, c, 0);
  if (block == m.nDim) return m.Heat(c, 0);
  return m.SpMass(c, block - m.nDim - 1, 0);
}

std::string RestartBlockName(const Model& m, int block) {
  if (block < m.nDim) return "the momentum along dimension " + FormatWhole(block + 1);
  if (block == m.nDim) return "the heat content";
  return "the mass of species " + FormatWhole(block - m.nDim - 1);
}

void WriteStateText(const Model& m, std::ostream& out) {
  EmitState(m, [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return static_cast<bool>(out);
  });
}

std::string StateFilePath(const Model& m) {
  return OutputPath(m, m.BaseName + "_state");
}

bool SaveState(Model& m, UserPort& port, const FileOps& ops) {
  if (m.nDim == 0) {
    port.Message("select an input geometery first");
    return false;
  }
  const Peers& peers = *m.Part.peers;
  bool written = false;
  if (!peers.IsFirst()) {
    SendOwnText(m);
    peers.Broadcast(written);
    return written;
  }
  AtomicFile file(StateFilePath(m), ops);
  const bool opened = OpenForSave(m, port, file);
  // The text of a shared model is made whole even when the file fails, so that every part's
  // text is taken; a model held whole stops at the first failure.
  const bool drain = peers.Size() > 1;
  bool ok = opened;
  if (opened || drain) {
    const auto write = [&](std::string_view text) {
      if (ok) ok = file.Write(text);
      return ok || drain;
    };
    // Part 0 formats its own pieces and writes every part's text in file order.
    if (write(StateTextHeader(m))) {
      EmitStatePieces(
          m, StatePieces(m),
          [&](const StatePiece& piece, float* out, std::string& text) {
            const int part = PartOfCell(m, piece.from);
            if (part == 0) {
              OwnValues(m, piece, out);
              return false;
            }
            ReceiveText(peers, part, text);
            return true;
          },
          write, TextThreads(peers));
    }
  }
  written = ok && file.Commit();
  if (opened && !written) ReportWriteFailure(m, port, file.Path(), *file.Failure());
  peers.Broadcast(written);
  return written;
}

}  // namespace dravik
