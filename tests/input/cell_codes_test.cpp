/*
 * Checks how the text of a cell definition becomes property values, first through ApplyCellCodes
 * on a small zeroed model, then through the readers ParseValue, ParsePair and ForEachDefinition on
 * their own. ForEachDefinition cuts a cell's text at colons and passes on each piece, within which
 * several codes may follow one another without a separator. Because the arrays start at zero, a
 * rejected or skipped entry shows as a value that is still zero.
 */
#include "input/cell_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik {
namespace {

// A one-dimensional model of two cells with species 0..3, arrays zeroed.
Model TwoCells() {
  Model m;
  m.nDim = 1;
  m.nSpec = 3;
  // Entry 0 is a placeholder, as dimensions count from 1. The sizes and nCells must be set before
  // AllocateModel uses them.
  m.DimSize = {0, 2};
  m.nCells = 2;
  AllocateModel(m);
  return m;
}

// Copies the literal into a string of its own, since the readers may rewrite their text. The
// result is empty when every number fitted its target.
std::optional<CodeRangeError> Apply(Model& m, const char* definition, int32_t c = 1) {
  std::string text = definition;
  return ApplyCellCodes(m, text, c);
}

TEST(CellCodes, SingleValues) {
  Model m = TwoCells();
  Apply(m, "TT350PP2E5");
  EXPECT_EQ(m.TT[1], 350.0f);
  EXPECT_EQ(m.PP[1], 2e5f);

  Apply(m, "TT300TT400");  // only the first occurrence in one definition counts
  EXPECT_EQ(m.TT[1], 300.0f);
  // The comma is a decimal sign, so this reads as 2.5E2 = 250.
  Apply(m, "TT2,5E2");
  EXPECT_EQ(m.TT[1], 250.0f);
  // Blanks inside a number are ignored, giving 350.
  Apply(m, "TT 3 5 0");
  EXPECT_EQ(m.TT[1], 350.0f);
  Apply(m, "CP1000ET1.8E-5RH1.2LA0.025RR7");
  EXPECT_EQ(m.CP[1], 1000.0f);
  EXPECT_EQ(m.ET[1], 1.8e-5f);
  EXPECT_EQ(m.RH[1], 1.2f);
  EXPECT_EQ(m.LA[1], 0.025f);
  EXPECT_EQ(m.RR[1], 7.0f);
  // A code without a number stores 0 and does not keep the earlier 350.
  Apply(m, "TT");
  EXPECT_EQ(m.TT[1], 0.0f);
  EXPECT_EQ(m.TT[0], 0.0f);
  EXPECT_EQ(m.TT[2], 0.0f);
}

TEST(CellCodes, WholeNumberFlagsRoundHalfToEven) {
  Model m = TwoCells();
  // Ties go to the even neighbour: -1.5 gives -2, 2.5 gives 2 and 0.5 gives 0. Rounding ties away
  // from zero would give 3 and 1 for the last two.
  Apply(m, "WT-1.5WP2.5WC0.5");
  EXPECT_EQ(m.WT[1], -2);
  EXPECT_EQ(m.WP[1], 2);
  EXPECT_EQ(m.WC[1], 0);
  Apply(m, "WT2.5");
  EXPECT_EQ(m.WT[1], 2);
}

TEST(CellCodes, IndexedEntries) {
  Model m = TwoCells();
  Apply(m, "CC1;0.2CC2;0.3");  // two repetitions for nDim = 1: both read
  EXPECT_EQ(m.CC(1, 1), 0.2f);
  EXPECT_EQ(m.CC(2, 1), 0.3f);

  Model n = TwoCells();
  Apply(n, "CC1;0.2CC2;0.3CC3;0.1");  // the third entry needs a third repetition
  EXPECT_EQ(n.CC(3, 1), 0.0f);

  Model o = TwoCells();
  Apply(o, "CC5;0.1VV0;1WV0;1CC-0.4;0.5");  // outside CC, below VV (starts at 1), WV0 exists
  EXPECT_EQ(o.WV(0, 1), 1);
  EXPECT_EQ(o.VV(1, 1), 0.0f);
  // Index -0.4 would round to 0, but it is refused before rounding, so even CC(0, 1) stays 0.
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(o.CC(k, 1), 0.0f);

  Model p = TwoCells();
  Apply(p, "CC0.6;0.5WV0.5;-1VV1;2,5");  // indices rounded half to even after the bounds test
  EXPECT_EQ(p.CC(1, 1), 0.5f);
  EXPECT_EQ(p.WV(0, 1), -1);
  EXPECT_EQ(p.VV(1, 1), 2.5f);

  Model q = TwoCells();
  Apply(q, "WV1.5;1FF1;2FF3");  // 1.5 lies above the last face index 1; FF is skipped
  EXPECT_EQ(q.WV(1, 1), 0);
}

TEST(CellCodes, DefaultCellIsCellZero) {
  Model m = TwoCells();
  Apply(m, "TT293WV1;2CC1;0.5", 0);
  EXPECT_EQ(m.TT[0], 293.0f);
  EXPECT_EQ(m.WV(1, 0), 2);
  EXPECT_EQ(m.CC(1, 0), 0.5f);
  EXPECT_EQ(m.TT[1], 0.0f);
}

TEST(CellCodes, ValuesBeyondAWholeNumberTargetAreReported) {
  struct Case {
    const char* definition;
    const char* code;
    double value;
    // Null where the wording of the message is not compared.
    const char* text;
  };
  const Case cases[] = {
      {"WT40000", "WT", 40000,
       "the value 40000 of \"WT\" does not fit its whole-number range -32768 to 32767"},
      {"WV1;70000", "WV", 70000, nullptr},
      {"TT300WP1E10", "WP", 1e10, nullptr},
      {"WC-32768.6", "WC", -32768.6, nullptr},
  };
  for (const Case& c : cases) {
    Model m = TwoCells();
    const std::optional<CodeRangeError> error = Apply(m, c.definition);
    ASSERT_TRUE(error) << c.definition;
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->value, c.value);
    if (c.text) {
      EXPECT_EQ(Describe(*error), c.text);
    }
  }
  Model m = TwoCells();
  // Both ends of the range are themselves accepted.
  EXPECT_FALSE(Apply(m, "WT32767WP-32768"));
}

TEST(ValueReaders, PairNeedsItsSemicolon) {
  std::string text = "DD1;0.02";
  EXPECT_EQ(ParsePair(text, "DD"), (std::pair<double, double>{1, 0.02}));
  text = "XXDD1,5;2";
  EXPECT_EQ(ParsePair(text, "DD"), (std::pair<double, double>{1.5, 2}));
  EXPECT_EQ(text, "XXDD1.5;2");  // the reader leaves its decimal commas converted
  text = "DD0.02";
  EXPECT_EQ(ParsePair(text, "DD"), std::nullopt);
  // An empty second number reads as 0; only a missing semicolon makes the pair absent.
  text = "GG2;";
  EXPECT_EQ(ParsePair(text, "GG"), (std::pair<double, double>{2, 0}));
}

TEST(ValueReaders, SingleValueLeavesTargetWithoutCode) {
  std::string text = "PP5";
  float target = 7;
  EXPECT_EQ(ParseValue(text, "TT", target), ParseResult::kAbsent);
  EXPECT_EQ(target, 7.0f);
  int32_t whole = 0;
  // One more than the largest int32_t, so the target must keep its 0.
  text = "NT2147483648";
  CodeRangeError error;
  EXPECT_EQ(ParseValue(text, "NT", whole, &error), ParseResult::kOutOfRange);
  EXPECT_EQ(error.max, 2147483647);
  EXPECT_EQ(whole, 0);
}

TEST(ValueReaders, DefinitionsAreCutAtColonsAndUpperCased) {
  std::vector<std::string> seen;
  // The leading, doubled and trailing colons enclose empty pieces, which never reach the callback.
  ForEachDefinition(":tt300::Tt400:", [&](std::string& d) {
    seen.push_back(d);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"TT300", "TT400"}));

  Model m = TwoCells();
  // ApplyCellCodes returns an error or nothing, so the negation means "go on while there is no
  // error".
  ForEachDefinition("tt300:TT400", [&](std::string& d) { return !ApplyCellCodes(m, d, 1); });
  EXPECT_EQ(m.TT[1], 400.0f);  // the later definition wins

  int calls = 0;
  // The second call returns false, which ends the walk before "c" and becomes the overall result.
  EXPECT_FALSE(ForEachDefinition("a:b:c", [&](std::string&) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace dravik
