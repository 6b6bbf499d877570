/*
 * Checks the conversions between numbers and text in both directions, along with rounding to
 * integers and joining paths. Writing has two forms, one for data files and one for messages,
 * compared with fixed strings. Reading has a lenient rule that takes the leading number of a text
 * and a strict one that takes a whole token; the strict one and its direct path are compared bit
 * for bit with std::from_chars, first on a table and then on random tokens. One test repeats a
 * sample of the conversions under a locale with a decimal comma.
 */
#include "model/text_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {
namespace {

// The data form keeps a place for the sign, drops the zero before the decimal point and ends with
// a space; the message form has no padding and keeps the zero.
struct FloatCase {
  float value;
  const char* data;
  const char* message;
};

// Seven significant digits decide the layout: 1234567 stays plain, while 12345678 needs an eighth,
// so it is rounded to 1.234568 and gets an exponent. At the small end 0.0001 is still plain and
// 1E-05 is not. Negative zero loses its sign.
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
  // Sixteen digits are one too many: the last 6 rounds the 5 before it up, and the exponent form
  // takes over.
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
  // The two spaces in the middle are the end of the first number and the empty sign place of the
  // second.
  EXPECT_EQ(line, "x .5  2 ");
}

struct ReadCase {
  const char* text;
  double value;
};

// Blanks are skipped even inside a number, so " 3 5 0" is 350 and "1 E 2" is 100. Reading stops at
// the first character that cannot continue the number, an exponent without digits is dropped, and
// a text without a leading number gives 0 instead of an error.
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
  // As a double this lies slightly above the largest float, but nearer to it than to the next
  // step, so it must not become infinity.
  EXPECT_EQ(ToSingle(3.4028235e38), std::numeric_limits<float>::max());
}

TEST(IntegerStore, RoundsHalfToEvenAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(RoundToInt<int16_t>(2.5), 2);
  EXPECT_EQ(RoundToInt<int16_t>(3.5), 4);
  EXPECT_EQ(RoundToInt<int16_t>(-1.5), -2);
  EXPECT_EQ(RoundToInt<int16_t>(-2.5), -2);
  EXPECT_EQ(RoundToInt<int16_t>(2.4999), 2);
  EXPECT_EQ(RoundToInt<int16_t>(32767.4), 32767);
  // The range applies to the rounded value: 32767.5 goes to the even 32768, which does not fit,
  // whereas -32768.5 goes to the even -32768, which does.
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
  // The new locale owns the facet and deletes it, so there is no delete here.
  const std::locale previous = std::locale::global(std::locale(std::locale(), new CommaDecimal));
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const bool cLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (cLocale) {
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  }

  EXPECT_EQ(FormatData(0.5f), " .5 ");
  // Four digits before the point would also reveal the grouping of the locale, as in -1.234,5.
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

// The value from_chars gives for a whole token, an exponent "D" read as "E"; nothing when it
// does not take the whole token or the value is out of range.
std::optional<double> FromChars(std::string_view token) {
  std::string text(token);
  for (char& ch : text) {
    if (ch == 'D' || ch == 'd') ch = 'E';
  }
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so "1E5x" would pass as 1E5
  // without the check on the end pointer.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Every token the direct path takes gives from_chars's value to the last bit, and every token
// either path takes gives it through ParseDataNumber; the tokens of the state file's forms
// (single and double precision, as AppendData writes them) of moderate magnitude all take the
// direct path.
TEST(TextToNumber, ShortDecimalsGiveTheValueOfFromChars) {
  // Returns whether the direct path took the token, so that callers can also assert which path was
  // used. Comparing bits tells -0 from 0 and lets a NaN equal itself, which == would not.
  const auto same = [](std::string_view token) {
    const std::optional<double> reference = FromChars(token);
    const std::optional<double> fast = ParseShortDecimal(token);
    if (fast) {
      EXPECT_TRUE(reference) << token;
      if (reference) {
        EXPECT_EQ(std::bit_cast<uint64_t>(*fast), std::bit_cast<uint64_t>(*reference)) << token;
      }
    }
    const std::optional<double> parsed = ParseDataNumber(token);
    // Checked one way only, since ParseDataNumber takes more than from_chars does, such as a
    // leading plus sign, and refuses tokens of over 400 characters.
    if (reference && token.size() <= 400) {
      EXPECT_TRUE(parsed) << token;
      if (parsed) {
        EXPECT_EQ(std::bit_cast<uint64_t>(*parsed), std::bit_cast<uint64_t>(*reference)) << token;
      }
    }
    return fast.has_value();
  };
  const std::string zeros(500, '0');
  // The outcome turns where doubles stop being exact. 9007199254740992 is 2^53 and is taken; the
  // next integer has no double of its own and is declined. 10^22 is the largest power of ten that
  // a double holds exactly, so 1E22 and 1E-22 are taken and 1E23 and 1E-23 are not. With a zero in
  // front the exponent does not matter, hence 0E400.
  const struct {
    const char* token;
    bool fast;
  } table[] = {
      {"0", true},
      {"-0", true},
      {".5", true},
      {"-.25", true},
      {"5.", true},
      {"007", true},
      {"1.234567E-05", true},
      {"-1.5E+07", true},
      {"1d2", true},
      {"1E22", true},
      {"1E-22", true},
      {"9007199254740992", true},
      {"0.000000000000000000001", false},
      {"1234567890123456789", false},
      {"9007199254740993", false},
      {"1E23", false},
      {"1E-23", false},
      {"0E400", true},
      {"1.7976931348623157E+308", false},
      {"4.9406564584124654E-324", false},
      {"12345678901234567890", false},
      {"0.1000000000000000000001", false},
      {"inf", false},
      {"nan", false},
      {"-inf", false},
      {"+1", false},
      {"+-1", false},
      {"--1", false},
      {"-", false},
      {".", false},
      {"", false},
      {"1E", false},
      {"1E+", false},
      {"1E-", false},
      {"1.2.3", false},
      {"1E5x", false},
      {"0x10", false},
      {"1e5.5", false},
      {"E5", false},
      {"1,5", false},
      {"1 5", false},
      {"12a", false},
      {zeros.c_str(), false},
  };
  for (const auto& c : table) EXPECT_EQ(same(c.token), c.fast) << c.token;
  EXPECT_EQ(ParseDataNumber("+1.5D1"), 15.0);
  EXPECT_EQ(ParseDataNumber("++1"), std::nullopt);
  EXPECT_EQ(ParseDataNumber(std::string(401, '1')), std::nullopt);
  EXPECT_EQ(ParseDataNumber(zeros), std::nullopt);  // too long for a number, whatever it holds

  // The fixed seed gives the same tokens on every run, so a failure can be repeated.
  std::mt19937_64 random(19);
  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.substr(text.front() == ' ' ? 1 : 0);
  };
  for (int i = 0; i < 200000; ++i) {
    // A float of any bits, as the state file writes single precision.
    const float any = std::bit_cast<float>(static_cast<uint32_t>(random()));
    // The result is not asserted here, as infinities and extreme magnitudes are declined by the
    // direct path.
    if (!std::isnan(any)) same(trimmed(FormatData(any)));
    // Floats of 1E-10 to 1E+10 and doubles of 1E-07 to 1E+13, every one through the direct
    // path.
    std::uniform_real_distribution<double> exponent(-10, 10);
    // Drawing the exponent evenly, not the value, gives small and large magnitudes the same share.
    const double moderate = (random() % 2 ? -1 : 1) * std::pow(10.0, exponent(random));
    EXPECT_TRUE(same(trimmed(FormatData(static_cast<float>(moderate)))));
    // Near the lower end a value such as 1.23456789012345E-07 is 123456789012345 * 10^-21, still
    // within 10^-22.
    EXPECT_TRUE(same(trimmed(FormatData(moderate * 1e3)))) << moderate;
    // Digits and a power of ten of any length, sign, period and exponent letter.
    std::string token = random() % 3 == 0 ? "-" : "";
    const int digits = static_cast<int>(random() % 24);
    // A point equal to digits puts the period at the end, and digits + 1 is never reached by the
    // loop, which leaves the token without one.
    const int point = static_cast<int>(random() % (digits + 2));
    for (int d = 0; d <= digits; ++d) {
      if (d == point) token += '.';
      if (d < digits) token += static_cast<char>('0' + random() % 10);
    }
    if (random() % 2) {
      token += "EeDd"[random() % 4];
      token += std::string_view("+-")[random() % 3 == 0];
      token += std::to_string(random() % 40);
    }
    same(token);
    // The same token broken: a character replaced by any other.
    if (token.empty()) continue;
    // An empty token has to be skipped before this, or the remainder would divide by zero. The new
    // character may leave the token valid, so only agreement is checked.
    token[random() % token.size()] = static_cast<char>(random() % 128);
    same(token);
  }
}

}  // namespace
}  // namespace dravik
