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
#include "input/cell_texts.h"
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
  CopyCellProperties(from, 0, to, 0);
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
std::optional<std::string> CheckCells(const Model& m, const Model& stage, CellTextReader& texts) {
  Model scratch = stage;
  SliceValues slices(m);
  bool fromDefault = true;  // scratch holds the default copy, but for the per-cell values
  for (CellCursor at(m); at.Valid(); at.Next()) {
    const int32_t c = at.Cell();
    if (!fromDefault) CopyCellProperties(stage, 0, scratch, 0);
    // What the default copy leaves in the cell apart from the default cell's own values.
    scratch.WV(0, 0) = m.WV(0, c);
    scratch.WP[0] = m.WP[static_cast<std::size_t>(c)];
    scratch.WC[0] = m.WC[static_cast<std::size_t>(c)];
    for (int k = 1; k <= m.nDim; ++k) {
      scratch.VV(k, 0) = m.VV(k, c);
      scratch.WV(k, 0) = at.IsLastAlong(k) ? int16_t{1} : stage.WV(k, 0);
      scratch.DD(k, 0) = slices.SizeOr(k, at, stage.DD(k, 0));
    }
    const std::string_view text = at.Text();
    fromDefault = text.empty();
    if (!fromDefault) {
      if (const std::optional<CodeRangeError> error = texts.Apply(text, scratch, 0, at, slices)) {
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

// The cells' own definitions, in cell order. Sizes given to a slice by earlier cells are handed
// to each cell before its own text is read, volume factors also after all cells are done, for
// the earlier cells of the slice. CheckCells has read the same texts, so none can fail here.
void ApplyCellTexts(Model& m, CellTextReader& texts) {
  SliceValues slices(m);
  for (CellCursor at(m); at.Valid(); at.Next()) {
    const int32_t c = at.Cell();
    const std::size_t i = static_cast<std::size_t>(c);
    if (slices.AnySize()) {
      for (int a = 1; a <= m.nDim; ++a) m.DD(a, c) = slices.SizeOr(a, at, m.DD(a, c));
    }
    if (slices.AnyVolumeFactor()) {
      if (const SliceValues::VolumeFactor* latest = slices.LatestVolumeFactor(at)) {
        m.HH[i] = latest->value;
      }
    }
    const std::string_view text = at.Text();
    if (text.empty()) continue;
    [[maybe_unused]] const bool applied = !texts.Apply(text, m, c, at, slices);
    assert(applied);
  }
  if (!slices.AnyVolumeFactor()) return;
  for (CellCursor at(m); at.Valid(); at.Next()) {
    const SliceValues::VolumeFactor* latest = slices.LatestVolumeFactor(at);
    if (latest && latest->fromCell > at.Cell()) {
      m.HH[static_cast<std::size_t>(at.Cell())] = latest->value;
    }
  }
}

// Creates the run log empty, or empties it.
void EmptyRunLog(Model& m, UserPort& port) {
  const std::string path = JoinPath(m.DirPath, m.BaseName + "_log");
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.close();
    if (!out.fail()) return;
  }
  const int error = errno;
  m.Notices.logUnwritable = true;  // the records of this run would fail the same way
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
  // Radiation links were read against the model of their import; a link outside this one would
  // make the rates read and write outside the cell arrays.
  if (const int32_t link = m.RadOn == 1 ? FirstLinkOutside(m) : 0; link != 0) {
    const auto& cells = m.RadCell[static_cast<std::size_t>(link)];
    return refuse("Radiation link " + FormatWhole(link) + " joins cells " + FormatWhole(cells[0]) +
                  " and " + FormatWhole(cells[1]) + ", outside this model's cells 0 to " +
                  FormatWhole(m.nCells) +
                  ". No run was started; import view factors that fit this model.");
  }
  // Both passes over the cells read the same texts: each distinct one is read once.
  CellTextReader texts(m);
  if (std::optional<std::string> refusal = CheckCells(m, stage, texts)) return refuse(*refusal);

  // The set-up succeeds from here on.
  CopySmallState(stage, m);
  ResetStop(m, port);
  CopyDefaultCell(m);
  ApplyCellTexts(m, texts);
  DeriveCellArrays(m);
  m.MaxIter = static_cast<int32_t>(m.IterCount + int64_t{nt});
  if (m.RunState == kImported && m.LogEvery > 0) EmptyRunLog(m, port);
  m.RunState = kSetUp;
  return true;
}

}  // namespace dravik
