/*
 * Reads numbers out of a definition's text and stores them in one cell of the model, or hands a
 * pair back to the caller. Codes are searched in a fixed order, so their order in the text does
 * not matter. A range error travels back as a value, which Describe turns into a message.
 */
#include "input/cell_codes.h"

#include <algorithm>

namespace dravik {

std::string Describe(const CodeRangeError& error) {
  return "the value " + FormatMessage(error.value) + " of \"" + error.code +
         "\" does not fit its whole-number range " + FormatWhole(error.min) + " to " +
         FormatWhole(error.max);
}

void CommaToPoint(std::string& text) {
  std::replace(text.begin(), text.end(), ',', '.');
}

std::optional<std::pair<double, double>> ParsePair(std::string& text, std::string_view code) {
  CommaToPoint(text);
  const std::string_view view(text);
  const std::size_t p = view.find(code);
  if (p == std::string_view::npos) return std::nullopt;
  const std::size_t afterCode = p + code.size();
  // Searching from behind the code skips the ";" of earlier entries: in "CC1;0.2DD1;0.02" the code
  // "DD" gives 1 and 0.02.
  const std::size_t q = view.find(';', afterCode);
  if (q == std::string_view::npos) return std::nullopt;
  return std::pair{ReadNumber(view.substr(afterCode, q - afterCode)),
                   ReadNumber(view.substr(q + 1))};
}

// Not all-or-nothing: "TT350WT40000" stores 350 in TT, then returns the error with WT unchanged
// and WP and WC unread.
std::optional<CodeRangeError> ApplyCellCodes(Model& m, std::string& text, int32_t c) {
  CommaToPoint(text);
  const std::size_t cell = static_cast<std::size_t>(c);
  ParseValue(text, "CP", m.CP[cell]);
  ParseValue(text, "ET", m.ET[cell]);
  ParseValue(text, "RH", m.RH[cell]);
  ParseValue(text, "LA", m.LA[cell]);
  ParseValue(text, "TT", m.TT[cell]);
  ParseValue(text, "PP", m.PP[cell]);
  ParseValue(text, "RR", m.RR[cell]);

  CodeRangeError error;
  if (ParseIndexed(text, "WV", m.WV, c, m.nDim, &error) == ParseResult::kOutOfRange) return error;
  ParseIndexed(text, "CC", m.CC, c, m.nDim);
  ParseIndexed(text, "VV", m.VV, c, m.nDim);
  // "FF" entries have no storage: nothing reads them.

  if (ParseValue(text, "WT", m.WT[cell], &error) == ParseResult::kOutOfRange) return error;
  if (ParseValue(text, "WP", m.WP[cell], &error) == ParseResult::kOutOfRange) return error;
  if (ParseValue(text, "WC", m.WC[cell], &error) == ParseResult::kOutOfRange) return error;
  return std::nullopt;
}

}  // namespace dravik
