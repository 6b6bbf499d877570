// The state text in pieces, for a writer that gets the cells' values or text from elsewhere: the
// parts of a shared model format the text of their own cells and send it to the first, which
// writes the one state file (persistence/state_file.h gives its layout).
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

// One piece of the state text: the values of `block` for the whole-model cells [from, to), no
// more than kStateChunk of them, never across a multiple of it and never across the end of a
// part's cells. Its text is the same whoever formats it: a line ends after the cells that end a
// row and after the block's last cell, by their whole-model numbers.
struct StatePiece {
  int block = 0;
  int32_t from = 1;
  int32_t to = 1;
};

// The pieces of the whole state text in file order, block after block, each of one part's
// cells; a block of a model without cells is one empty piece.
class StatePieces {
 public:
  explicit StatePieces(const Model& m);
  // The pieces of part `part`'s own cells, block after block: its share of the text.
  static StatePieces Share(const Model& m, int part);
  // The next piece; false after the last.
  bool Next(StatePiece& piece);
  // The values of every block together.
  int64_t ValueCount() const { return int64_t{blocks_} * (end_ - begin_); }

 private:
  StatePieces(const Model& m, CellSpan cells, bool whole);

  const Model* m_;
  int blocks_;
  int32_t begin_, end_;
  bool whole_;  // cut where the parts meet
  int block_ = 0;
  int32_t from_;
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
// calling thread, then their text, formatted on several threads; or their text, formatted
// elsewhere.
class StateTextBatch {
 public:
  explicit StateTextBatch(std::size_t capacity);
  // Takes the values or the text of the next pieces, as many as the batch holds (see
  // EmitStatePieces).
  template <class Take>
  void Fill(StatePieces& pieces, Take& take);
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
  std::vector<char> given_;  // whether a piece's text came with it
};

// Writes the state text of the whole model to sink(text), its first lines and then a piece at a
// time, with values(block, from, to, out) giving the floats of `block` for the whole-model cells
// [from, to), never more than kStateChunk of them and never across a multiple of it (see
// EmitStatePieces). Returns false as soon as sink does.
template <class Values, class Sink>
bool EmitStateText(const Model& m, Values&& values, Sink&& sink);

// Writes the text of `pieces` to sink(text), once a piece in order, with take(piece, values,
// text) giving what a piece is made of: either it puts the piece's floats at `values` and
// returns false, for the text to be formatted here, or it puts the piece's whole text, formatted
// elsewhere, in `text` and returns true. take is called for every piece with cells, and sink
// for every piece, on the calling thread in file order; a large text is formatted on `threads`
// threads, a batch of pieces at a time, while the calling thread takes the next pieces and
// writes the text before. Returns false as soon as sink does.
template <class Take, class Sink>
bool EmitStatePieces(const Model& m, StatePieces pieces, Take&& take, Sink&& sink,
                     int threads = MaxThreads());

// ---- implementation of the templates ------------------------------------------------------

template <class Take>
void StateTextBatch::Fill(StatePieces& pieces, Take& take) {
  pieces_.clear();
  StatePiece piece;
  while (pieces_.size() < capacity_ && pieces.Next(piece)) {
    const std::size_t at = pieces_.size();
    given_[at] =
        piece.to > piece.from && take(piece, values_.data() + at * kStateChunk, texts_[at]);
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
  if (!sink(std::string_view(StateTextHeader(m)))) return false;
  return EmitStatePieces(
      m, StatePieces(m),
      [&](const StatePiece& piece, float* out, std::string&) {
        values(piece.block, piece.from, piece.to, out);
        return false;
      },
      sink);
}

template <class Take, class Sink>
bool EmitStatePieces(const Model& m, StatePieces pieces, Take&& take, Sink&& sink, int threads) {
  if (pieces.ValueCount() < kStateTextParallel) threads = 1;
  if (threads == 1) {
    std::vector<float> values(static_cast<std::size_t>(std::min(WholeCells(m), kStateChunk)));
    std::string text;
    StatePiece piece;
    while (pieces.Next(piece)) {
      text.clear();
      if (!(piece.to > piece.from && take(piece, values.data(), text))) {
        AppendStatePiece(m, piece, values.data(), text);
      }
      if (!sink(std::string_view(text))) return false;
    }
    return true;
  }
  // The calling thread takes the pieces of one batch and writes the text of the one before
  // while the threads format the batch between them.
  const std::size_t capacity = static_cast<std::size_t>(kStatePiecesPerThread * threads);
  StateTextBatch batches[2] = {StateTextBatch(capacity), StateTextBatch(capacity)};
  StateTextBatch* formatting = &batches[0];
  StateTextBatch* taken = &batches[1];
  formatting->Fill(pieces, take);
  bool formatted = false;  // whether `taken` holds text still to write
  while (!formatting->Empty()) {
    // The future waits for the formatting when it goes, even when take or sink throws.
    std::future<void> job = std::async(
        std::launch::async, [&m, formatting, threads] { formatting->Format(m, threads); });
    const bool written = !formatted || taken->Write(sink);
    if (written) taken->Fill(pieces, take);
    job.get();
    if (!written) return false;
    std::swap(formatting, taken);
    formatted = true;
  }
  return !formatted || taken->Write(sink);
}

}  // namespace dravik
