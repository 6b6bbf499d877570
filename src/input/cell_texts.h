// The cell texts of a geometry as the run set-up applies them: walking the cells with their
// fields, the definitions that reach other cells of a slice ("DD" with a negative index, "HH"
// with a positive one), and reading each distinct text only once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/cell_codes.h"
#include "model/model.h"

namespace dravik {

// The cells 1..nCells in number order, with the field of the geometry text that holds each
// cell's definitions and its coordinates along every dimension. Moving on costs a few additions
// where CellGridPlace and CellCoord would divide.
class CellCursor {
 public:
  // At cell `first` (1..nCells).
  explicit CellCursor(const Model& m, int32_t first = 1);

  bool Valid() const { return cell_ <= m_.nCells; }
  int32_t Cell() const { return cell_; }
  // The cell's number in the whole model (model/part.h), which names it and orders the slice
  // definitions.
  int32_t WholeCell() const { return cell_ + m_.Part.cellBase; }
  int32_t Line() const { return line_; }
  int32_t Field() const { return field_; }
  std::string_view Text() const { return text_; }
  // 0-based coordinate along dimension k (1..nDim) in the whole model.
  int32_t Coord(int k) const { return coord_[static_cast<std::size_t>(k)]; }
  bool IsLastAlong(int k) const { return Coord(k) == WholeDimSize(m_, k) - 1; }
  // "Cell 5 (coordinates 1, 2, 0)".
  std::string Name() const;

  void Next();

 private:
  // Takes the field that starts `tail_` (held = whether the line has it) as the cell's text.
  void TakeField(bool held);

  const Model& m_;
  std::vector<int32_t> coord_;
  int32_t cell_ = 1;
  int32_t line_;
  int32_t field_ = 1;
  int32_t row_ = 0;
  std::string_view text_;  // the cell's field
  std::string_view tail_;  // its line from the start of that field
  bool held_ = false;      // whether the line has the field at all
};

// A definition that reaches beyond its own cell: "DD-k;v" gives the size v along k to this cell
// and every later cell with the same coordinate along k; "HHk;v" gives the volume factor v to
// every cell, earlier ones too, with the same coordinate along k.
struct SliceDefinition {
  enum Kind : uint8_t { kSize, kVolumeFactor };
  Kind kind = kSize;
  int k = 0;
  float value = 0;
};

// The first number of a pair code ("DD", "HH", "GG", "GP") as the 16-bit index it stands for;
// nothing, with `error` filled in, when it does not fit.
std::optional<int16_t> PairIndex(std::string_view code, double first, CodeRangeError& error);

// Stores the codes of one upper-cased definition into cell tc of `target`: the cell codes
// (ApplyCellCodes), then "DD" (DD0 every dimension, DDk and DD-k dimension |k|) and "HH" (any
// index from -nDim to nDim; this cell). Definitions that reach other cells are appended to
// `reach`. Stops at, and returns, the first number that does not fit its whole-number target.
std::optional<CodeRangeError> ApplyCellDefinition(Model& target, int32_t tc, std::string& d,
                                                  std::vector<SliceDefinition>& reach);

// A definition that reaches other cells, with the cell that made it (its whole-model number) and
// that cell's coordinate along the definition's dimension.
struct GivenToSlice {
  int32_t cell = 0;
  int32_t coord = 0;
  SliceDefinition d;
};

// For every slice, the values given to it by definitions that reach other cells, so that each
// cell can be told what earlier (or later) cells gave its slices without walking the cells in
// order. Writing a whole slice at every such definition would make a model with the code in many
// cells take quadratic time.
class SliceIndex {
 public:
  // `given` in the order the definitions come: cell by cell, each text left to right.
  SliceIndex(const Model& m, const std::vector<GivenToSlice>& given);

  // The size given last by an earlier cell to the slice across dimension a of the cell under the
  // cursor, or `otherwise`.
  float SizeOr(int a, const CellCursor& at, float otherwise) const;
  bool AnySize() const { return anySize_; }

  // A value given to a slice, the cell that gave it and its place among all values given.
  struct Given {
    float value = 0;
    int32_t fromCell = 0;
    std::size_t order = 0;
  };
  // The volume factor given last to any slice that holds the cell under the cursor: by an earlier
  // cell, or by any cell; nothing when none was given.
  const Given* LatestBefore(const CellCursor& at) const;
  const Given* Latest(const CellCursor& at) const;
  bool AnyVolumeFactor() const { return anyVolume_; }

 private:
  // What the slices across one dimension were given, slice by slice, each in cell order.
  struct Slices {
    std::vector<std::size_t> start;  // by coordinate, and one past the end; empty: none given
    std::vector<Given> given;        // in slice order
  };
  template <class Pick>
  const Given* Find(const std::vector<Slices>& byDim, const CellCursor& at, Pick&& pick) const;

  std::vector<Slices> size_, volume_;  // by dimension
  bool anySize_ = false;
  bool anyVolume_ = false;
};

// Applies cell texts, reading each distinct text once: what a text does is the same in every
// cell (every code stores a value; none reads what the cell held before), so it is kept as the
// list of properties it sets and the slice definitions it makes, and replayed for each later
// cell with the same text. At most `capacity` texts are kept; others are read every time.
class CellTextReader {
 public:
  explicit CellTextReader(const Model& shape, std::size_t capacity = 65536);

  // Applies a cell text to cell tc of `target` (a model of the shape given at construction):
  // the values it gives the cell itself. The text must stay alive as
  // long as the reader (it is a field of the model's geometry text).
  std::optional<CodeRangeError> Apply(std::string_view text, Model& target, int32_t tc);
  // The definitions of a text that reach other cells; none for a text with a number that does
  // not fit its target.
  const std::vector<SliceDefinition>& Reach(std::string_view text);

 private:
  // A property of a cell: an element of a per-cell array, or of row k of a table.
  template <class T>
  struct Field {
    CellVector<T> Model::*values = nullptr;
    ComponentArray<T> Model::*table = nullptr;
    int k = 0;
    T& In(Model& m, int32_t c) const {
      return values ? (m.*values)[static_cast<std::size_t>(c)] : (m.*table)(k, c);
    }
  };
  struct Effect {
    std::optional<CodeRangeError> error;
    std::vector<std::pair<uint16_t, float>> values;   // (index into floats_, value)
    std::vector<std::pair<uint16_t, int16_t>> flags;  // (index into flags_, value)
    std::vector<SliceDefinition> reach;
  };

  Effect Read(std::string_view text);
  // The effect of a text, read now if it is new; nothing when no more texts can be kept.
  const Effect* Find(std::string_view text);
  void Store(const Effect& effect, Model& target, int32_t tc) const;
  void SetAll(Model& m, float value, int16_t flag) const;

  std::vector<Field<float>> floats_;
  std::vector<Field<int16_t>> flags_;
  std::unordered_map<std::string_view, Effect> effects_;
  std::size_t capacity_;
  Model zeros_, ones_;  // one-cell models of the shape; what differs between them was not set
  std::vector<SliceDefinition> reach_;
  std::string_view lastText_;  // neighbouring cells often hold the same text
  const Effect* lastEffect_ = nullptr;
};

// Copies every property a cell text can set from cell fc of one model to cell tc of another of
// the same shape.
void CopyCellProperties(const Model& from, int32_t fc, Model& to, int32_t tc);

// Applies the definitions of a text to cell tc of `target`, left to right, appending the
// definitions that reach other cells to `reach`.
std::optional<CodeRangeError> ApplyCellText(std::string_view text, Model& target, int32_t tc,
                                            std::vector<SliceDefinition>& reach);

}  // namespace dravik
