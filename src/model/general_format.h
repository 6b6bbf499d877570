// A fast way to the general format of text_format.h for the two forms the data files write most:
// a float with 7 significant digits and a double with 15. The text is the one std::to_chars
// gives (chars_format::general, "e" written as "E"): the exact binary value rounded to the
// nearest decimal of that many digits, a tie to the even one, trailing zeros dropped, exponent
// form below 1E-04 and from 10^digits up (1E-05, 1.5E+07, 0.001, 1234567).
//
// The value is scaled into [10^(digits-1), 10^digits) in a wider floating type whose rounding
// error has a known bound, so the digits are exact unless the scaled value lies within that bound
// of a halfway point. There the functions decline and the caller converts with std::to_chars;
// exact ties (1234567.5f, 10000005.0f) always take that way.
#pragma once

#include <cstddef>

namespace dravik {

// Room that WriteGeneral7 and WriteGeneral15 may fill.
inline constexpr std::size_t kGeneralFastRoom = 32;

// Writes the general format of `value` with 7 significant digits to buf, which has
// kGeneralFastRoom characters, and returns its length; 0 (nothing written that counts) when the
// value is zero, infinite, not a number, or too close to a halfway point to tell here.
std::size_t WriteGeneral7(char* buf, float value);

// The same with 15 significant digits. Declines also for subnormal values, magnitudes beyond
// about 1E-46 .. 1E+64, and where long double has no 64-bit significand.
std::size_t WriteGeneral15(char* buf, double value);

}  // namespace dravik
