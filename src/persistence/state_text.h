// The state text in pieces, for a writer or reader that gets the cells' values from elsewhere:
// the parts of a shared model send their own cells' values to the first, which writes and reads
// the one state file (persistence/state_file.h gives its layout).
#pragma once

#include <algorithm>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "model/chunks.h"
#include "model/model.h"
#include "model/text_format.h"

namespace dravik {

// The per-cell blocks of the state text, in file order: Mom(d) for every d, Heat, SpMass(k) for
// every k (the restart blocks, read back by a recall), then the standard velocity along every
// d, the temperature and CC(k) for every k.
int StateBlockCount(const Model& m);
int RestartBlockCount(const Model& m);
// The value block `block` holds for local cell c, as stored: the temperature block takes the
// cell's TT, which the text shows in degrees Celsius.
float StateBlockValue(const Model& m, int block, int32_t c);
// Slot 0 of the staged array that restart block `block` fills, at local cell c.
float& RestartValue(Model& m, int block, int32_t c);
// What a restart block holds, as a message names it: "the heat content".
std::string RestartBlockName(const Model& m, int block);

// Values in cell order are handed out in chunks of at most this many, cut at the multiples of
// it in whole-model cell numbers, so that a chunk never holds cells of two parts but where the
// parts meet.
inline constexpr int32_t kStateChunk = 1 << 16;

// Where the piece of the whole-model cells [from, end) that starts at `from` ends: at the next
// multiple of kStateChunk, or at `end`.
int32_t StatePieceEnd(int32_t from, int32_t end);
// Calls fn(from, to) for the pieces of the whole-model cells [begin, end), in order.
template <class Fn>
void ForEachStatePiece(int32_t begin, int32_t end, Fn&& fn) {
  for (int32_t from = begin; from < end;) {
    const int32_t to = StatePieceEnd(from, end);
    fn(from, to);
    from = to;
  }
}

// One piece of the state text: the values of `block` for the whole-model cells [from, to), no
// more than kStateChunk of them and never across a multiple of it.
struct StatePiece {
  int block = 0;
  int32_t from = 1;
  int32_t to = 1;
};

// The pieces of the whole state text in file order, block after block; a block of a model
// without cells is one empty piece.
class StatePieces {
 public:
  explicit StatePieces(const Model& m);
  // The next piece; false after the last.
  bool Next(StatePiece& piece);
  // The values of every block together.
  int64_t ValueCount() const { return int64_t{blocks_} * cells_; }

 private:
  int blocks_;
  int32_t cells_;
  int block_ = 0;
  int32_t from_ = 1;
};

// The first four lines of the state text: the cell count and the iteration count three times.
std::string StateTextHeader(const Model& m);
// Appends the text of `piece`, whose values `values` holds, to `out`: every value with a tab
// after it, a line end after every row along dimension 1 and one more after the block's last
// cell. The temperature block shows degrees Celsius.
void AppendStatePiece(const Model& m, const StatePiece& piece, const float* values,
                      std::string& out);

// The state text of fewer values than this is formatted on the calling thread alone.
inline constexpr int64_t kStateTextParallel = int64_t{4} * kStateChunk;
// The pieces of a batch for every formatting thread: enough to share them evenly, few enough
// to keep the text in flight at a few megabytes a thread.
inline constexpr int kStatePiecesPerThread = 4;

// Pieces of the state text on their way to the sink: their values, taken in file order on the
// calling thread, then their text, formatted on several threads.
class StateTextBatch {
 public:
  explicit StateTextBatch(std::size_t capacity);
  // Takes the values of the next pieces, as many as the batch holds.
  template <class Values>
  void Fill(StatePieces& pieces, Values& values);
  bool Empty() const { return pieces_.empty(); }
  // Formats the text of every piece, sharing the pieces among `threads` threads.
  void Format(const Model& m, int threads);
  // Hands the text of every piece to sink in order; false as soon as sink is.
  template <class Sink>
  bool Write(Sink& sink) const;

 private:
  std::size_t capacity_;
  std::vector<StatePiece> pieces_;
  std::vector<float> values_;
  std::vector<std::string> texts_;
};

// Writes the state text of the whole model to sink(text) in pieces of about a megabyte, with
// values(block, from, to, out) giving the floats of `block` for the whole-model cells
// [from, to), never more than kStateChunk of them and never across a multiple of it. Both are
// called on the calling thread in file order; a large text is formatted on all threads, a batch
// of pieces at a time, while the calling thread takes the next values and writes the text
// before. Returns false as soon as sink does.
template <class Values, class Sink>
bool EmitStateText(const Model& m, Values&& values, Sink&& sink);

// ---- implementation of the templates ------------------------------------------------------

template <class Values>
void StateTextBatch::Fill(StatePieces& pieces, Values& values) {
  pieces_.clear();
  StatePiece piece;
  while (pieces_.size() < capacity_ && pieces.Next(piece)) {
    if (piece.to > piece.from) {
      values(piece.block, piece.from, piece.to, values_.data() + pieces_.size() * kStateChunk);
    }
    pieces_.push_back(piece);
  }
}

template <class Sink>
bool StateTextBatch::Write(Sink& sink) const {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (!sink(std::string_view(texts_[i]))) return false;
  }
  return true;
}

template <class Values, class Sink>
bool EmitStateText(const Model& m, Values&& values, Sink&& sink) {
  StatePieces pieces(m);
  const int threads = ThreadsFor(pieces.ValueCount(), kStateTextParallel);
  if (threads == 1) {
    constexpr std::size_t kText = 1 << 20;
    std::string out = StateTextHeader(m);
    out.reserve(kText + 256);
    std::vector<float> chunk(static_cast<std::size_t>(std::min(WholeCells(m), kStateChunk)));
    StatePiece piece;
    while (pieces.Next(piece)) {
      if (piece.to > piece.from) values(piece.block, piece.from, piece.to, chunk.data());
      AppendStatePiece(m, piece, chunk.data(), out);
      if (out.size() >= kText) {
        if (!sink(std::string_view(out))) return false;
        out.clear();
      }
    }
    return sink(std::string_view(out));
  }
  // The calling thread takes the values of one batch and writes the text of the one before
  // while the threads format the batch between them.
  if (!sink(std::string_view(StateTextHeader(m)))) return false;
  const std::size_t capacity = static_cast<std::size_t>(kStatePiecesPerThread * threads);
  StateTextBatch batches[2] = {StateTextBatch(capacity), StateTextBatch(capacity)};
  StateTextBatch* formatting = &batches[0];
  StateTextBatch* taken = &batches[1];
  formatting->Fill(pieces, values);
  bool formatted = false;  // whether `taken` holds text still to write
  while (!formatting->Empty()) {
    // The future waits for the formatting when it goes, even when values or sink throws.
    std::future<void> job = std::async(
        std::launch::async, [&m, formatting, threads] { formatting->Format(m, threads); });
    const bool written = !formatted || taken->Write(sink);
    if (written) taken->Fill(pieces, values);
    job.get();
    if (!written) return false;
    std::swap(formatting, taken);
    formatted = true;
  }
  return !formatted || taken->Write(sink);
}

}  // namespace dravik
