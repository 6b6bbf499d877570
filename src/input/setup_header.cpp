/*
 * Turns the header lines, and after them the command line's definitions, into the run parameters
 * and default cell of a staging model, then derives the gas constant from that cell. Each field is
 * split into definitions, and a later definition of the same code overwrites an earlier one.
 * ReadHeader has to come before ComputeGasConstant, which divides by the temperature and density
 * the header may have changed. Both return the text of a refusal, or nothing when the set-up may
 * go on.
 */
#include "input/setup_steps.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/cell_codes.h"
#include "input/cell_texts.h"
#include "model/text_format.h"

namespace dravik::setup {
namespace {

constexpr std::string_view kOverrideNotStarted = " No run was started; correct the command line.";

// One definition of a header field: run parameters, display settings (fresh set-up only), the
// default cell's codes, "GG", "GP" and the default cell size "DD".
std::optional<CodeRangeError> ReadHeaderDefinition(Model& s, std::string& d, bool fresh,
                                                   int32_t& nt, bool& gaveDt) {
  CodeRangeError error;
  const auto misfit = [&](std::string_view code, auto& target) {
    return ParseValue(d, code, target, &error) == ParseResult::kOutOfRange;
  };
  // Read apart from the codes below because ReadHeader needs to know which field stored a time
  // step, to name it in a refusal.
  const ParseResult dt = ParseValue(d, "DT", s.DT, &error);
  if (dt == ParseResult::kStored) gaveDt = true;
  int16_t cycles = 0;  // "CY" is read and has no effect on the run
  // Only a value out of range ends this chain; a code that is absent from the definition lets the
  // next one be tried.
  if (dt == ParseResult::kOutOfRange || misfit("UT", s.DispEvery) || misfit("ST", s.SaveEvery) ||
      misfit("FT", s.PicEvery) || misfit("LT", s.LogEvery) || misfit("CY", cycles) ||
      misfit("TR", s.RampSteps) || misfit("NT", nt)) {
    return error;
  }
  // In a continuation these codes are not even parsed here, so the staged display settings stay.
  if (fresh && (misfit("SA", s.MaxScale) || misfit("SI", s.MinScale) ||
                misfit("SW", s.DispQuantity) || misfit("SD", s.DispComponent))) {
    return error;
  }
  if (std::optional<CodeRangeError> cellError = ApplyCellCodes(s, d, 0)) return cellError;

  if (const auto pair = ParsePair(d, "GG")) {
    const std::optional<int16_t> i = PairIndex("GG", pair->first, error);
    if (!i) return error;
    // An index outside the model's dimensions is passed over without a refusal: index 3 changes
    // nothing when nDim is 2.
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
    // A size of -1 or less, or NaN, leaves the earlier size in place. A size of 0 is stored, and
    // CheckCell refuses it later for a cell whose own text gives no other size.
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

}  // namespace

// The time step must be finite and above 0: the run would compute nothing, or nonsense, with any
// other.
std::optional<std::string> ReadHeader(const Model& m, Model& stage, bool fresh, int32_t& nt) {
  int32_t dtLine = 0;
  int32_t dtField = 0;
  for (int32_t line = 1; line <= m.FirstL; ++line) {
    for (int32_t field = 1; field <= m.nCols; ++field) {
      const std::string_view text = m.Grid.Field(line, field);
      if (text.empty()) continue;
      std::optional<CodeRangeError> error;
      bool gaveDt = false;
      ForEachDefinition(text, [&](std::string& d) {
        error = ReadHeaderDefinition(stage, d, fresh, nt, gaveDt);
        return !error;
      });
      if (error) return RangeMessage(m, line, field, *error);
      if (gaveDt) {
        dtLine = line;
        dtField = field;
      }
    }
  }
  // The definitions of the command line come after the header's last field.
  bool dtOverridden = false;
  for (const std::string& text : m.HeaderOverrides) {
    std::optional<CodeRangeError> error;
    bool gaveDt = false;
    ForEachDefinition(text, [&](std::string& d) {
      error = ReadHeaderDefinition(stage, d, fresh, nt, gaveDt);
      return !error;
    });
    if (error) {
      return "The definition \"" + text + "\" of the command line: " + Describe(*error) + "." +
             std::string(kOverrideNotStarted);
    }
    // Stays set once an override has given "DT", even when later overrides give other codes.
    dtOverridden = dtOverridden || gaveDt;
  }
  // Tested only after the last definition, so a header "DT" of 0 is accepted when the command line
  // then gives 0.005.
  if (!(std::isfinite(stage.DT) && stage.DT > 0.0f)) {
    const std::string problem = "the time step \"DT\" is " + FormatMessage(stage.DT) +
                                "; it must be a finite number above 0.";
    if (dtOverridden) return "On the command line, " + problem + std::string(kOverrideNotStarted);
    if (dtLine != 0) {
      return "Line " + FormatWhole(dtLine) + ", field " + FormatWhole(dtField) +
             " of the geometry file " + GeometryPath(m) + ": " + problem + std::string(kNotStarted);
    }
  }
  return std::nullopt;
}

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
  // With the built-in defaults this is 101300 / (298.15 * 1), about 339.76. CheckCell divides by
  // the result to get a cell's density, hence the refusal of 0.
  s.Rgas = ToSingle(double{s.PP[0]} / (double{s.TT[0]} * s.RH[0]));
  if (s.Rgas == 0.0f) {
    // Adding 0.0f turns a pressure of -0 into plain 0 for the message.
    return prefix + std::string("pressure ") + FormatMessage(s.PP[0] + 0.0f) +
           " (\"PP\"), which gives a gas constant of 0: the densities of the cells cannot be "
           "computed." +
           std::string(kNotStarted);
  }
  return std::nullopt;
}

}  // namespace dravik::setup
