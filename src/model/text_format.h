// Numbers to text and text to numbers in every form the program's files and messages use, and
// the line end of its text files (io/text_files.h reads them). Nothing here depends on the
// user's locale: the decimal point is always a period.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

// Line end written to every text file.
inline constexpr std::string_view kCrLf = "\r\n";

// --- Number to text -------------------------------------------------------------------------

// General format: the shortest of fixed or exponent notation for the value rounded to
// `precision` significant digits, trailing zeros dropped, exponent as "E", a sign and at least
// two digits (1E-05, 1.5E+07). Exponent form is used below 1E-04 and from 10^precision up.
// Infinities and not-a-number values come out as "inf", "-inf" and "nan".
std::string FormatGeneral(double value, int precision);

// Messages, text boxes and legend labels: general format, 7 digits for single precision and 15
// for double (0.5, -0.25, 1234567, 1.234568E+07).
inline std::string FormatMessage(float value) {
  return FormatGeneral(value, 7);
}
inline std::string FormatMessage(double value) {
  return FormatGeneral(value, 15);
}

// Data files (the print format): a space before a non-negative number or its minus sign, no 0
// before the decimal point of a magnitude below 1, one trailing space (" .5 ", "-.25 ").
void AppendData(std::string& out, float value);
void AppendData(std::string& out, double value);
std::string FormatData(float value);
std::string FormatData(double value);
// A whole number in the data format: " 12 ", "-3 ".
void AppendDataWhole(std::string& out, int64_t value);

// Whole numbers in messages and status texts: plain decimals, no leading space.
std::string FormatWhole(int64_t value);
// A whole number with at least `digits` digits, zeros in front (03, 0000100) as file names use.
void AppendPadded(std::string& out, int64_t value, int digits);

// --- Text to number -------------------------------------------------------------------------

// The number at the start of a text, as geometry files and text boxes are read: blanks (space,
// tab, line feed) are skipped anywhere inside the number and before it; an optional sign,
// digits with at most one period, then optionally an exponent "E" or "D" (either case) with an
// optional sign and digits. Reading stops at the first character that cannot continue the
// number. A text without digits gives 0. A magnitude beyond double range gives an infinity.
double ReadNumber(std::string_view text);

// Rounds to single precision, to the nearest; a magnitude beyond single range becomes an
// infinity of its sign, as the hardware rounding does.
inline float ToSingle(double value) {
  constexpr double kOverflow = 0x1.ffffffp127;  // half a unit above the largest single
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// The value rounded half to even when it fits the integer type; nothing when it does not (out
// of range, infinite or not a number), so that the caller can report it instead of wrapping.
template <class Int>
std::optional<Int> RoundToInt(double value) {
  const double r = RoundHalfEven(value);
  if (!(r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        r <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    return std::nullopt;
  }
  return static_cast<Int>(r);
}

// Parses one whole data-file token (see ListReader in io/text_files.h); nothing when it is not a
// number.
std::optional<double> ParseDataNumber(std::string_view token);
// The value of a short decimal token, as from_chars gives it, computed directly: an optional
// minus sign, digits with at most one period, an optional exponent ("E" or "D", either case), with
// at most 19 digits, leading zeros included, that make a whole number of at most 2^53 and a power
// of ten of at most 22 either way (or the whole number 0), where one multiplication or division
// of two exact doubles rounds correctly.
// Nothing for any other token, which ParseDataNumber then reads the long way.
std::optional<double> ParseShortDecimal(std::string_view token);

// Upper-cases the ASCII letters of a text (codes and exponent letters are ASCII).
void UpperCaseAscii(std::string& text);

// `dir` joined with `name` by the platform's path separator; `name` alone when `dir` is empty.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace dravik
