#include "input/cell_texts.h"

#include <bit>
#include <limits>

#include "input/geometry_reader.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// The per-cell arrays and tables a cell text can set.
constexpr std::vector<float> Model::*kCellValues[] = {
    &Model::TT, &Model::PP, &Model::RH, &Model::CP, &Model::LA, &Model::ET, &Model::RR, &Model::HH};
constexpr std::vector<int16_t> Model::*kCellFlags[] = {&Model::WT, &Model::WP, &Model::WC};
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
  for (int k = 1; k <= m.nDim; ++k) {
    const int32_t size = m.DimSize[static_cast<std::size_t>(k)];
    coord_[static_cast<std::size_t>(k)] = static_cast<int32_t>(rest % size);
    rest /= size;
  }
  const GridPlace place = CellGridPlace(m, first);
  line_ = place.line;
  field_ = place.field;
  row_ = line_ - m.FirstL - 1 - (line_ - m.FirstL - 1) / m.LayerPitch * m.LayerPitch;
  TakeField(m.Grid.FieldTail(line_, field_, tail_));
}

void CellCursor::TakeField(bool held) {
  held_ = held;
  if (!held) {
    text_ = {};
  } else if (field_ == m_.nCols) {
    text_ = tail_;
  } else {
    text_ = tail_.substr(0, tail_.find('\t'));
  }
}

void CellCursor::Next() {
  ++cell_;
  for (int k = 1; k <= m_.nDim; ++k) {
    int32_t& x = coord_[static_cast<std::size_t>(k)];
    if (++x < m_.DimSize[static_cast<std::size_t>(k)]) break;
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
  if (Valid()) {
    tail_ = m_.Grid.Line(line_);
    TakeField(true);
  }
}

std::string CellCursor::Name() const {
  std::string name = "Cell " + FormatWhole(cell_) + " (coordinates ";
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
    const std::optional<int16_t> k = PairIndex("DD", pair->first, error);
    if (!k) return error;
    const float v = ToSingle(pair->second);
    if (v > -1.0f) {
      if (*k == 0) {
        for (int j = 1; j <= nDim; ++j) target.DD(j, tc) = v;
      } else if (*k >= 1 && *k <= nDim) {
        target.DD(*k, tc) = v;
      } else if (*k <= -1 && *k >= -nDim) {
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

SliceValues::SliceValues(const Model& m)
    : size_(static_cast<std::size_t>(m.nDim) + 1), volume_(static_cast<std::size_t>(m.nDim) + 1) {
  for (int k = 1; k <= m.nDim; ++k) {
    const std::size_t n = static_cast<std::size_t>(m.DimSize[static_cast<std::size_t>(k)]);
    size_[static_cast<std::size_t>(k)].assign(n, -2.0f);
    volume_[static_cast<std::size_t>(k)].assign(n, VolumeFactor{});
  }
}

void SliceValues::Take(const SliceDefinition& d, const CellCursor& at) {
  const std::size_t k = static_cast<std::size_t>(d.k);
  const std::size_t x = static_cast<std::size_t>(at.Coord(d.k));
  if (d.kind == SliceDefinition::kSize) {
    size_[k][x] = d.value;
    anySize_ = true;
  } else {
    volume_[k][x] = {d.value, at.Cell(), ++given_};
  }
}

float SliceValues::SizeOr(int a, const CellCursor& at, float otherwise) const {
  // Sizes that count are above -1, so anything at or below it marks a slice without one.
  const float v = size_[static_cast<std::size_t>(a)][static_cast<std::size_t>(at.Coord(a))];
  return v > -1.0f ? v : otherwise;
}

const SliceValues::VolumeFactor* SliceValues::LatestVolumeFactor(const CellCursor& at) const {
  const VolumeFactor* latest = nullptr;
  for (std::size_t k = 1; k < volume_.size(); ++k) {
    const VolumeFactor& given = volume_[k][static_cast<std::size_t>(at.Coord(static_cast<int>(k)))];
    if (given.order > 0 && (!latest || given.order > latest->order)) latest = &given;
  }
  return latest;
}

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
  ApplyCellText(text, ones_, 0, ignored);
  for (std::size_t i = 0; i < floats_.size(); ++i) {
    const float a = floats_[i].In(zeros_, 0);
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
  if (lastEffect_ != nullptr && text == lastText_) return lastEffect_;
  auto known = effects_.find(text);
  if (known == effects_.end()) {
    if (effects_.size() >= capacity_) return nullptr;
    known = effects_.emplace(text, Read(text)).first;
  }
  lastText_ = known->first;
  lastEffect_ = &known->second;
  return lastEffect_;
}

void CellTextReader::Store(const Effect& effect, Model& target, int32_t tc) const {
  for (const auto& [i, value] : effect.values) floats_[i].In(target, tc) = value;
  for (const auto& [i, flag] : effect.flags) flags_[i].In(target, tc) = flag;
}

std::optional<CodeRangeError> CellTextReader::Apply(std::string_view text, Model& target,
                                                    int32_t tc, const CellCursor& at,
                                                    SliceValues& slices) {
  const Effect* effect = Find(text);
  if (effect == nullptr) {
    reach_.clear();
    std::optional<CodeRangeError> error = ApplyCellText(text, target, tc, reach_);
    if (error) return error;
    for (const SliceDefinition& d : reach_) slices.Take(d, at);
    return std::nullopt;
  }
  if (effect->error) return effect->error;
  Store(*effect, target, tc);
  for (const SliceDefinition& d : effect->reach) slices.Take(d, at);
  return std::nullopt;
}

std::optional<CodeRangeError> CellTextReader::ApplyOwn(std::string_view text, Model& target,
                                                       int32_t tc, bool& reaches) {
  const Effect* effect = Find(text);
  if (effect == nullptr) {
    reach_.clear();
    std::optional<CodeRangeError> error = ApplyCellText(text, target, tc, reach_);
    if (error) return error;
    reaches = !reach_.empty();
    return std::nullopt;
  }
  if (effect->error) return effect->error;
  reaches = !effect->reach.empty();
  if (!reaches) Store(*effect, target, tc);
  return std::nullopt;
}

}  // namespace dravik
