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

// Writes the state text of a model held whole, or of one part alone.
template <class Sink>
bool EmitState(const Model& m, Sink&& sink) {
  return EmitStateText(
      m,
      [&](int block, int32_t from, int32_t to, float* out) {
        for (int32_t c = from; c < to; ++c) *out++ = StateBlockValue(m, block, c - m.Part.cellBase);
      },
      sink);
}

// Sends part 0 this part's values of every state block, a piece at a time, as part 0's text
// takes them.
void SendOwnValues(const Model& m) {
  const CellSpan own = OwnedCells(m, m.Part.peers->Rank());
  std::vector<float> values;
  for (int block = 0; block < StateBlockCount(m); ++block) {
    ForEachStatePiece(own.begin, own.end, [&](int32_t from, int32_t to) {
      values.resize(static_cast<std::size_t>(to - from));
      for (int32_t c = from; c < to; ++c) {
        values[static_cast<std::size_t>(c - from)] = StateBlockValue(m, block, c - m.Part.cellBase);
      }
      m.Part.peers->Send(values.data(), values.size() * sizeof(float), 0, block);
    });
  }
}

}  // namespace

int32_t StatePieceEnd(int32_t from, int32_t end) {
  return static_cast<int32_t>(
      std::min<int64_t>(end, (int64_t{from} / kStateChunk + 1) * kStateChunk));
}

StatePieces::StatePieces(const Model& m) : blocks_(StateBlockCount(m)), cells_(WholeCells(m)) {}

bool StatePieces::Next(StatePiece& piece) {
  if (block_ >= blocks_) return false;
  const int32_t to = StatePieceEnd(from_, cells_ + 1);
  piece = {block_, from_, to};
  if (to > cells_) {
    ++block_;
    from_ = 1;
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
    : capacity_(capacity), values_(capacity * kStateChunk), texts_(capacity) {
  pieces_.reserve(capacity);
}

void StateTextBatch::Format(const Model& m, int threads) {
  const auto count = static_cast<int64_t>(pieces_.size());
  ForEachChunk(ChunksOf(0, count, 1, threads), [&](const Chunk& chunk) {
    for (int64_t i = chunk.begin; i < chunk.end; ++i) {
      const auto at = static_cast<std::size_t>(i);
      texts_[at].clear();
      AppendStatePiece(m, pieces_[at], values_.data() + at * kStateChunk, texts_[at]);
    }
  });
}

int StateBlockCount(const Model& m) {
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
  block -= nDim + species + 1;
  if (block < nDim) {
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
    SendOwnValues(m);
    peers.Broadcast(written);
    return written;
  }
  AtomicFile file(StateFilePath(m), ops);
  const bool opened = OpenForSave(m, port, file);
  // The text of a shared model is made whole even when the file fails, so that every part's
  // values are taken; a model held whole stops at the first failure.
  const bool drain = peers.Size() > 1;
  bool ok = opened;
  if (opened || drain) {
    EmitStateText(
        m,
        [&](int block, int32_t from, int32_t to, float* out) {
          while (from < to) {
            const int part = PartOfCell(m, from);
            const int32_t until = std::min(to, OwnedCells(m, part).end);
            if (part == 0) {
              for (int32_t c = from; c < until; ++c) *out++ = StateBlockValue(m, block, c);
            } else {
              peers.Receive(out, static_cast<std::size_t>(until - from) * sizeof(float), part,
                            block);
              out += until - from;
            }
            from = until;
          }
        },
        [&](std::string_view text) {
          if (ok) ok = file.Write(text);
          return ok || drain;
        });
  }
  written = ok && file.Commit();
  if (opened && !written) ReportWriteFailure(m, port, file.Path(), *file.Failure());
  peers.Broadcast(written);
  return written;
}

}  // namespace dravik
