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
  int32_t Line() const { return line_; }
  int32_t Field() const { return field_; }
  std::string_view Text() const { return text_; }
  // 0-based coordinate along dimension k (1..nDim).
  int32_t Coord(int k) const { return coord_[static_cast<std::size_t>(k)]; }
  bool IsLastAlong(int k) const { return Coord(k) == m_.DimSize[static_cast<std::size_t>(k)] - 1; }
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

// The latest slice definitions, handed to the cells as their turn comes. Writing a whole slice
// at every such definition would make a model with the code in many cells take quadratic time.
class SliceValues {
 public:
  explicit SliceValues(const Model& m);

  // Takes a definition of the cell under the cursor.
  void Take(const SliceDefinition& d, const CellCursor& at);

  // The size the slice across dimension a of the cell under the cursor was given by an earlier
  // cell, or `otherwise`.
  float SizeOr(int a, const CellCursor& at, float otherwise) const;
  bool AnySize() const { return anySize_; }

  // The volume factor given last to any slice that holds the cell under the cursor, and the cell
  // that gave it; nothing when none was given.
  struct VolumeFactor {
    float value = 0;
    int32_t fromCell = 0;
    int64_t order = 0;  // 0 = never given; later definitions have higher numbers
  };
  const VolumeFactor* LatestVolumeFactor(const CellCursor& at) const;
  bool AnyVolumeFactor() const { return given_ > 0; }

 private:
  std::vector<std::vector<float>> size_;  // (dimension, coordinate); below -1 = none given
  std::vector<std::vector<VolumeFactor>> volume_;
  bool anySize_ = false;
  int64_t given_ = 0;
};

// Applies cell texts, reading each distinct text once: what a text does is the same in every
// cell (every code stores a value; none reads what the cell held before), so it is kept as the
// list of properties it sets and the slice definitions it makes, and replayed for each later
// cell with the same text. At most `capacity` texts are kept; others are read every time.
class CellTextReader {
 public:
  explicit CellTextReader(const Model& shape, std::size_t capacity = 65536);

  // Applies the text of the cell under the cursor to cell tc of `target` (a model of the shape
  // given at construction) and hands its slice definitions to `slices`. The text must stay alive
  // as long as the reader (it is a field of the model's geometry text).
  std::optional<CodeRangeError> Apply(std::string_view text, Model& target, int32_t tc,
                                      const CellCursor& at, SliceValues& slices);
  // As Apply, for texts that reach no other cell: a text that does sets `reaches` (cell tc may
  // then hold some of its values) and is not applied further.
  std::optional<CodeRangeError> ApplyOwn(std::string_view text, Model& target, int32_t tc,
                                         bool& reaches);

 private:
  // A property of a cell: an element of a per-cell array, or of row k of a table.
  template <class T>
  struct Field {
    std::vector<T> Model::*values = nullptr;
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
