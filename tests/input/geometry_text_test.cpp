#include "model/geometry_text.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/text_files.h"

namespace dravik {
namespace {

// The fields of one line as the reader cuts it: at most nCols, the last one taking the rest.
std::vector<std::string> Cut(const std::string& line, int32_t nCols) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (static_cast<int32_t>(fields.size()) + 1 < nCols) {
    const std::size_t tab = line.find('\t', begin);
    if (tab == std::string::npos) break;
    fields.push_back(line.substr(begin, tab - begin));
    begin = tab + 1;
  }
  fields.push_back(line.substr(begin));
  return fields;
}

// Random texts of tabs, line ends of every kind and short fields, small enough to be split on
// one thread and large enough to be split on several, give the lines and fields of a plain line
// by line reading.
TEST(GeometryText, MatchesAReadingLineByLine) {
  struct Case {
    std::size_t bytes;
    int32_t nCols;
  };
  const Case cases[] = {{300, 3}, {5000, 40}, {(1 << 20) + 4096, 37}, {(1 << 20) + 4097, 1}};
  std::mt19937 random(7);
  const std::string alphabet = "\t\t\tabT1:;";
  const char* const ends[] = {"\r", "\n", "\r\n", "\r\r\n", "\n\r"};
  for (const Case& c : cases) {
    std::string text;
    while (text.size() < c.bytes) {
      if (random() % 24 == 0) {
        text += ends[random() % 5];
      } else {
        text += alphabet[random() % alphabet.size()];
      }
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    LineReader reader(in);
    for (std::string line; reader.Next(line);) lines.push_back(line);

    GeometryText grid;
    ASSERT_EQ(GeometryText::CountLines(text), static_cast<int64_t>(lines.size()));
    grid.SetText(text, static_cast<int64_t>(lines.size()), c.nCols);
    grid.IndexFields();
    ASSERT_EQ(grid.LineCount(), static_cast<int32_t>(lines.size()));
    for (int32_t l = 1; l <= grid.LineCount(); ++l) {
      const std::string& line = lines[static_cast<std::size_t>(l - 1)];
      ASSERT_EQ(grid.Line(l), line) << "line " << l << " of " << c.bytes;
      const std::vector<std::string> fields = Cut(line, c.nCols);
      const int32_t held = static_cast<int32_t>(fields.size());
      ASSERT_EQ(grid.Field(l, held + 1), "") << "line " << l;  // a missing field, or beyond nCols
      for (int32_t f = 1; f <= held; ++f) {
        ASSERT_EQ(grid.Field(l, f), fields[static_cast<std::size_t>(f - 1)])
            << "line " << l << " field " << f;
      }
    }
    EXPECT_EQ(grid.Field(0, 1), "");
    EXPECT_EQ(grid.Field(grid.LineCount() + 1, 1), "");
  }
}

}  // namespace
}  // namespace dravik
