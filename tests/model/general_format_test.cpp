#include "model/general_format.h"
#include "model/text_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace dravik {
namespace {

// The project's own formatting, by std::to_chars, that the fast way stands in for.
template <class T>
std::string_view Exact(char* buf, T value) {
  return std::string_view(buf, static_cast<std::size_t>(WriteDataExact(buf, value) - buf));
}

template <class T>
std::string Exact(T value) {
  char buf[kDataRoom];
  return std::string(Exact(buf, value));
}

std::size_t Fast(char* buf, float value) {
  return WriteData7(buf, value);
}
std::size_t Fast(char* buf, double value) {
  return WriteData15(buf, value);
}

// Compares the fast text of each value it is given with the exact one, wherever the fast way
// does not decline; reports the first few differences.
class Checker {
 public:
  template <class T>
  void operator()(T value) {
    char buf[kDataFastRoom];
    const std::size_t n = Fast(buf, value);
    if (n == 0) {
      ++declined_;
      return;
    }
    char exactBuf[kDataRoom];
    const std::string_view exact = Exact(exactBuf, value);
    if (std::string_view(buf, n) != exact && ++wrong_ <= 10) {
      ADD_FAILURE() << "bits " << std::hex << BitsOf(value) << ": fast " << std::string_view(buf, n)
                    << ", exact " << exact;
    }
  }
  void Floats(uint32_t from, uint32_t to, uint32_t step = 1) {
    for (uint64_t b = from; b <= to; b += step) (*this)(std::bit_cast<float>(uint32_t(b)));
  }
  // The floats within `ulps` steps of `centre`, both signs.
  void Around(float centre, int ulps) {
    const uint32_t b = std::bit_cast<uint32_t>(std::fabs(centre));
    const uint32_t from = b > uint32_t(ulps) ? b - ulps : 0;
    const uint32_t to = std::min<uint32_t>(b + ulps, 0x7f7fffff);
    Floats(from, to);
    Floats(from | 0x80000000u, to | 0x80000000u);
  }
  void Around(double centre, int ulps) {
    const uint64_t b = std::bit_cast<uint64_t>(std::fabs(centre));
    for (uint64_t i = b > uint64_t(ulps) ? b - ulps : 0; i <= b + ulps; ++i) {
      const double v = std::bit_cast<double>(i);
      if (!std::isfinite(v)) break;
      (*this)(v);
      (*this)(-v);
    }
  }
  // About `count` of the values of type T that lie halfway between two decimals of `digits`
  // digits in the decade [10^x, 10^(x+1)), with their neighbours, both signs. Such a value t has
  // t * 10^(digits-1-x) = odd / 2, so t = w * 2^(x-digits) with w odd, and w a multiple of
  // 5^(x-digits+1) from 10^digits up; every such w below 2^(bits of T) gives one.
  template <class T>
  void Ties(int digits, int x, int64_t count) {
    const int five = std::max(0, x - digits + 1);
    uint64_t unit = 1;  // 5^five
    for (int i = 0; i < five; ++i) unit *= 5;
    const long double scale = std::ldexp(1.0L, x - digits);
    const long double from = std::pow(10.0L, x) / scale / unit;
    const long double to = std::min(std::pow(10.0L, x + 1) / scale / unit,
                                    std::ldexp(1.0L, std::numeric_limits<T>::digits) / unit);
    if (!(to > from)) return;
    const uint64_t first = static_cast<uint64_t>(from) | 1;
    const uint64_t span = static_cast<uint64_t>(to - from);
    const uint64_t step = std::max<uint64_t>(2, span / static_cast<uint64_t>(count) & ~uint64_t(1));
    for (uint64_t odd = first; odd < static_cast<uint64_t>(to); odd += step) {
      const T t = static_cast<T>(static_cast<long double>(odd * unit) * scale);
      Around(t, 1);
    }
  }
  int64_t declined() const { return declined_; }

 private:
  static uint64_t BitsOf(float v) { return std::bit_cast<uint32_t>(v); }
  static uint64_t BitsOf(double v) { return std::bit_cast<uint64_t>(v); }
  int64_t declined_ = 0;
  int64_t wrong_ = 0;
};

float FloatOf(std::string_view text) {
  float v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

TEST(GeneralFormat, OrdinaryValuesTakeTheFastWay) {
  const float floats[] = {0.5f, -0.25f, 298.15f, 1e-5f, 1.5e7f, 1234567.0f, 3.4028235e38f, 1e-45f,
                          1.17549435e-38f, 0.0001f, 9999999.0f, 12345678.0f,
                          // ties where the scaling is exact
                          1234567.5f, 101325.25f, 2.8671875f, 0.0f, -0.0f};
  for (float v : floats) {
    char buf[kDataFastRoom];
    const std::size_t n = WriteData7(buf, v);
    ASSERT_NE(n, 0u) << Exact(v);
    EXPECT_EQ(std::string_view(buf, n), Exact(v));
  }
  const double doubles[] = {25.0,
                            -273.15,
                            1.0 / 3.0,
                            1e-14,
                            1e38,
                            123456789012345.0,
                            static_cast<double>(298.15f) - 273.15,
                            1e-40,
                            1e60};
  for (double v : doubles) {
    char buf[kDataFastRoom];
    const std::size_t n = WriteData15(buf, v);
    ASSERT_NE(n, 0u) << Exact(v);
    EXPECT_EQ(std::string_view(buf, n), Exact(v));
  }
}

TEST(GeneralFormat, FloatsThroughAllBitPatterns) {
  Checker check;
  check.Floats(0, 0xffffffffu, 427);  // an odd step meets every low-bit pattern
  check.Floats(0x7f7fff00u, 0x7f7fffffu);
  check.Floats(0xff7fff00u, 0xff7fffffu);
}

TEST(GeneralFormat, FloatsAroundPowersOfTen) {
  // Every decade's first values and the last ones below it that round up into it, and the
  // change of layout at 1E-04, 1E-05 and 1E+07.
  Checker check;
  for (int k = -45; k <= 38; ++k) check.Around(FloatOf("1e" + std::to_string(k)), 300);
}

TEST(GeneralFormat, FloatTiesAndTheirNeighbours) {
  Checker check;
  for (int x = -8; x <= 8; ++x) check.Ties<float>(7, x, 30000);
  EXPECT_GT(check.declined(), 0);  // the ties from 10^7 up are left to the exact conversion
}

TEST(GeneralFormat, SubnormalsZerosAndTheExtremes) {
  Checker check;
  check.Floats(1, 4096);
  check.Floats(4097, 0x007fffff, 13);
  check.Around(std::numeric_limits<float>::min(), 4096);
  check.Around(std::numeric_limits<float>::max(), 4096);
  for (float zero : {0.0f, -0.0f}) check(zero);
  for (double zero : {0.0, -0.0}) check(zero);
  char buf[kDataFastRoom];
  const float declined[] = {std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  for (float v : declined) EXPECT_EQ(WriteData7(buf, v), 0u) << v;
  const double declinedDoubles[] = {
      std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
  for (double v : declinedDoubles) EXPECT_EQ(WriteData15(buf, v), 0u) << v;
}

TEST(GeneralFormat, TemperaturesInCelsius) {
  // The state file writes each temperature T as T - 273.15 in double precision.
  Checker check;
  const auto celsius = [&check](float kelvin) { check(static_cast<double>(kelvin) - 273.15); };
  for (uint64_t b = 0; b <= 0x7f7fffffu; b += 3061) {  // every magnitude, both signs
    const float v = std::bit_cast<float>(uint32_t(b));
    celsius(v);
    celsius(-v);
  }
  const uint32_t hottest = std::bit_cast<uint32_t>(6000.0f);
  for (uint32_t b = std::bit_cast<uint32_t>(1.0f); b <= hottest; b += 61) {  // a real run's
    celsius(std::bit_cast<float>(b));
  }
  const uint32_t freezing = std::bit_cast<uint32_t>(273.15f);
  for (uint32_t b = freezing - 40000; b <= freezing + 40000; ++b) {  // near 0 C, tiny values
    celsius(std::bit_cast<float>(b));
  }
}

TEST(GeneralFormat, DoubleTiesPowersOfTenAndExtremes) {
  Checker check;
  for (int x = -8; x <= 17; ++x) check.Ties<double>(15, x, 10000);
  for (int k = -46; k <= 64; ++k) check.Around(std::pow(10.0, k), 200);
  check.Around(std::numeric_limits<double>::min(), 64);
  check.Around(std::numeric_limits<double>::max(), 64);
  check.Around(-273.15, 1000);
  EXPECT_GT(check.declined(), 0);
}

}  // namespace
}  // namespace dravik
