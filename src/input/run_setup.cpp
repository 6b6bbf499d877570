#include "input/run_setup.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stop_request.h"
#include "input/cell_codes.h"
#include "input/derive.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// How every refusal ends: the geometry is fixed at the import, so only a corrected file helps.
constexpr std::string_view kNotStarted =
    " No run was started; correct the geometry file and import it again.";

// --- The small state ------------------------------------------------------------------------
//
// Everything the set-up writes apart from the cells 1..nCells is small: the run parameters, GP,
// Grav, Stride, the display settings and the default cell. It is built in a staging model whose
// arrays hold the default cell only, and written into the model once the set-up is known to
// succeed. The cells themselves are checked before anything is written (CheckCells), so a
// refused set-up leaves the model exactly as it was without copying any per-cell array.

constexpr std::vector<float> Model::*kCellValues[] = {
    &Model::TT, &Model::PP, &Model::RH, &Model::CP, &Model::LA, &Model::ET, &Model::RR, &Model::HH};
constexpr std::vector<int16_t> Model::*kCellFlags[] = {&Model::WT, &Model::WP, &Model::WC};
constexpr ComponentArray<float> Model::*kCellTables[] = {&Model::CC, &Model::VV, &Model::DD};

// Copies every property a cell text can set from cell `fc` of one model to cell `tc` of another
// of the same shape.
void CopyCell(const Model& from, int32_t fc, Model& to, int32_t tc) {
  const std::size_t f = static_cast<std::size_t>(fc);
  const std::size_t t = static_cast<std::size_t>(tc);
  for (auto values : kCellValues) (to.*values)[t] = (from.*values)[f];
  for (auto flags : kCellFlags) (to.*flags)[t] = (from.*flags)[f];
  for (auto table : kCellTables) {
    for (int k = (from.*table).Lo(); k <= (from.*table).Hi(); ++k)
      (to.*table)(k, tc) = (from.*table)(k, fc);
  }
  for (int k = 0; k <= from.nDim; ++k) to.WV(k, tc) = from.WV(k, fc);
}

void CopySmallState(const Model& from, Model& to) {
  to.DT = from.DT;
  to.DispEvery = from.DispEvery;
  to.SaveEvery = from.SaveEvery;
  to.PicEvery = from.PicEvery;
  to.LogEvery = from.LogEvery;
  to.RampSteps = from.RampSteps;
  to.MaxIter = from.MaxIter;
  to.Rgas = from.Rgas;
  to.RhoMin = from.RhoMin;
  to.GP = from.GP;
  to.Grav = from.Grav;
  to.Stride = from.Stride;
  to.DispQuantity = from.DispQuantity;
  to.DispComponent = from.DispComponent;
  to.MaxScale = from.MaxScale;
  to.MinScale = from.MinScale;
  to.ColRowDim = from.ColRowDim;
  to.DimZoom = from.DimZoom;
  to.DimOffset = from.DimOffset;
  to.DimSlice = from.DimSlice;
  CopyCell(from, 0, to, 0);
}

// A model of the same shape as m whose arrays hold the default cell only, with m's small state.
Model StagingModel(const Model& m) {
  Model stage;
  stage.nDim = m.nDim;
  stage.nSpec = m.nSpec;
  stage.DimSize = m.DimSize;
  stage.nCells = 0;
  AllocateModel(stage);
  CopySmallState(m, stage);
  return stage;
}

// The built-in defaults; the display settings only in a fresh set-up. VV, WP, WC and WV(0) of
// the default cell keep their values: they are never copied into the cells.
void WriteDefaults(Model& s, bool fresh) {
  s.RH[0] = 1.0f;
  s.CP[0] = 1000.0f;
  s.TT[0] = 298.15f;
  s.PP[0] = 101300.0f;
  s.CC(0, 0) = 1.0f;
  for (int k = 1; k <= s.nSpec; ++k) s.CC(k, 0) = 0.0f;
  s.LA[0] = 0.02f;
  s.ET[0] = 0.00001f;
  s.RR[0] = 0.0f;
  s.HH[0] = 1.0f;
  for (int k = 1; k <= s.nDim; ++k) {
    s.WV(k, 0) = 0;
    s.DD(k, 0) = 0.01f;
  }
  s.WT[0] = 0;
  s.RhoMin = 0.01f;
  s.MaxIter = -1;
  s.DT = 0.01f;
  s.DispEvery = 25;
  s.LogEvery = 0;
  s.SaveEvery = 10000;
  s.PicEvery = 10000000;
  s.RampSteps = 1;
  if (!fresh) return;
  s.MaxScale = 1000.0f;
  s.MinScale = 600.0f;
  for (int k = 1; k <= s.nDim; ++k) {
    s.DimZoom[static_cast<std::size_t>(k)] = 1.0f;
    s.DimOffset[static_cast<std::size_t>(k)] = 0.0f;
    s.DimSlice[static_cast<std::size_t>(k)] = 0;
  }
  if (s.nDim >= 1) s.DimSlice[1] = -2;
  if (s.nDim >= 2) s.DimSlice[2] = -1;
  s.ColRowDim = {1, 2};
}

// The index of a pair code ("DD", "HH", "GG", "GP") as a 16-bit whole number.
std::optional<int16_t> PairIndex(std::string_view code, double first, CodeRangeError& error) {
  const std::optional<int16_t> index = RoundToInt<int16_t>(first);
  if (!index) {
    error = {std::string(code), first, std::numeric_limits<int16_t>::min(),
             std::numeric_limits<int16_t>::max()};
  }
  return index;
}

std::string GeometryPath(const Model& m) {
  return JoinPath(m.DirPath, m.GeomFile);
}

std::string RangeMessage(const Model& m, int32_t line, int32_t field, const CodeRangeError& e) {
  return "Line " + FormatWhole(line) + ", field " + FormatWhole(field) + " of the geometry file " +
         GeometryPath(m) + ": " + Describe(e) + "." + std::string(kNotStarted);
}

// --- Header lines ---------------------------------------------------------------------------

// One definition of a header field: run parameters, display settings (fresh set-up only), the
// default cell's codes, "GG", "GP" and the default cell size "DD".
std::optional<CodeRangeError> ReadHeaderDefinition(Model& s, std::string& d, bool fresh,
                                                   int32_t& nt) {
  CodeRangeError error;
  const auto misfit = [&](std::string_view code, auto& target) {
    return ParseValue(d, code, target, &error) == ParseResult::kOutOfRange;
  };
  int16_t cycles = 0;  // "CY" is read and has no effect on the run
  if (misfit("DT", s.DT) || misfit("UT", s.DispEvery) || misfit("ST", s.SaveEvery) ||
      misfit("FT", s.PicEvery) || misfit("LT", s.LogEvery) || misfit("CY", cycles) ||
      misfit("TR", s.RampSteps) || misfit("NT", nt)) {
    return error;
  }
  if (fresh && (misfit("SA", s.MaxScale) || misfit("SI", s.MinScale) ||
                misfit("SW", s.DispQuantity) || misfit("SD", s.DispComponent))) {
    return error;
  }
  if (std::optional<CodeRangeError> cellError = ApplyCellCodes(s, d, 0)) return cellError;

  if (const auto pair = ParsePair(d, "GG")) {
    const std::optional<int16_t> i = PairIndex("GG", pair->first, error);
    if (!i) return error;
    if (*i > 0 && *i <= s.nDim) s.Grav[static_cast<std::size_t>(*i)] = ToSingle(pair->second);
  }
  if (const auto pair = ParsePair(d, "GP")) {
    const std::optional<int16_t> i = PairIndex("GP", pair->first, error);
    if (!i) return error;
    if (*i > 0 && *i < kGpSize) s.GP[static_cast<std::size_t>(*i)] = ToSingle(pair->second);
  }
  // The default cell size: DD0 sets every dimension, DDk and DD-k dimension |k|.
  if (const auto pair = ParsePair(d, "DD")) {
    const std::optional<int16_t> k = PairIndex("DD", pair->first, error);
    if (!k) return error;
    const float v = ToSingle(pair->second);
    if (v > -1.0f) {
      const int a = *k < 0 ? -*k : *k;
      if (a == 0) {
        for (int j = 1; j <= s.nDim; ++j) s.DD(j, 0) = v;
      } else if (a <= s.nDim) {
        s.DD(a, 0) = v;
      }
    }
  }
  return std::nullopt;
}

// Reads every definition of every field of the header lines into the staging model, line by
// line, field by field, definition by definition, so that a later value wins.
std::optional<std::string> ReadHeader(const Model& m, Model& stage, bool fresh, int32_t& nt) {
  for (int32_t line = 1; line <= m.FirstL; ++line) {
    for (int32_t field = 1; field <= m.nCols; ++field) {
      const std::string_view text = m.Grid.Field(line, field);
      if (text.empty()) continue;
      std::optional<CodeRangeError> error;
      ForEachDefinition(text, [&](std::string& d) {
        error = ReadHeaderDefinition(stage, d, fresh, nt);
        return !error;
      });
      if (error) return RangeMessage(m, line, field, *error);
    }
  }
  return std::nullopt;
}

// Rgas = PP(0) / (TT(0) x RH(0)), refused where it would divide by zero or come out 0 (every
// cell's density is divided by it).
std::optional<std::string> ComputeGasConstant(Model& s) {
  const char* const prefix = "The default cell has the ";
  if (s.TT[0] == 0.0f) {
    return prefix +
           std::string("temperature 0 (\"TT\"): a temperature of 0 K cannot be computed.") +
           std::string(kNotStarted);
  }
  if (s.RH[0] == 0.0f) {
    return prefix +
           std::string("density 0 (\"RH\"): the gas constant cannot be computed from it.") +
           std::string(kNotStarted);
  }
  s.Rgas = ToSingle(double{s.PP[0]} / (double{s.TT[0]} * s.RH[0]));
  if (s.Rgas == 0.0f) {
    return prefix + std::string("pressure ") + FormatMessage(s.PP[0] + 0.0f) +
           " (\"PP\"), which gives a gas constant of 0: the densities of the cells cannot be "
           "computed." +
           std::string(kNotStarted);
  }
  return std::nullopt;
}

// --- Walking the cells ----------------------------------------------------------------------

// The cells 1..nCells in number order, with the field of the geometry text that holds each
// cell's definitions and its coordinates along every dimension. Moving on costs a few additions,
// where CellGridPlace and CellCoord would divide.
class CellCursor {
 public:
  explicit CellCursor(const Model& m)
      : m_(m), coord_(static_cast<std::size_t>(m.nDim) + 1, 0), line_(m.FirstL + 1) {}

  bool Valid() const { return cell_ <= m_.nCells; }
  int32_t Cell() const { return cell_; }
  int32_t Line() const { return line_; }
  int32_t Field() const { return field_; }
  std::string_view Text() const { return m_.Grid.Field(line_, field_); }
  // 0-based coordinate along dimension k (1..nDim).
  int32_t Coord(int k) const { return coord_[static_cast<std::size_t>(k)]; }
  bool IsLastAlong(int k) const { return Coord(k) == m_.DimSize[static_cast<std::size_t>(k)] - 1; }

  void Next() {
    ++cell_;
    for (int k = 1; k <= m_.nDim; ++k) {
      int32_t& x = coord_[static_cast<std::size_t>(k)];
      if (++x < m_.DimSize[static_cast<std::size_t>(k)]) break;
      x = 0;
    }
    if (++field_ <= m_.nCols) return;
    field_ = 1;
    ++line_;
    if (++row_ == m_.LayerPitch - 1) {  // past the last row of a layer: skip its L line
      row_ = 0;
      ++line_;
    }
  }

  // "Cell 5 (coordinates 1, 2, 0)".
  std::string Name() const {
    std::string name = "Cell " + FormatWhole(cell_) + " (coordinates ";
    for (int k = 1; k <= m_.nDim; ++k) {
      if (k > 1) name += ", ";
      name += FormatWhole(Coord(k));
    }
    return name + ")";
  }

 private:
  const Model& m_;
  std::vector<int32_t> coord_;
  int32_t cell_ = 1;
  int32_t line_;
  int32_t field_ = 1;
  int32_t row_ = 0;
};

// "DD" with a negative index gives a size to this cell and every later cell of its slice across
// one dimension; "HH" with a positive index gives a volume factor to every cell of the slice,
// earlier ones included. Writing a whole slice at every such definition would make a model with
// the code in many cells take quadratic time, so the latest value of every slice is kept here
// and handed to the cells as their turn comes (and, for "HH", to the earlier cells in a pass at
// the end).
class SliceValues {
 public:
  explicit SliceValues(const Model& m)
      : size_(static_cast<std::size_t>(m.nDim) + 1), volume_(static_cast<std::size_t>(m.nDim) + 1) {
    for (int k = 1; k <= m.nDim; ++k) {
      const std::size_t n = static_cast<std::size_t>(m.DimSize[static_cast<std::size_t>(k)]);
      size_[static_cast<std::size_t>(k)].assign(n, kNoSize);
      volume_[static_cast<std::size_t>(k)].assign(n, VolumeFactor{});
    }
  }

  void SetSize(int a, int32_t x, float v) {
    At(size_, a, x) = v;
    anySize_ = true;
  }
  // The size the slice (a, x) was given by an earlier cell, or `otherwise`.
  float SizeOr(int a, int32_t x, float otherwise) const {
    const float v = At(size_, a, x);
    return v == kNoSize ? otherwise : v;
  }
  bool AnySize() const { return anySize_; }

  void SetVolumeFactor(int k, int32_t x, float v, int32_t fromCell) {
    At(volume_, k, x) = {v, fromCell, ++written_};
  }
  bool AnyVolumeFactor() const { return written_ > 0; }
  // The volume factor written last to any slice that holds the cell under the cursor, or null.
  const auto* LatestVolumeFactor(const CellCursor& at) const {
    const VolumeFactor* latest = nullptr;
    for (std::size_t k = 1; k < volume_.size(); ++k) {
      const VolumeFactor& slice = At(volume_, static_cast<int>(k), at.Coord(static_cast<int>(k)));
      if (slice.order > 0 && (!latest || slice.order > latest->order)) latest = &slice;
    }
    return latest;
  }

 private:
  // A size is always above -1 ("DD" with -1 or less is ignored), so -1 marks a slice without one.
  static constexpr float kNoSize = -1.0f;
  struct VolumeFactor {
    float value = 0;
    int32_t fromCell = 0;
    int64_t order = 0;  // 0 = never written; later writes have higher numbers
  };
  template <class T>
  static T& At(std::vector<std::vector<T>>& v, int k, int32_t x) {
    return v[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)];
  }
  template <class T>
  static const T& At(const std::vector<std::vector<T>>& v, int k, int32_t x) {
    return v[static_cast<std::size_t>(k)][static_cast<std::size_t>(x)];
  }

  std::vector<std::vector<float>> size_;
  std::vector<std::vector<VolumeFactor>> volume_;
  bool anySize_ = false;
  int64_t written_ = 0;
};

// One definition of the cell under the cursor, stored into cell `tc` of `target`: the model's
// own cell, or the single cell of a staging model when the texts are only being checked.
std::optional<CodeRangeError> ApplyCellDefinition(Model& target, int32_t tc, std::string& d,
                                                  const CellCursor& at, SliceValues& slices) {
  if (std::optional<CodeRangeError> error = ApplyCellCodes(target, d, tc)) return error;
  const int nDim = target.nDim;
  CodeRangeError error;

  // DD0 sets every dimension, DDk dimension k; DD-k also every later cell of the slice.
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
        const int a = -*k;
        target.DD(a, tc) = v;
        slices.SetSize(a, at.Coord(a), v);
      }
    }
  }
  // HHk (k >= 1) sets the whole slice across dimension k; HH0 and HH-k this cell only.
  if (const auto pair = ParsePair(d, "HH")) {
    const std::optional<int16_t> k = PairIndex("HH", pair->first, error);
    if (!k) return error;
    const float v = ToSingle(pair->second);
    if (v > -1.0f && *k >= -nDim && *k <= nDim) {
      target.HH[static_cast<std::size_t>(tc)] = v;
      if (*k >= 1) slices.SetVolumeFactor(*k, at.Coord(*k), v, at.Cell());
    }
  }
  return std::nullopt;
}

// Applies the definitions of the cell under the cursor, left to right.
std::optional<CodeRangeError> ApplyCellText(Model& target, int32_t tc, const CellCursor& at,
                                            SliceValues& slices) {
  std::optional<CodeRangeError> error;
  ForEachDefinition(at.Text(), [&](std::string& d) {
    error = ApplyCellDefinition(target, tc, d, at, slices);
    return !error;
  });
  return error;
}

// --- Checking the cells ---------------------------------------------------------------------

// Why the cell in `s` (its single cell, as the cell under the cursor will hold it) cannot be
// computed, if it cannot.
std::optional<std::string> CheckCell(const Model& s, const CellCursor& at) {
  const auto refuse = [&](const std::string& why) {
    return at.Name() + " " + why + std::string(kNotStarted);
  };
  for (int k = 1; k <= s.nDim; ++k) {
    if (s.DD(k, 0) == 0.0f) {
      return refuse("has the size 0 along dimension " + FormatWhole(k) +
                    " (\"DD\"): a cell size of 0 cannot be computed.");
    }
  }
  if (s.TT[0] == 0.0f) {
    return refuse("has the temperature 0 (\"TT\"): a temperature of 0 K cannot be computed.");
  }
  if (s.WC[0] == 1 && s.nSpec < 1) {
    return refuse(
        "is a reaction cell (\"WC\" 1), but the model has no species 1 (\"NS\" is 0): the "
        "reaction converts species 1.");
  }
  if (s.RampSteps <= 0) {
    for (int k = 0; k <= s.nDim; ++k) {
      if (s.WV(k, 0) != -2) continue;
      const std::string along = k == 0 ? "every dimension" : "dimension " + FormatWhole(k);
      return refuse("has the face flag -2 along " + along +
                    " (\"WV\"), which ramps the velocity over \"TR\" iterations, but \"TR\" is " +
                    FormatWhole(s.RampSteps) + ": a ramp needs 1 iteration or more.");
    }
  }
  for (int k = 1; k <= s.nDim; ++k) {
    const int16_t flag = s.WV(k, 0);
    if (flag != -1 && flag != -2) continue;
    // The density a fresh set-up gives the cell; the prescribed velocity is divided by it.
    const float density = ToSingle(double{s.PP[0]} / (double{s.Rgas} * s.TT[0]));
    if (density != 0.0f) break;
    return refuse("has the face flag " + FormatWhole(flag) + " along dimension " + FormatWhole(k) +
                  " (\"WV\"), a velocity prescribed at the default density, but its own density "
                  "is 0 (pressure \"PP\" " +
                  FormatMessage(s.PP[0] + 0.0f) + "): the velocity cannot be scaled to it.");
  }
  return std::nullopt;
}

// Goes through the cells as the set-up will build them, without writing the model: each cell
// is rebuilt in the single cell of `scratch` (a copy of the staging model) from the staged
// default cell, the values the set-up does not copy, the slice sizes of earlier cells and its
// own text. Returns the message of the first refusal.
std::optional<std::string> CheckCells(const Model& m, const Model& stage) {
  Model scratch = stage;
  SliceValues slices(m);
  bool fromDefault = true;  // scratch holds the default copy, but for the per-cell values
  for (CellCursor at(m); at.Valid(); at.Next()) {
    const int32_t c = at.Cell();
    if (!fromDefault) CopyCell(stage, 0, scratch, 0);
    // What the default copy leaves in the cell apart from the default cell's own values.
    scratch.WV(0, 0) = m.WV(0, c);
    scratch.WP[0] = m.WP[static_cast<std::size_t>(c)];
    scratch.WC[0] = m.WC[static_cast<std::size_t>(c)];
    for (int k = 1; k <= m.nDim; ++k) {
      scratch.VV(k, 0) = m.VV(k, c);
      scratch.WV(k, 0) = at.IsLastAlong(k) ? int16_t{1} : stage.WV(k, 0);
      scratch.DD(k, 0) = slices.SizeOr(k, at.Coord(k), stage.DD(k, 0));
    }
    fromDefault = at.Text().empty();
    if (!fromDefault) {
      if (const std::optional<CodeRangeError> error = ApplyCellText(scratch, 0, at, slices)) {
        return RangeMessage(m, at.Line(), at.Field(), *error);
      }
    }
    if (std::optional<std::string> refusal = CheckCell(scratch, at)) return refusal;
  }
  return std::nullopt;
}

// --- Building the cells ---------------------------------------------------------------------

// Every cell gets the default cell's properties, Vel = 0 and a wall on the upper face of the
// last cell along every dimension. VV, WP, WC and WV(0, c) are not copied: they keep what the
// cell's own text gave them.
void CopyDefaultCell(Model& m) {
  const std::size_t n = static_cast<std::size_t>(m.nCells);
  const auto fill = [n](auto* row, auto value) { std::fill(row + 1, row + n + 1, value); };
  for (auto values : {&Model::RH, &Model::CP, &Model::LA, &Model::ET, &Model::TT, &Model::PP,
                      &Model::RR, &Model::HH}) {
    fill((m.*values).data(), (m.*values)[0]);
  }
  for (int k = 0; k <= m.nSpec; ++k) fill(m.CC.Row(k), m.CC(k, 0));
  for (int k = 1; k <= m.nDim; ++k) {
    fill(m.Vel.Row(k), 0.0f);
    fill(m.DD.Row(k), m.DD(k, 0));
    int16_t* wv = m.WV.Row(k);
    fill(wv, m.WV(k, 0));
    // The last cells along k: coordinate DimSize(k) - 1 in every block of dimension k + 1.
    const std::size_t stride = static_cast<std::size_t>(m.Stride[k]);
    const std::size_t block = static_cast<std::size_t>(m.Stride[k + 1]);
    for (std::size_t first = 1 + block - stride; first <= n; first += block) {
      std::fill(wv + first, wv + first + stride, int16_t{1});
    }
  }
  fill(m.WT.data(), m.WT[0]);
}

// The cells' own definitions, in cell order; CheckCells has read the same texts, so none of them
// can fail here.
void ApplyCellTexts(Model& m) {
  SliceValues slices(m);
  for (CellCursor at(m); at.Valid(); at.Next()) {
    const int32_t c = at.Cell();
    if (slices.AnySize()) {
      for (int a = 1; a <= m.nDim; ++a) m.DD(a, c) = slices.SizeOr(a, at.Coord(a), m.DD(a, c));
    }
    if (slices.AnyVolumeFactor()) {
      if (const auto* latest = slices.LatestVolumeFactor(at))
        m.HH[static_cast<std::size_t>(c)] = latest->value;
    }
    if (at.Text().empty()) continue;
    [[maybe_unused]] const bool applied = !ApplyCellText(m, c, at, slices);
    assert(applied);
  }
  if (!slices.AnyVolumeFactor()) return;
  // Volume factors given to a slice by a later cell reach the earlier cells of the slice too.
  for (CellCursor at(m); at.Valid(); at.Next()) {
    const auto* latest = slices.LatestVolumeFactor(at);
    if (latest && latest->fromCell > at.Cell())
      m.HH[static_cast<std::size_t>(at.Cell())] = latest->value;
  }
}

// Creates the run log empty, or empties it.
void EmptyRunLog(const Model& m, UserPort& port) {
  const std::string path = JoinPath(m.DirPath, m.BaseName + "_log");
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.close();
    if (!out.fail()) return;
  }
  const int error = errno;
  port.Message("The run log " + path + " could not be emptied" +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
               ". The run goes on.");
}

}  // namespace

bool RunSetup(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  const bool fresh = m.RunState != kContinue;
  const auto refuse = [&](const std::string& message) {
    port.Message(message);
    if (m.RunState == kContinue) m.RunState = kSetUp;
    return false;
  };

  Model stage = StagingModel(m);
  if (stage.DispQuantity < 1) stage.DispQuantity = 1;
  FillStrides(stage);
  std::fill(stage.Grav.begin(), stage.Grav.end(), 0.0f);
  WriteDefaults(stage, fresh);
  int32_t nt = 0;
  if (std::optional<std::string> refusal = ReadHeader(m, stage, fresh, nt)) return refuse(*refusal);
  if (std::optional<std::string> refusal = ComputeGasConstant(stage)) return refuse(*refusal);

  const int64_t done = fresh ? 0 : m.IterCount;
  const int64_t maxIter = done + nt;
  if (maxIter > std::numeric_limits<int32_t>::max() ||
      maxIter < std::numeric_limits<int32_t>::min()) {
    return refuse("The run would end after iteration " + FormatWhole(maxIter) + " (\"NT\" " +
                  FormatWhole(nt) + " after " + FormatWhole(done) +
                  " iterations done), beyond the last iteration number " +
                  FormatWhole(std::numeric_limits<int32_t>::max()) +
                  ". No run was started; give a smaller \"NT\" or start afresh with \"Recalc\".");
  }
  if (std::optional<std::string> refusal = CheckCells(m, stage)) return refuse(*refusal);

  // The set-up succeeds from here on.
  CopySmallState(stage, m);
  ResetStop(port);
  CopyDefaultCell(m);
  ApplyCellTexts(m);
  DeriveCellArrays(m);
  m.MaxIter = static_cast<int32_t>(m.IterCount + int64_t{nt});
  if (m.RunState == kImported && m.LogEvery > 0) EmptyRunLog(m, port);
  m.RunState = kSetUp;
  return true;
}

}  // namespace dravik
