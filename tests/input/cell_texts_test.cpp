/*
 * Checks two ways of going through a model's cells against independent answers. CellCursor walks
 * the cells in order, and at each one its line, field and coordinates must agree with what
 * CellGridPlace, CellCoord and HasUpperNeighbour work out from the cell number. CellTextReader
 * applies cell texts that may repeat, and must leave the same bytes and the same reaching
 * definitions as a plain ApplyCellText. The models are compared whole, so a write to the wrong
 * cell shows too.
 */
#include "input/cell_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/geometry_reader.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::TempDir;

TEST(CellCursor, FollowsTheCellNumbering) {
  // The first layout has 2 x 3 x 2 x 2 = 24 cells, so the cursor has to pass header lines, row
  // ends and both kinds of separator line.
  const char* const files[] = {
      // Two groups of two layers of three rows of two cells, with two header lines.
      "H\t\r\nL\t\r\na\tb\r\nc\td\r\ne\tf\r\nL\r\n\t\r\n\t\r\n\t\r\nL4\r\n\t\r\n\t\r\n\t\r\nL\r\n"
      "\t\r\n\t\r\n\t\r\nL4\r\n",
      "L\t\t\t\r\na\tb\tc\td\r\nL\r\n",  // one row
  };
  for (const char* file : files) {
    TempDir dir;
    dir.Write("m.gmt", file);
    RecordingPort port;
    Model m;
    m.BatchMode = 1;
    ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), "m.gmt"));
    FillStrides(m);
    int32_t visited = 0;
    for (CellCursor at(m); at.Valid(); at.Next()) {
      const int32_t c = at.Cell();
      // Counting from 1 here demands every cell number in turn, without gaps or repeats.
      ASSERT_EQ(c, ++visited);
      EXPECT_EQ(at.Line(), CellGridPlace(m, c).line) << c;
      EXPECT_EQ(at.Field(), CellGridPlace(m, c).field) << c;
      for (int k = 1; k <= m.nDim; ++k) {
        EXPECT_EQ(at.Coord(k), CellCoord(m, c, k)) << c << " along " << k;
        EXPECT_EQ(at.IsLastAlong(k), !HasUpperNeighbour(m, c, k)) << c << " along " << k;
      }
    }
    // Catches a cursor that stops too early, which the checks inside the loop cannot notice.
    EXPECT_EQ(visited, m.nCells);
  }
}

// Three cells of two dimensions and species 0..2, each starting from other values: zeros, ones,
// and a mixture.
Model ThreeCells() {
  Model m;
  m.nDim = 2;
  m.nSpec = 2;
  m.DimSize = {0, 3, 1};
  m.nCells = 3;
  m.nCols = 3;
  m.LayerPitch = 2;
  AllocateModel(m);
  FillStrides(m);
  for (int32_t c = 1; c <= 3; ++c) {
    const auto i = static_cast<std::size_t>(c);
    // With different starting values a written 0 cannot go unseen: it changes nothing in cell 1,
    // but it does in cells 2 and 3.
    const float v = c == 1 ? 0.0f : c == 2 ? 1.0f : 7.5f;
    const int16_t flag = c == 1 ? 0 : c == 2 ? 1 : -3;
    for (auto* a : {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH}) (*a)[i] = v;
    for (auto* a : {&m.WT, &m.WP, &m.WC}) (*a)[i] = flag;
    for (int k = 0; k <= 2; ++k) {
      m.CC(k, c) = v;
      m.WV(k, c) = flag;
    }
    for (int k = 1; k <= 2; ++k) {
      m.VV(k, c) = v;
      m.DD(k, c) = v;
    }
  }
  return m;
}

// The per-cell properties of a model as raw bytes.
std::string Properties(const Model& m) {
  std::string out;
  const auto raw = [&out](const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
  };
  for (const auto* a : {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH}) {
    raw(a->data(), a->size() * sizeof(float));
  }
  for (const auto* a : {&m.WT, &m.WP, &m.WC}) raw(a->data(), a->size() * sizeof(int16_t));
  for (const auto* t : {&m.CC, &m.VV, &m.DD}) {
    // Four entries per row are the default cell 0 and the three cells. Raw bytes also tell -0 from
    // 0, which a float comparison would not.
    for (int k = t->Lo(); k <= t->Hi(); ++k) raw(t->Row(k), 4 * sizeof(float));
  }
  for (int k = 0; k <= 2; ++k) raw(m.WV.Row(k), 4 * sizeof(int16_t));
  return out;
}

// The definitions that reach other cells, as comparable numbers.
std::vector<float> Reaching(const std::vector<SliceDefinition>& reach) {
  std::vector<float> out;
  for (const SliceDefinition& d : reach) {
    // Each definition becomes three numbers in a row, so comparing the vectors checks order as
    // well as content.
    out.insert(out.end(), {static_cast<float>(d.kind), static_cast<float>(d.k), d.value});
  }
  return out;
}

TEST(CellTextReader, KeptTextsActLikeTextsReadAgain) {
  // The list includes lower case, a decimal comma, explicit zeros, empty definitions and an
  // unknown code, since a kept text has to reproduce each of these effects.
  const char* const texts[] = {
      "TT350PP2E5",
      "tt0",
      "TT1:PP1",
      "WT0:WP1:WC-1",
      "WV0;1WV1;-2",
      "WV2;0",
      "CC1;0.2CC2;0,3",
      "VV1;2.5:VV2;-1",
      "DD0;0.05",
      "DD1;0.02",
      "DD-1;0.03:DD1;0.04:DD-2;0.06",
      "HH2;0.5:HH1;0.25:HH0;1",
      "HH-2;0:FF1;2:RR7:ET1E-5",
      "::",
      "XYZ;1",
      "CP1:LA0:RH1",
  };
  const Model start = ThreeCells();
  for (const char* text : texts) {
    // Read directly, by a reader that keeps nothing, and by one that keeps it (read twice).
    Model direct = start;
    Model once = start;
    Model kept = start;
    CellTextReader none(start, 0);
    CellTextReader reader(start);
    // The same text goes to three cells with different contents, so whatever the reader keeps from
    // one cell must not carry that cell's old values into the next.
    for (int32_t c = 1; c <= 3; ++c) {
      std::vector<SliceDefinition> reach;
      ASSERT_FALSE(ApplyCellText(text, direct, c, reach)) << text;
      ASSERT_FALSE(none.Apply(text, once, c)) << text;
      ASSERT_FALSE(reader.Apply(text, kept, c)) << text;
      EXPECT_EQ(Reaching(none.Reach(text)), Reaching(reach)) << text;
      EXPECT_EQ(Reaching(reader.Reach(text)), Reaching(reach)) << text;
    }
    // Compared only after all three cells are done, and with EXPECT_TRUE so that a failure does
    // not print the raw bytes.
    EXPECT_TRUE(Properties(once) == Properties(direct)) << text;
    EXPECT_TRUE(Properties(kept) == Properties(direct)) << text;
  }
}

TEST(CellTextReader, ReportsANumberBeyondItsTargetEveryTime) {
  const Model start = ThreeCells();
  Model m = start;
  CellTextReader reader(start);
  // The second pass gives the same reader the same text, so the refusal must be reported again and
  // not be lost after the first time.
  for (int repeat = 0; repeat < 2; ++repeat) {
    const std::optional<CodeRangeError> error = reader.Apply("TT5:HH1;2:WP1E6", m, 1);
    EXPECT_TRUE(reader.Reach("TT5:HH1;2:WP1E6").empty());  // a refused text reaches nothing
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, "WP");
    EXPECT_EQ(error->value, 1e6);
  }
}

}  // namespace
}  // namespace dravik
