#include "model/text_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <iostream>
#include <limits>
#include <locale>
#include <string>

namespace dravik {
namespace {

struct FloatCase {
  float value;
  const char* data;
  const char* message;
};

const FloatCase kFloatCases[] = {
    {0.5f, " .5 ", "0.5"},
    {-0.25f, "-.25 ", "-0.25"},
    {1e-5f, " 1E-05 ", "1E-05"},
    {1.5e7f, " 1.5E+07 ", "1.5E+07"},
    {1234567.0f, " 1234567 ", "1234567"},
    {12345678.0f, " 1.234568E+07 ", "1.234568E+07"},
    {100.0f, " 100 ", "100"},
    {0.0f, " 0 ", "0"},
    {-0.0f, " 0 ", "0"},
    {0.0001f, " .0001 ", "0.0001"},
    {0.1f, " .1 ", "0.1"},
    {298.15f, " 298.15 ", "298.15"},
    {-1.5e-7f, "-1.5E-07 ", "-1.5E-07"},
    {-3.0f, "-3 ", "-3"},
    {std::numeric_limits<float>::infinity(), " inf ", "inf"},
};

TEST(NumberToText, SinglePrecisionForms) {
  for (const FloatCase& c : kFloatCases) {
    EXPECT_EQ(FormatData(c.value), c.data) << c.value;
    EXPECT_EQ(FormatMessage(c.value), c.message) << c.value;
  }
}

TEST(NumberToText, DoublePrecisionUsesFifteenDigits) {
  EXPECT_EQ(FormatData(1.0 / 3.0), " .333333333333333 ");
  EXPECT_EQ(FormatData(-2.0 / 3.0), "-.666666666666667 ");
  EXPECT_EQ(FormatData(123456789012345.0), " 123456789012345 ");
  EXPECT_EQ(FormatData(1234567890123456.0), " 1.23456789012346E+15 ");
  EXPECT_EQ(FormatData(0.1), " .1 ");
  EXPECT_EQ(FormatMessage(1.0 / 3.0), "0.333333333333333");
}

TEST(NumberToText, WholeNumbers) {
  EXPECT_EQ(FormatWhole(0), "0");
  EXPECT_EQ(FormatWhole(12), "12");
  EXPECT_EQ(FormatWhole(-2147483648LL), "-2147483648");
}

TEST(NumberToText, AppendsToExistingText) {
  std::string line = "x";
  AppendData(line, 0.5f);
  AppendData(line, 2.0f);
  EXPECT_EQ(line, "x .5  2 ");
}

struct ReadCase {
  const char* text;
  double value;
};

TEST(NumberRule, ReadsTheLeadingNumber) {
  const ReadCase cases[] = {
      {"350", 350},   {"350PP2E5", 350}, {"2E5", 2e5},   {"2.5E2", 250}, {" 3 5 0", 350},
      {"\t\n7", 7},   {"-1.5", -1.5},    {"+4", 4},      {"- 5", -5},    {"1D3", 1000},
      {"1e-2", 0.01}, {"1 E 2", 100},    {"", 0},        {"ABC", 0},     {".", 0},
      {"-", 0},       {"E5", 0},         {"1.2.3", 1.2}, {"1E", 1},      {"1E+", 1},
      {"5.", 5},      {".5", 0.5},       {"12;0.5", 12}, {"2,5", 2},     {"0E999999", 0},
      {"1E-400", 0},  {"007", 7},        {"1E5.5", 1e5},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberRule, HugeMagnitudesGiveInfinities) {
  EXPECT_EQ(ReadNumber("1E400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadNumber("-1E400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadNumber(std::string(400, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadNumber("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(NumberRule, SingleStoreRoundsOnceAndOverflowsToInfinity) {
  EXPECT_EQ(ToSingle(0.1), 0.1f);
  EXPECT_EQ(ToSingle(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ToSingle(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(ToSingle(3.4028235e38), std::numeric_limits<float>::max());
}

TEST(IntegerStore, RoundsHalfToEvenAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(RoundToInt<int16_t>(2.5), 2);
  EXPECT_EQ(RoundToInt<int16_t>(3.5), 4);
  EXPECT_EQ(RoundToInt<int16_t>(-1.5), -2);
  EXPECT_EQ(RoundToInt<int16_t>(-2.5), -2);
  EXPECT_EQ(RoundToInt<int16_t>(2.4999), 2);
  EXPECT_EQ(RoundToInt<int16_t>(32767.4), 32767);
  EXPECT_EQ(RoundToInt<int16_t>(32767.5), std::nullopt);
  EXPECT_EQ(RoundToInt<int16_t>(-32768.5), -32768);
  EXPECT_EQ(RoundToInt<int16_t>(-32768.6), std::nullopt);
  EXPECT_EQ(RoundToInt<int32_t>(2147483647.0), 2147483647);
  EXPECT_EQ(RoundToInt<int32_t>(2147483647.5), std::nullopt);
  EXPECT_EQ(RoundToInt<int32_t>(std::nan("")), std::nullopt);
  EXPECT_EQ(RoundToInt<int32_t>(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(Paths, JoinWithThePlatformSeparator) {
  EXPECT_EQ(JoinPath("models", "a.gmt"), "models/a.gmt");
  EXPECT_EQ(JoinPath("", "a.gmt"), "a.gmt");
}

// A locale whose decimal separator is a comma, as German or Dutch desktops have.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberToText, NoFormDependsOnTheUserLocale) {
  const std::locale previous = std::locale::global(std::locale(std::locale(), new CommaDecimal));
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const bool cLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (cLocale) {
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  }

  EXPECT_EQ(FormatData(0.5f), " .5 ");
  EXPECT_EQ(FormatData(-1234.5f), "-1234.5 ");
  EXPECT_EQ(FormatData(1.0 / 3.0), " .333333333333333 ");
  EXPECT_EQ(FormatMessage(12345678.0f), "1.234568E+07");
  EXPECT_EQ(ReadNumber("2.5"), 2.5);
  EXPECT_EQ(ParseDataNumber("-.25"), -0.25);

  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
  // scripts/test generates de_DE.UTF-8; without it only the C++ global locale is exercised.
  if (!cLocale) std::cout << "note: de_DE.UTF-8 is not installed\n";
}

}  // namespace
}  // namespace dravik
