// A fast way to the data format of text_format.h (AppendData) for the two forms the data files
// hold: a float with 7 significant digits and a double with 15. The digits are the ones
// std::to_chars gives in general format: the exact binary value rounded to the nearest decimal
// of that many digits, a tie to the even one, trailing zeros dropped, exponent form below 1E-04
// and from 10^digits up.
//
// The value is scaled into [10^(digits-1), 10^digits) in a wider floating type whose rounding
// error has a known bound, so the digits are exact unless the scaled value lies within that bound
// of a halfway point. There the functions decline and the caller converts with std::to_chars.
// Where the scaling is exact (floats from 1E-06 to 1E+07) a tie is known as one and goes to the
// even digit here.
#pragma once

#include <cstddef>

namespace dravik {

// Room that the functions below may fill: they store whole words whatever the number's length.
inline constexpr std::size_t kDataFastRoom = 32;

// Writes the data format of `value` with 7 significant digits (" .5 ", "-1.5E+07 ", " 0 " for
// both zeros) to buf, which has kDataFastRoom characters, and returns its length; 0 (nothing
// written that counts) when the value is infinite, not a number, or too close to a halfway
// point to tell here.
std::size_t WriteData7(char* buf, float value);

// The same with 15 significant digits. Declines also for subnormal values, magnitudes beyond
// about 1E-46 .. 1E+64, and where long double has no 64-bit significand.
std::size_t WriteData15(char* buf, double value);

}  // namespace dravik
