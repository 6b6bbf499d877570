/*
 * Turns numbers into text for messages, data files and file names, and reads them back from
 * lenient or strict input. Formatting of floating values ends in WriteGeneral, and the data-file
 * form then reshapes its sign and leading zero. ReadNumber copies what it recognises into a clean
 * string for from_chars. ParseDataNumber tries the quick ParseShortDecimal first, then from_chars
 * over the whole token, and falls back on ReadNumber when the magnitude is out of range. The
 * functions share no state, so they can be called in any order.
 */
#include "model/text_format.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace dravik {
namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Writes the general format of `value` into buf and returns its length.
template <class T>
std::size_t WriteGeneral(char* buf, std::size_t size, T value, int precision) {
  if (value == 0) {  // also -0, which is shown as 0
    buf[0] = '0';
    return 1;
  }
  // At 15 digits the longest text has 22 characters, as in -1.23456789012345E-308, so the callers'
  // 64 bytes leave room. A much larger precision would need a larger buffer.
  const auto r = std::to_chars(buf, buf + size, value, std::chars_format::general, precision);
  const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  for (std::size_t i = 0; i < n; ++i) {
    if (buf[i] == 'e') buf[i] = 'E';
  }
  return n;
}

template <class T>
void AppendDataImpl(std::string& out, T value, int precision) {
  char buf[64];
  const std::size_t n = WriteGeneral(buf, sizeof buf, value, precision);
  std::string_view text(buf, n);
  // Zero arrives here as a plain "0" whatever its sign, so it takes the space branch.
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  } else {
    out.push_back(' ');
  }
  // The size test keeps a lone "0" whole. For -0.25 the sign has already gone to `out`, so "0.25"
  // becomes ".25" and the result is "-.25 ".
  if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.remove_prefix(1);
  out.append(text);
  out.push_back(' ');
}

}  // namespace

std::string FormatGeneral(double value, int precision) {
  char buf[64];
  return std::string(buf, WriteGeneral(buf, sizeof buf, value, precision));
}

void AppendData(std::string& out, float value) {
  // Seven digits do not identify every float (that takes nine), so a value written and read back
  // may differ in its last bits.
  AppendDataImpl(out, value, 7);
}
void AppendData(std::string& out, double value) {
  AppendDataImpl(out, value, 15);
}

std::string FormatData(float value) {
  std::string out;
  AppendData(out, value);
  return out;
}

std::string FormatData(double value) {
  std::string out;
  AppendData(out, value);
  return out;
}

void AppendDataWhole(std::string& out, int64_t value) {
  // A negative value gets its minus sign from FormatWhole, in the place of this space.
  if (value >= 0) out.push_back(' ');
  out.append(FormatWhole(value));
  out.push_back(' ');
}

std::string FormatWhole(int64_t value) {
  // The longest int64_t text, the minimum with its sign, has 20 characters.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void AppendPadded(std::string& out, int64_t value, int digits) {
  const std::string text = FormatWhole(value);
  // `digits` must not be negative, because the comparison converts it to an unsigned size. For 7
  // with 3 digits, two zeros go in front: 007.
  if (text.size() < static_cast<std::size_t>(digits)) out.append(digits - text.size(), '0');
  out += text;
}

double ReadNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto skipBlanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };

  std::string number;  // the number without blanks, in the form from_chars reads
  skipBlanks();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A plus sign is dropped, since from_chars accepts only a minus.
  if (negative) number.push_back('-');

  bool point = false;
  bool digits = false;
  int64_t intDigits = 0;     // significant digits before the point
  int64_t leadingZeros = 0;  // zeros right after the point before the first significant digit
  bool significant = false;
  for (;;) {
    skipBlanks();
    if (i >= n) break;
    const char ch = text[i];
    if (IsDigit(ch)) {
      digits = true;
      if (ch != '0') significant = true;
      // `intDigits` and `leadingZeros` only serve the out-of-range case below, where they tell a
      // huge number from a tiny one. Zeros before the first significant digit do not count: 0012
      // has two digits.
      if (!point && significant) ++intDigits;
      if (point && !significant) ++leadingZeros;
      number.push_back(ch);
    } else if (ch == '.' && !point) {
      point = true;
      number.push_back('.');
    } else {
      break;
    }
    ++i;
  }
  // A lone sign or period also ends here and gives plain zero.
  if (!digits) return 0.0;

  int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t save = i++;
    skipBlanks();
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    bool expDigits = false;
    for (;;) {
      skipBlanks();
      if (i >= n || !IsDigit(text[i])) break;
      expDigits = true;
      // Growth stops once the exponent reaches 10^9, so a long run of digits cannot overflow it.
      // The remaining digits are still consumed.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expDigits) {
      if (expNegative) exponent = -exponent;
      number.push_back('e');
      number.append(FormatWhole(exponent));
    } else {
      i = save;  // a bare exponent letter ends the number
    }
  }

  double value = 0.0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports overflow and underflow with the same code and leaves `value` untouched, so
  // the direction has to be worked out here.
  if (r.ec == std::errc::result_out_of_range) {
    // Digits that are all zero make zero, however large the exponent.
    if (!significant) return negative ? -0.0 : 0.0;
    // Approximate decimal position of the first significant digit. 123E400 gives 3 + 400 = 403, so
    // infinity; 0.001E-400 gives -400 - 2 = -402, so zero.
    const int64_t magnitude = intDigits > 0 ? intDigits + exponent : exponent - leadingZeros;
    const double big = std::numeric_limits<double>::infinity();
    value = magnitude > 0 ? big : 0.0;
    if (negative) value = -value;
  }
  return value;
}

double RoundHalfEven(double value) {
  // Infinities and NaN pass through unchanged, and RoundToInt then rejects them by its range test.
  if (!std::isfinite(value)) return value;
  const double down = std::floor(value);
  const double rest = value - down;
  if (rest > 0.5) return down + 1.0;
  if (rest < 0.5) return down;
  // An exact half goes to whichever neighbour is even. For -2.5, `down` is -3, which is odd, so
  // the result is -2.
  return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

std::optional<double> ParseShortDecimal(std::string_view token) {
  // The powers of ten that a double holds exactly.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kLargestPower = 22;
  constexpr uint64_t kExactWhole = uint64_t{1} << 53;
  const char* p = token.data();
  const char* const end = p + token.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  // Every digit goes into `whole`, leading zeros too, which add nothing; more than 19 of them
  // could overflow it.
  uint64_t whole = 0;
  // Reads a run of digits into `whole` and returns its length, or 20 as soon as a twentieth digit
  // appears. A character below '0' wraps to a large unsigned number, so the single test against 10
  // rejects it too. The second call goes on with the same `whole`, so 12.34 becomes 1234.
  const auto digits = [&] {
    const char* const from = p;
    for (unsigned d = 0; p < end && (d = static_cast<unsigned char>(*p) - '0') < 10; ++p) {
      whole = whole * 10 + d;
      if (p - from == 19) return std::ptrdiff_t{20};
    }
    return p - from;
  };
  std::ptrdiff_t count = digits();
  int scale = 0;  // the power of ten of the last digit
  if (p < end && *p == '.') {
    ++p;
    const std::ptrdiff_t fraction = digits();
    count += fraction;
    scale = -static_cast<int>(fraction);
  }
  // The limit covers both runs together. `whole` may have wrapped when the count is above 19, but
  // it is then not used.
  if (count == 0 || count > 19) return std::nullopt;
  if (p < end) {
    if (*p != 'E' && *p != 'e' && *p != 'D' && *p != 'd') return std::nullopt;
    ++p;
    bool down = false;
    if (p < end && (*p == '-' || *p == '+')) down = *p++ == '-';
    // An exponent letter needs at least one digit after it, so "1E" and "1E+" are refused.
    if (p == end) return std::nullopt;
    int exponent = 0;
    for (; p < end && IsDigit(*p); ++p) {
      // Stops long before an int could overflow. The bound is well above 22 because fraction
      // digits can offset part of the exponent.
      if (exponent > kLargestPower * 10) return std::nullopt;
      exponent = exponent * 10 + (*p - '0');
    }
    if (p != end) return std::nullopt;
    // For 1.5E+07, `whole` is 15 and the scale is -1 + 7 = 6, giving 15 x 10^6.
    scale += down ? -exponent : exponent;
  }
  if (whole > kExactWhole) return std::nullopt;
  double value = 0.0;
  // Zero skips the scale test, since no power of ten changes it.
  if (whole != 0) {
    if (scale < -kLargestPower || scale > kLargestPower) return std::nullopt;
    value = static_cast<double>(whole);
    // Negative scales divide because 10^-2 has no exact double while 100 has: 12.34 is 1234 / 100.
    value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
  }
  return negative ? -value : value;
}

std::optional<double> ParseDataNumber(std::string_view token) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token.front() == '-') return std::nullopt;  // one sign only
  }
  // The limit keeps the copy below inside `buf`.
  if (token.empty() || token.size() > 400) return std::nullopt;
  if (const std::optional<double> value = ParseShortDecimal(token)) return value;
  char buf[401];
  std::size_t n = 0;
  for (char ch : token) {
    // from_chars knows only E as exponent letter.
    if (ch == 'D' || ch == 'd') ch = 'E';
    buf[n++] = ch;
  }
  // from_chars in general form also accepts a leading period (".5", "-.25").
  double value = 0.0;
  const auto r = std::from_chars(buf, buf + n, value);
  // The whole token must be consumed, so "1.5x" is refused. This comes before the range test
  // because `ptr` also marks the end of the number when the result is out of range.
  if (r.ptr != buf + n) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    return ReadNumber(std::string_view(buf, n));  // gives the infinity or zero it rounds to
  }
  if (r.ec != std::errc()) return std::nullopt;
  return value;
}

void UpperCaseAscii(std::string& text) {
  for (char& ch : text) {
    // Bytes outside a to z stay as they are, so multi-byte UTF-8 characters survive.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  // An absolute `name` replaces `dir`, as the path operator defines it.
  return (std::filesystem::path(dir) / std::filesystem::path(name)).string();
}

}  // namespace dravik
