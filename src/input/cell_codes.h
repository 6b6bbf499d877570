// Reading the definitions of a geometry field: two-letter codes followed by a number
// (TT350), a pair (DD1;0.02) or indexed entries (CC1;0.2CC2;0.1).
//
// Every reader first turns each "," of the text into "." (a decimal comma), then looks for its
// code anywhere in the text by plain search; the caller has upper-cased the text. Numbers are
// read by ReadNumber. Whole-number targets are rounded half to even; a value that does not fit
// its target is reported, never wrapped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/cell_arrays.h"
#include "model/model.h"
#include "model/text_format.h"

namespace dravik {

// A number that does not fit the whole-number target of its code.
struct CodeRangeError {
  std::string code;
  double value = 0;
  int64_t min = 0;
  int64_t max = 0;
};

// "the value 40000 of "WT" does not fit its whole-number range -32768 to 32767".
std::string Describe(const CodeRangeError& error);

enum class ParseResult { kAbsent, kStored, kOutOfRange };

// Replaces every "," of a definition by ".".
void CommaToPoint(std::string& text);

namespace detail {

// Converts a number read from a definition to the target's type.
template <class T>
bool StoreNumber(double value, T& target) {
  if constexpr (std::is_floating_point_v<T>) {
    target = static_cast<T>(ToSingle(value));
    return true;
  } else {
    const std::optional<T> whole = RoundToInt<T>(value);
    if (!whole) return false;
    target = *whole;
    return true;
  }
}

template <class T>
CodeRangeError RangeError(std::string_view code, double value) {
  return {std::string(code), value, static_cast<int64_t>(std::numeric_limits<T>::min()),
          static_cast<int64_t>(std::numeric_limits<T>::max())};
}

}  // namespace detail

// Single value: the number right after the first occurrence of `code` goes into `target`
// (single precision, 16- or 32-bit). Without the code the target is unchanged.
template <class T>
ParseResult ParseValue(std::string& text, std::string_view code, T& target,
                       CodeRangeError* error = nullptr) {
  CommaToPoint(text);
  const std::size_t p = text.find(code);
  if (p == std::string::npos) return ParseResult::kAbsent;
  const double value = ReadNumber(std::string_view(text).substr(p + code.size()));
  if (!detail::StoreNumber(value, target)) {
    if (error) *error = detail::RangeError<T>(code, value);
    return ParseResult::kOutOfRange;
  }
  return ParseResult::kStored;
}

// Pair: after the first occurrence of `code`, the number up to the next ";" and the number
// after it. Nothing when the code or the ";" is missing. The caller stores them.
std::optional<std::pair<double, double>> ParsePair(std::string& text, std::string_view code);

// Indexed entries "code i;v", looked for nDim + 1 times from left to right. An entry whose index
// (rounded to single precision) lies within the table's first-index bounds, and whose cell c lies
// within the table, stores v at (i rounded half to even, c) in the table's element type; any
// other entry is ignored. Reports the first value that does not fit a whole-number table.
template <class T>
ParseResult ParseIndexed(std::string& text, std::string_view code, ComponentArray<T>& table,
                         int32_t c, int nDim, CodeRangeError* error = nullptr) {
  CommaToPoint(text);
  const std::string_view view(text);
  ParseResult result = ParseResult::kAbsent;
  std::size_t start = 0;
  for (int rep = 0; rep <= nDim; ++rep) {
    const std::size_t p = view.find(code, start);
    if (p == std::string_view::npos) continue;
    const std::size_t afterCode = p + code.size();
    start = p + 2;
    const std::size_t q = view.find(';', afterCode);
    if (q == std::string_view::npos) continue;
    const double index = ToSingle(ReadNumber(view.substr(afterCode, q - afterCode)));
    const double value = ToSingle(ReadNumber(view.substr(q + 1)));
    if (!(index >= table.Lo() && index <= table.Hi()) || !table.Contains(table.Lo(), c)) {
      continue;
    }
    const int k = static_cast<int>(RoundHalfEven(index));
    if (!detail::StoreNumber(value, table(k, c))) {
      if (error) *error = detail::RangeError<T>(code, value);
      return ParseResult::kOutOfRange;
    }
    result = ParseResult::kStored;
  }
  return result;
}

// Calls fn(definition) for every non-empty definition of a field, left to right: the field is
// upper-cased and cut at every ":". fn returns false to stop; the result says whether all ran.
template <class Fn>
bool ForEachDefinition(std::string_view field, Fn&& fn) {
  std::string definition;
  while (!field.empty()) {
    const std::size_t colon = field.find(':');
    definition.assign(field.substr(0, colon));
    field = colon == std::string_view::npos ? std::string_view() : field.substr(colon + 1);
    if (definition.empty()) continue;
    UpperCaseAscii(definition);
    if (!fn(definition)) return false;
  }
  return true;
}

// Stores the cell codes of one upper-cased definition into cell c (0 = the default cell): "CP",
// "ET", "RH", "LA", "TT", "PP", "RR"; the entries of "WV", "CC", "VV" ("FF" has no storage and is
// skipped); then "WT", "WP", "WC". Stops at, and returns, the first value that does not fit.
std::optional<CodeRangeError> ApplyCellCodes(Model& m, std::string& text, int32_t c);

}  // namespace dravik
