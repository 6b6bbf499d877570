/*
 * Turns the text of a cell's field into model properties and finds what a cell inherits from
 * definitions made elsewhere in its slices. CellCursor supplies the text and the whole-model
 * coordinates. ApplyCellText stores one definition after another and reports slice-wide ones
 * through `reach` without writing them to other cells. Tagged with their cell and coordinate,
 * those are the input that SliceIndex sorts by slice for lookup. CellTextReader sits in front of
 * ApplyCellText: it learns a text's effect on two scratch models and replays it, or applies the
 * text directly once its store is full.
 */
#include "input/cell_texts.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "input/geometry_reader.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// The per-cell arrays and tables a cell text can set.
constexpr CellVector<float> Model::*kCellValues[] = {
    &Model::TT, &Model::PP, &Model::RH, &Model::CP, &Model::LA, &Model::ET, &Model::RR, &Model::HH};
// CopyCellProperties and CellTextReader both walk these lists, so an array left out would be
// neither copied nor replayed. WV is handled apart from them, with rows 0..nDim.
constexpr CellVector<int16_t> Model::*kCellFlags[] = {&Model::WT, &Model::WP, &Model::WC};
constexpr ComponentArray<float> Model::*kCellTables[] = {&Model::CC, &Model::VV, &Model::DD};

}  // namespace

std::optional<int16_t> PairIndex(std::string_view code, double first, CodeRangeError& error) {
  const std::optional<int16_t> index = RoundToInt<int16_t>(first);
  if (!index) {
    error = {std::string(code), first, std::numeric_limits<int16_t>::min(),
             std::numeric_limits<int16_t>::max()};
  }
  return index;
}

CellCursor::CellCursor(const Model& m, int32_t first)
    : m_(m), coord_(static_cast<std::size_t>(m.nDim) + 1, 0), cell_(first) {
  // Coordinates from the dimension sizes alone: the strides may not be set yet.
  int64_t rest = first - 1;
  // Dimension 1 runs fastest. With sizes 4, 3, 2 and first = 18, rest goes 17, 4, 1 and the
  // coordinates come out as 1, 1, 1.
  for (int k = 1; k <= m.nDim; ++k) {
    const int32_t size = m.DimSize[static_cast<std::size_t>(k)];
    coord_[static_cast<std::size_t>(k)] = static_cast<int32_t>(rest % size);
    rest /= size;
  }
  // A part's DimSize counts only the slices it holds along the last dimension; the base turns that
  // coordinate into a whole-model one.
  if (m.nDim >= 1) coord_[static_cast<std::size_t>(m.nDim)] += m.Part.sliceBase;
  const GridPlace place = CellGridPlace(m, first);
  line_ = place.line;
  field_ = place.field;
  // LayerPitch counts a layer's rows plus its L line, so the remainder is the 0-based row within
  // the layer.
  row_ = (line_ - m.FirstL - 1) % m.LayerPitch;
  TakeField(m.Grid.FieldTail(line_, field_, tail_));
}

void CellCursor::TakeField(bool held) {
  held_ = held;
  if (!held) {
    text_ = {};
  } else if (field_ == m_.nCols) {
    // The last column takes the rest of the line, further tabs included.
    text_ = tail_;
  } else {
    text_ = tail_.substr(0, tail_.find('\t'));
  }
}

void CellCursor::Next() {
  ++cell_;
  for (int k = 1; k <= m_.nDim; ++k) {
    int32_t& x = coord_[static_cast<std::size_t>(k)];
    // Counts like an odometer: a coordinate that reaches its size returns to 0 and carries into
    // the next dimension; otherwise the carry stops here.
    if (++x < WholeDimSize(m_, k)) break;
    x = 0;
  }
  if (++field_ <= m_.nCols) {
    // The next field starts after the tab that ends this one, if the line has one.
    const bool held = held_ && text_.size() < tail_.size();
    if (held) tail_.remove_prefix(text_.size() + 1);
    TakeField(held);
    return;
  }
  field_ = 1;
  ++line_;
  if (++row_ == m_.LayerPitch - 1) {  // past the last row of a layer: skip its L line
    row_ = 0;
    ++line_;
  }
  // Past the last cell no line is fetched and text_ keeps its old value, so Valid() must be
  // checked before Text() is used.
  if (Valid()) {
    tail_ = m_.Grid.Line(line_);
    TakeField(true);
  }
}

std::string CellCursor::Name() const {
  std::string name = "Cell " + FormatWhole(WholeCell()) + " (coordinates ";
  for (int k = 1; k <= m_.nDim; ++k) {
    if (k > 1) name += ", ";
    name += FormatWhole(Coord(k));
  }
  return name + ")";
}

std::optional<CodeRangeError> ApplyCellDefinition(Model& target, int32_t tc, std::string& d,
                                                  std::vector<SliceDefinition>& reach) {
  if (std::optional<CodeRangeError> error = ApplyCellCodes(target, d, tc)) return error;
  const int nDim = target.nDim;
  CodeRangeError error;

  // A value of -1 or less means no "DD" or "HH" at all.
  if (const auto pair = ParsePair(d, "DD")) {
    // The index is checked before the value, so one that does not fit 16 bits is an error even
    // when the value is -1.
    const std::optional<int16_t> k = PairIndex("DD", pair->first, error);
    if (!k) return error;
    const float v = ToSingle(pair->second);
    if (v > -1.0f) {
      if (*k == 0) {
        for (int j = 1; j <= nDim; ++j) target.DD(j, tc) = v;
      } else if (*k >= 1 && *k <= nDim) {
        target.DD(*k, tc) = v;
      } else if (*k <= -1 && *k >= -nDim) {
        // With three dimensions, "DD-2;0.5" stores 0.5 in this cell's DD(2) and reports a size for
        // dimension 2. An index beyond nDim in either direction is ignored.
        target.DD(-*k, tc) = v;
        reach.push_back({SliceDefinition::kSize, -*k, v});
      }
    }
  }
  if (const auto pair = ParsePair(d, "HH")) {
    const std::optional<int16_t> k = PairIndex("HH", pair->first, error);
    if (!k) return error;
    const float v = ToSingle(pair->second);
    if (v > -1.0f && *k >= -nDim && *k <= nDim) {
      target.HH[static_cast<std::size_t>(tc)] = v;
      // The sign works the other way round from "DD": a positive index reaches the slice, while 0
      // or a negative one sets this cell alone.
      if (*k >= 1) reach.push_back({SliceDefinition::kVolumeFactor, *k, v});
    }
  }
  return std::nullopt;
}

std::optional<CodeRangeError> ApplyCellText(std::string_view text, Model& target, int32_t tc,
                                            std::vector<SliceDefinition>& reach) {
  std::optional<CodeRangeError> error;
  ForEachDefinition(text, [&](std::string& d) {
    error = ApplyCellDefinition(target, tc, d, reach);
    // Returning false ends the walk at the first error; definitions already applied stay in the
    // target and in `reach`.
    return !error;
  });
  return error;
}

void CopyCellProperties(const Model& from, int32_t fc, Model& to, int32_t tc) {
  const std::size_t f = static_cast<std::size_t>(fc);
  const std::size_t t = static_cast<std::size_t>(tc);
  for (auto values : kCellValues) (to.*values)[t] = (from.*values)[f];
  for (auto flags : kCellFlags) (to.*flags)[t] = (from.*flags)[f];
  for (auto table : kCellTables) {
    for (int k = (from.*table).Lo(); k <= (from.*table).Hi(); ++k) {
      (to.*table)(k, tc) = (from.*table)(k, fc);
    }
  }
  for (int k = 0; k <= from.nDim; ++k) to.WV(k, tc) = from.WV(k, fc);
}

// A counting sort into one array per kind and dimension. Coordinates 0, 2, 0 along a size of 3
// give counts 0, 2, 0, 1 and then starts 0, 2, 2, 3: slice 0 owns entries 0 and 1, slice 1 none,
// slice 2 entry 2.
SliceIndex::SliceIndex(const Model& m, const std::vector<GivenToSlice>& given)
    : size_(static_cast<std::size_t>(m.nDim) + 1), volume_(static_cast<std::size_t>(m.nDim) + 1) {
  // Counted per slice first, then placed, keeping the order in which they came.
  const auto slices = [&](const SliceDefinition& d) -> Slices& {
    return (d.kind == SliceDefinition::kSize ? size_ : volume_)[static_cast<std::size_t>(d.k)];
  };
  for (const GivenToSlice& g : given) {
    Slices& s = slices(g.d);
    if (s.start.empty()) {
      s.start.assign(static_cast<std::size_t>(WholeDimSize(m, g.d.k)) + 1, 0);
    }
    // Counted one place further on, so that the running sum leaves each slice's start at its own
    // coordinate.
    ++s.start[static_cast<std::size_t>(g.coord) + 1];
    (g.d.kind == SliceDefinition::kSize ? anySize_ : anyVolume_) = true;
  }
  for (auto* byDim : {&size_, &volume_}) {
    for (Slices& s : *byDim) {
      for (std::size_t x = 1; x < s.start.size(); ++x) s.start[x] += s.start[x - 1];
      if (!s.start.empty()) s.given.resize(s.start.back());
    }
  }
  // Where the next value of each slice goes.
  const std::size_t dims = static_cast<std::size_t>(m.nDim) + 1;
  // Indexed by SliceDefinition::Kind, whose values must therefore stay 0 and 1.
  std::vector<std::vector<std::size_t>> next[2] = {std::vector<std::vector<std::size_t>>(dims),
                                                   std::vector<std::vector<std::size_t>>(dims)};
  for (std::size_t order = 0; order < given.size(); ++order) {
    const GivenToSlice& g = given[order];
    Slices& s = slices(g.d);
    std::vector<std::size_t>& at = next[g.d.kind][static_cast<std::size_t>(g.d.k)];
    if (at.empty()) at.assign(s.start.begin(), s.start.end() - 1);
    // Placing in input order keeps every slice sorted by cell, which LastBefore needs. The order
    // number counts across all dimensions and both kinds, so values from different dimensions can
    // be compared.
    s.given[at[static_cast<std::size_t>(g.coord)]++] = {g.d.value, g.cell, order + 1};
  }
}

// Lets `pick` choose one value from the cell's slice across each dimension, then keeps the one
// given last. Dimensions that were given nothing are skipped.
template <class Pick>
const SliceIndex::Given* SliceIndex::Find(const std::vector<Slices>& byDim, const CellCursor& at,
                                          Pick&& pick) const {
  const Given* latest = nullptr;
  for (std::size_t k = 1; k < byDim.size(); ++k) {
    const Slices& s = byDim[k];
    if (s.start.empty()) continue;
    const std::size_t x = static_cast<std::size_t>(at.Coord(static_cast<int>(k)));
    const Given* begin = s.given.data() + s.start[x];
    const Given* end = s.given.data() + s.start[x + 1];
    const Given* found = pick(begin, end);
    if (found && (!latest || found->order > latest->order)) latest = found;
  }
  return latest;
}

namespace {

// The last value of a slice given by a cell before c (the values come in cell order).
const SliceIndex::Given* LastBefore(const SliceIndex::Given* begin, const SliceIndex::Given* end,
                                    int32_t c) {
  // A binary search, valid because fromCell never falls within a slice. For cells 3, 5, 5, 9 and c
  // = 6 it returns the second 5; for c = 5 it returns the 3, as a cell's own values do not count;
  // for c = 3 there is none.
  const auto* past =
      std::partition_point(begin, end, [c](const SliceIndex::Given& v) { return v.fromCell < c; });
  return past == begin ? nullptr : past - 1;
}

}  // namespace

float SliceIndex::SizeOr(int a, const CellCursor& at, float otherwise) const {
  const Slices& s = size_[static_cast<std::size_t>(a)];
  if (s.start.empty()) return otherwise;
  const std::size_t x = static_cast<std::size_t>(at.Coord(a));
  const Given* given =
      LastBefore(s.given.data() + s.start[x], s.given.data() + s.start[x + 1], at.WholeCell());
  return given ? given->value : otherwise;
}

const SliceIndex::Given* SliceIndex::LatestBefore(const CellCursor& at) const {
  return Find(volume_, at, [&at](const Given* begin, const Given* end) {
    return LastBefore(begin, end, at.WholeCell());
  });
}

const SliceIndex::Given* SliceIndex::Latest(const CellCursor& at) const {
  return Find(volume_, at, [](const Given* begin, const Given* end) {
    return begin == end ? nullptr : end - 1;
  });
}

// Lists every settable property once; a kept effect refers to properties by their position in
// floats_ and flags_, so these lists must not change afterwards.
CellTextReader::CellTextReader(const Model& shape, std::size_t capacity) : capacity_(capacity) {
  for (auto values : kCellValues) floats_.push_back({values, nullptr, 0});
  for (auto table : kCellTables) {
    for (int k = (shape.*table).Lo(); k <= (shape.*table).Hi(); ++k) {
      floats_.push_back({nullptr, table, k});
    }
  }
  for (auto flags : kCellFlags) flags_.push_back({flags, nullptr, 0});
  for (int k = 0; k <= shape.nDim; ++k) flags_.push_back({nullptr, &Model::WV, k});

  for (Model* m : {&zeros_, &ones_}) {
    m->nDim = shape.nDim;
    m->nSpec = shape.nSpec;
    // Only cell 0 of the scratch models is used, so they need no numbered cells.
    m->nCells = 0;
    AllocateModel(*m);
  }
}

void CellTextReader::SetAll(Model& m, float value, int16_t flag) const {
  for (const Field<float>& f : floats_) f.In(m, 0) = value;
  for (const Field<int16_t>& f : flags_) f.In(m, 0) = flag;
}

// Applies the text to a cell of zeros and to a cell of ones: a property set by the text holds
// the same value in both, any other property differs.
CellTextReader::Effect CellTextReader::Read(std::string_view text) {
  Effect effect;
  SetAll(zeros_, 0.0f, 0);
  SetAll(ones_, 1.0f, 1);
  std::vector<SliceDefinition> ignored;
  effect.error = ApplyCellText(text, zeros_, 0, effect.reach);
  if (effect.error) return effect;
  // The second run makes the same slice definitions as the first, so its list is dropped.
  ApplyCellText(text, ones_, 0, ignored);
  for (std::size_t i = 0; i < floats_.size(); ++i) {
    const float a = floats_[i].In(zeros_, 0);
    // Compared as bits so that a NaN set by the text counts as set; with == it would differ from
    // itself. The method relies on codes overwriting: one that added 2 to the old value would give
    // 2 and 3 and be taken as not set.
    if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(floats_[i].In(ones_, 0))) {
      effect.values.emplace_back(static_cast<uint16_t>(i), a);
    }
  }
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    const int16_t a = flags_[i].In(zeros_, 0);
    if (a == flags_[i].In(ones_, 0)) effect.flags.emplace_back(static_cast<uint16_t>(i), a);
  }
  return effect;
}

const CellTextReader::Effect* CellTextReader::Find(std::string_view text) {
  // The null test is needed because lastText_ starts empty and would match an empty field.
  if (lastEffect_ != nullptr && text == lastText_) return lastEffect_;
  auto known = effects_.find(text);
  if (known == effects_.end()) {
    // A full store still serves the texts it knows; only new ones are turned away.
    if (effects_.size() >= capacity_) return nullptr;
    known = effects_.emplace(text, Read(text)).first;
  }
  lastText_ = known->first;
  // The pointer outlives later insertions, because unordered_map does not move its elements when
  // it grows.
  lastEffect_ = &known->second;
  return lastEffect_;
}

void CellTextReader::Store(const Effect& effect, Model& target, int32_t tc) const {
  for (const auto& [i, value] : effect.values) floats_[i].In(target, tc) = value;
  for (const auto& [i, flag] : effect.flags) flags_[i].In(target, tc) = flag;
}

std::optional<CodeRangeError> CellTextReader::Apply(std::string_view text, Model& target,
                                                    int32_t tc) {
  const Effect* effect = Find(text);
  if (effect == nullptr) {
    reach_.clear();
    return ApplyCellText(text, target, tc, reach_);
  }
  // A kept text that failed stores nothing in the target.
  if (effect->error) return effect->error;
  Store(*effect, target, tc);
  return std::nullopt;
}

// The result may refer to reach_, which the next call of Reach or Apply can overwrite, so use or
// copy it before then.
const std::vector<SliceDefinition>& CellTextReader::Reach(std::string_view text) {
  reach_.clear();
  if (const Effect* effect = Find(text)) return effect->error ? reach_ : effect->reach;
  // zeros_ serves as a throwaway target here; Read resets both scratch cells before relying on
  // them. A failed text may have left part of its definitions, hence the clear.
  if (ApplyCellText(text, zeros_, 0, reach_)) reach_.clear();
  return reach_;
}

}  // namespace dravik
