/*
 * Writes numbers as their shortest round-trip text and uses that text to clean up times.
 * SimulatedTime multiplies the iteration count by DecimalStep, then passes the product through
 * FormatTime and back.
 */
#include "output/plain_numbers.h"

#include <charconv>
#include <system_error>

namespace dravik {
namespace {

template <class T>
void AppendChars(std::string& out, T value) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

void AppendShortest(std::string& out, float value) {
  AppendChars(out, value);
}

void AppendShortest(std::string& out, double value) {
  AppendChars(out, value);
}

std::optional<double> ParsePlainNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end || text.empty()) return std::nullopt;
  return value;
}

double DecimalStep(const Model& m) {
  std::string dt;
  // Going through text matters: the float nearest 0.01 prints as "0.01" and reads back as the
  // double 0.01, while widening it would give 0.00999999977648.
  AppendShortest(dt, m.DT);
  return ParsePlainNumber(dt).value_or(m.DT);
}

double SimulatedTime(const Model& m) {
  return ParsePlainNumber(FormatTime(static_cast<double>(m.IterCount) * DecimalStep(m)))
      .value_or(0);
}

std::string FormatTime(double seconds) {
  char buf[48];
  // Fifteen digits hide the product's rounding error: 3 x 0.1 is 0.30000000000000004 and becomes
  // 0.3.
  const auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::general, 15);
  std::string text(buf, r.ptr);
  // Reads back as the rounded value; the shortest text of that value drops trailing zeros.
  const std::optional<double> rounded = ParsePlainNumber(text);
  if (!rounded) return text;
  std::string shortest;
  AppendShortest(shortest, *rounded);
  return shortest;
}

}  // namespace dravik
