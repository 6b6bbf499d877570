#include "model/general_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace dravik {
namespace {

// 10^-32 .. 10^51, each the double nearest to it: the scales that bring every float into
// [10^6, 10^7).
constexpr int kLowestDouble = -32;
constexpr double kPow10Double[] = {
    1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,
    1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,
    1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,
    1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,
    1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,
};

// 10^-50 .. 10^60 as the nearest long doubles: doubles from about 1E-46 to 1E+64 into
// [10^14, 10^15).
constexpr int kLowestLong = -50;
constexpr long double kPow10Long[] = {
    1e-50L, 1e-49L, 1e-48L, 1e-47L, 1e-46L, 1e-45L, 1e-44L, 1e-43L, 1e-42L, 1e-41L, 1e-40L, 1e-39L,
    1e-38L, 1e-37L, 1e-36L, 1e-35L, 1e-34L, 1e-33L, 1e-32L, 1e-31L, 1e-30L, 1e-29L, 1e-28L, 1e-27L,
    1e-26L, 1e-25L, 1e-24L, 1e-23L, 1e-22L, 1e-21L, 1e-20L, 1e-19L, 1e-18L, 1e-17L, 1e-16L, 1e-15L,
    1e-14L, 1e-13L, 1e-12L, 1e-11L, 1e-10L, 1e-9L,  1e-8L,  1e-7L,  1e-6L,  1e-5L,  1e-4L,  1e-3L,
    1e-2L,  1e-1L,  1e0L,   1e1L,   1e2L,   1e3L,   1e4L,   1e5L,   1e6L,   1e7L,   1e8L,   1e9L,
    1e10L,  1e11L,  1e12L,  1e13L,  1e14L,  1e15L,  1e16L,  1e17L,  1e18L,  1e19L,  1e20L,  1e21L,
    1e22L,  1e23L,  1e24L,  1e25L,  1e26L,  1e27L,  1e28L,  1e29L,  1e30L,  1e31L,  1e32L,  1e33L,
    1e34L,  1e35L,  1e36L,  1e37L,  1e38L,  1e39L,  1e40L,  1e41L,  1e42L,  1e43L,  1e44L,  1e45L,
    1e46L,  1e47L,  1e48L,  1e49L,  1e50L,  1e51L,  1e52L,  1e53L,  1e54L,  1e55L,  1e56L,  1e57L,
    1e58L,  1e59L,  1e60L,
};

constexpr uint64_t Pow10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// floor(e * log10(2)), exact for |e| < 1650.
constexpr int FloorLog10Pow2(int e) {
  return (e * 78913) >> 18;
}

// The largest j for which v * 10^j is exact in Wide for every v of `bits` significant bits:
// 10^j = 5^j * 2^j, and v * 5^j must fit Wide's significand.
template <class Wide>
constexpr int ExactScales(int bits) {
  int j = 0;
  uint64_t five = 5;
  while (five < (uint64_t{1} << (std::numeric_limits<Wide>::digits - bits))) {
    ++j;
    five *= 5;
  }
  return j;
}

// The significand `s` in [10^(Digits-1), 10^Digits) and decimal exponent `x` of the positive
// value v (2^e2 <= v < 2^(e2+1)) of `Bits` significant bits rounded to Digits significant
// digits, a tie to the even one: v ~ s * 10^(x-Digits+1). q = v * 10^j is formed in Wide with
// two roundings (the power and the product), each within half a unit in the last place, so it
// is off by less than 10^Digits * epsilon; false when a halfway point lies within twice that, or
// when the scale is not in the table. For 0 <= j <= ExactScales q is exact, and so is a tie.
template <int Digits, int Bits, class Wide, std::size_t N>
bool RoundToDigits(Wide v, int e2, const Wide (&pow10)[N], int lowest, uint64_t& s, int& x) {
  constexpr uint64_t kLow = Pow10(Digits - 1);
  constexpr uint64_t kHigh = Pow10(Digits);
  constexpr Wide kMargin = static_cast<Wide>(kHigh) * 2 * std::numeric_limits<Wide>::epsilon();
  constexpr int kExactScales = ExactScales<Wide>(Bits);
  // log10(v) lies in [e2 log10 2, (e2+1) log10 2): its floor is x or x + 1.
  x = FloorLog10Pow2(e2);
  int at = Digits - 1 - x - lowest;
  if (at < 0 || at >= static_cast<int>(N)) return false;
  Wide q = v * pow10[at];
  if (q >= static_cast<Wide>(kHigh)) {
    if (at == 0) return false;
    ++x;
    q = v * pow10[--at];
  }
  // A q just below kLow or at kHigh comes from a v that rounds to 10^x or 10^(x+1): its
  // fraction is near 0 or 1, and the rounding below lands on the same digits.
  uint64_t n = static_cast<uint64_t>(q);
  const Wide fraction = q - static_cast<Wide>(n);
  const Wide offHalf = fraction - Wide(0.5);
  const int j = at + lowest;
  if (j < 0 || j > kExactScales) {
    // One test that is almost never true, rather than two that a random value makes hard to
    // predict.
    if ((offHalf < 0 ? -offHalf : offHalf) < kMargin) return false;
  }
  n += offHalf > 0 || (offHalf == 0 && (n & 1) != 0);
  if (n >= kHigh) {
    n /= 10;
    ++x;
  }
  if (n < kLow) return false;  // out of the bound: not reached by a finite double or float
  s = n;
  return true;
}

constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Words of eight characters, the first one in the lowest byte: the digits are put together
// and moved in registers, and stored a word at a time.
constexpr uint64_t kZeroChars = 0x3030303030303030u;

uint64_t Pair(uint32_t v) {  // v < 100
  uint16_t pair;
  std::memcpy(&pair, &kDigitPairs[static_cast<std::size_t>(v) * 2], 2);
  return pair;
}

// The 7 digits of s < 10^7 in the first seven bytes, '0' in the last; two chains of divisions
// rather than one.
uint64_t SevenDigits(uint32_t s) {
  const uint32_t high = s / 10000;  // < 1000
  const uint32_t low = s - high * 10000;
  return ('0' + high / 100) | Pair(high % 100) << 8 | Pair(low / 100) << 24 |
         Pair(low % 100) << 40 | uint64_t{'0'} << 56;
}

// The 8 digits of s < 10^8.
uint64_t EightDigits(uint32_t s) {
  const uint32_t high = s / 10000;
  const uint32_t low = s - high * 10000;
  return Pair(high / 100) | Pair(high % 100) << 16 | Pair(low / 100) << 32 | Pair(low % 100) << 48;
}

// The characters of a word up to the last that is not '0'; the word has one.
int LengthWithoutZeros(uint64_t word) {
  return 8 - std::countl_zero(word ^ kZeroChars) / 8;
}

// The word with '.' put in before character k (k < 8); the last character falls off.
uint64_t InsertPoint(uint64_t word, int k) {
  const uint64_t below = (uint64_t{1} << (8 * k)) - 1;
  return (word & below) | uint64_t{'.'} << (8 * k) | (word & ~below) << 8;
}

void Store(char* p, uint64_t word) {
  std::memcpy(p, &word, 8);
}

// The digits of a significand: one word for 7 digits, two for 15, '0' up to the end of the
// last word.
template <int Digits>
struct DigitWords {
  static_assert(Digits == 7 || Digits == 15);
  static constexpr int kWords = Digits == 7 ? 1 : 2;
  uint64_t w[2] = {0, 0};
  int length = 0;  // without the zeros at the end; the first digit is not '0'

  explicit DigitWords(uint64_t s) {
    if constexpr (Digits == 7) {
      w[0] = SevenDigits(static_cast<uint32_t>(s));
      length = LengthWithoutZeros(w[0]);
    } else {
      const uint64_t low = EightDigits(static_cast<uint32_t>(s % 100000000));
      w[0] =
          (SevenDigits(static_cast<uint32_t>(s / 100000000)) & ~(uint64_t{0xff} << 56)) | low << 56;
      w[1] = low >> 8 | uint64_t{'0'} << 56;
      length = w[1] != kZeroChars ? 8 + LengthWithoutZeros(w[1]) : LengthWithoutZeros(w[0]);
    }
  }
  void StoreDigits(char* p) const {
    Store(p, w[0]);
    if (kWords == 2) Store(p + 8, w[1]);
  }
  // The digits with '.' before digit k (k < 8 * kWords), one word after another.
  void StoreWithPoint(char* p, int k) const {
    if (kWords == 1 || k < 8) {
      Store(p, InsertPoint(w[0], k));
      if (kWords == 2) Store(p + 8, w[0] >> 56 | w[1] << 8);
    } else {
      Store(p, w[0]);
      Store(p + 8, InsertPoint(w[1], k - 8));
    }
  }
  // The digits behind the `count` (1 to 4) first characters of `head`.
  void StoreBehind(char* p, uint64_t head, int count) const {
    const int shift = 8 * count;
    Store(p, (head & ((uint64_t{1} << shift) - 1)) | w[0] << shift);
    Store(p + 8, w[0] >> (64 - shift) | w[1] << shift);
    if (kWords == 2) Store(p + 16, w[1] >> (64 - shift));
  }
};

// Lays out ±s * 10^(x-Digits+1), s of Digits digits, in the data format. Whole words are
// stored whatever the number's length, up to kDataFastRoom characters; the length returned
// says what counts.
template <int Digits>
std::size_t Layout(char* buf, bool negative, uint64_t s, int x) {
  const DigitWords<Digits> d(s);
  const int n = d.length;
  char* p = buf;
  *p++ = negative ? '-' : ' ';
  if (x < -4 || x >= Digits) {
    d.StoreWithPoint(p, 1);
    p += n > 1 ? n + 1 : 1;
    p[0] = 'E';
    p[1] = x < 0 ? '-' : '+';
    p += 2;
    int e = x < 0 ? -x : x;
    if (e >= 100) {
      *p++ = static_cast<char>('0' + e / 100);
      e %= 100;
    }
    Store(p, Pair(static_cast<uint32_t>(e)));
    p += 2;
  } else if (x >= 0) {
    // A whole number's zeros are among the digits.
    if (n > x + 1) {
      d.StoreWithPoint(p, x + 1);
      p += n + 1;
    } else {
      d.StoreDigits(p);
      p += x + 1;
    }
  } else {
    // x >= -4: at most three zeros after the point, and no 0 before it.
    constexpr uint64_t kHead = 0x3030302eu;  // ".000"
    const int head = -x;
    d.StoreBehind(p, kHead, head);
    p += head + n;
  }
  *p++ = ' ';
  return static_cast<std::size_t>(p - buf);
}

// Whether long double arithmetic rounds to 64 bits, as the bound of the 15-digit way needs. A
// compiler, an emulator or a precision setting of the unit may give it fewer.
bool LongDoubleIsWide() {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return false;
  } else {
    volatile long double one = 1.0L;
    volatile long double step = 0x1p-63L;
    return one + step != one;
  }
}

// Both zeros, the commonest value of a state.
std::size_t WriteZero(char* buf) {
  Store(buf, 0x20'30'20u);  // " 0 "
  return 3;
}

}  // namespace

std::size_t WriteData7(char* buf, float value) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  const double v = value;  // exact
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  if (field == 0) return WriteZero(buf);  // as a double a float is 0 or normal
  if (field == 0x7ff) return 0;           // infinity, not a number
  uint64_t s = 0;
  int x = 0;
  if (!RoundToDigits<7, std::numeric_limits<float>::digits>(v < 0 ? -v : v, field - 1023,
                                                            kPow10Double, kLowestDouble, s, x)) {
    return 0;
  }
  return Layout<7>(buf, v < 0, s, x);
}

std::size_t WriteData15(char* buf, double value) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  static const bool wide = LongDoubleIsWide();
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  if (value == 0) return WriteZero(buf);
  if (!wide || field == 0 || field == 0x7ff) return 0;  // also subnormals
  const long double v = value < 0 ? -value : value;
  uint64_t s = 0;
  int x = 0;
  if (!RoundToDigits<15, std::numeric_limits<double>::digits>(v, field - 1023, kPow10Long,
                                                              kLowestLong, s, x)) {
    return 0;
  }
  return Layout<15>(buf, value < 0, s, x);
}

}  // namespace dravik
