// The state text in pieces, for a writer or reader that gets the cells' values from elsewhere:
// the parts of a shared model send their own cells' values to the first, which writes and reads
// the one state file (persistence/state_file.h gives its layout).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/data_reader.h"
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

// Writes the state text of the whole model to sink(text) in pieces of about a megabyte, with
// values(block, from, to, out) giving the floats of `block` for the whole-model cells
// [from, to), never more than kStateChunk of them and never across a multiple of it. Returns
// false as soon as sink does.
template <class Values, class Sink>
bool EmitStateText(const Model& m, Values&& values, Sink&& sink);

// Reads the rest of a state text after its cell count: the iteration count and the restart
// blocks in cell order, giving each value to put(block, wholeCell, value). False, with the
// reader's problem set, when the text falls short.
template <class Put>
bool ReadStateText(const Model& m, DataReader& reader, int32_t& iterations, Put&& put);

// Copies slot `from` of every staged array into slot `to`; sets slots 1..4 to zero.
void CopySlot(Model& m, int from, int to);
void ZeroRateSlots(Model& m);

// ---- implementation of the templates ------------------------------------------------------

template <class Values, class Sink>
bool EmitStateText(const Model& m, Values&& values, Sink&& sink) {
  constexpr std::size_t kText = 1 << 20;
  std::string out;
  out.reserve(kText + 256);
  const int32_t cells = WholeCells(m);
  const int32_t rowLength = WholeDimSize(m, 1);
  const int celsius = 2 * m.nDim + m.nSpec + 2;  // the temperature block

  AppendDataWhole(out, cells);
  out += kCrLf;
  for (int line = 0; line < 3; ++line) {
    AppendDataWhole(out, m.IterCount);
    out += kCrLf;
  }
  std::vector<float> chunk(static_cast<std::size_t>(std::min(cells, kStateChunk)));
  // A tab after every value, a line end after every row along dimension 1 and one more after
  // the last cell.
  for (int block = 0; block < StateBlockCount(m); ++block) {
    for (int32_t from = 1; from <= cells;) {
      const int32_t to = static_cast<int32_t>(
          std::min<int64_t>(int64_t{cells} + 1, (int64_t{from} / kStateChunk + 1) * kStateChunk));
      values(block, from, to, chunk.data());
      for (int32_t c = from; c < to; ++c) {
        const float v = chunk[static_cast<std::size_t>(c - from)];
        if (block == celsius) {
          AppendData(out, static_cast<double>(v) - 273.15);
        } else {
          AppendData(out, v);
        }
        out.push_back('\t');
        if (c % rowLength == 0) out += kCrLf;
      }
      if (out.size() >= kText) {
        if (!sink(std::string_view(out))) return false;
        out.clear();
      }
      from = to;
    }
    out += kCrLf;
  }
  return sink(std::string_view(out));
}

template <class Put>
bool ReadStateText(const Model& m, DataReader& reader, int32_t& iterations, Put&& put) {
  const int32_t cells = WholeCells(m);
  for (int line = 0; line < 3; ++line) {
    if (!reader.Whole("the iteration count", iterations)) return false;
  }
  for (int block = 0; block < RestartBlockCount(m); ++block) {
    for (int32_t c = 1; c <= cells; ++c) {
      double value = 0;
      if (!reader.Number([&] { return RestartBlockName(m, block) + " of cell " + FormatWhole(c); },
                         value)) {
        return false;
      }
      put(block, c, value);
    }
  }
  return true;
}

}  // namespace dravik
