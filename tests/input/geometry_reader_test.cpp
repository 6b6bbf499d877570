/*
 * Writes small geometry texts into a temporary directory, reads them with ReadGeometry and
 * compares the resulting model and the recorded messages with expected values. The model and the
 * message list live as long as their fixture, so a second import in one test shows what is
 * replaced, what is kept and what a refused file leaves alone. Tests that count messages after an
 * earlier import must clear the list first, because a successful import outside batch mode adds a
 * summary. Tables of cases take a fresh fixture for each entry.
 */
#include "input/geometry_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::TempDir;

// The eight-line example: a header line, the first L line, two layers of two rows.
constexpr const char* kExample =
    "NS1:DT0.005:NT200\tTT293\t\r\n"
    "L\t\t\r\n"
    "\tTT350:WT-1\t\r\n"
    "\t\t\r\n"
    "L\t\t\r\n"
    "\t\t\r\n"
    "\t\t\r\n"
    "L\t\t\r\n";

struct Fixture {
  TempDir dir;
  RecordingPort port;
  Model model;

  // May be called repeatedly: each call reads into the same model, and the port keeps the messages
  // of earlier calls. The result is that of ReadGeometry, so refusals can be tested as well.
  bool Import(const std::string& name, const std::string& content) {
    dir.Write(name, content);
    return ReadGeometry(model, port, dir.Path(), name);
  }
};

TEST(ReadGeometry, ImportsTheExample) {
  Fixture f;
  ASSERT_TRUE(f.Import("example.gmt", kExample));
  const Model& m = f.model;
  EXPECT_EQ(m.nLines, 8);
  EXPECT_EQ(m.nCols, 3);
  EXPECT_EQ(m.FirstL, 2);
  EXPECT_EQ(m.LayerPitch, 3);
  EXPECT_EQ(m.nDim, 3);
  // Entry 0 is a placeholder, as dimensions count from 1: 3 fields, 2 rows and 2 layers give the
  // 12 cells.
  EXPECT_EQ(m.DimSize, (std::vector<int32_t>{0, 3, 2, 2}));
  EXPECT_EQ(m.nCells, 12);
  EXPECT_EQ(m.nSpec, 1);
  EXPECT_EQ(m.RunState, kImported);
  EXPECT_EQ(m.DirPath, f.dir.Path());
  EXPECT_EQ(m.GeomFile, "example.gmt");
  EXPECT_EQ(m.BaseName, "example");
  EXPECT_EQ(m.OutName, "example_out");
  EXPECT_EQ(m.GraphTitle, "example");

  EXPECT_EQ(f.port.StatusNow(), " rows: 8\r\n columns: 3");
  ASSERT_EQ(f.port.messages.size(), 1u);
  EXPECT_EQ(f.port.messages[0],
            "You have defined the cell structure: \r\nD=1 : 3 Cells\r\nD=2 : 2 Cells\r\n"
            "D=3 : 2 Cells\r\n");
  EXPECT_EQ(f.port.yields, 3);  // once per field of the first line

  EXPECT_EQ(m.Grid.Field(1, 1), "NS1:DT0.005:NT200");
  EXPECT_EQ(m.Grid.Field(3, 2), "TT350:WT-1");
  EXPECT_EQ(m.Grid.Field(0, 1), "");
  EXPECT_EQ(m.Grid.Field(3, 0), "");
  EXPECT_EQ(m.Grid.Field(9, 1), "");
  const std::pair<int, GridPlace> places[] = {{1, {3, 1}}, {2, {3, 2}},  {5, {4, 2}},
                                              {7, {6, 1}}, {12, {7, 3}}, {4, {4, 1}}};
  for (const auto& [c, place] : places) {
    EXPECT_EQ(CellGridPlace(m, c).line, place.line) << c;
    EXPECT_EQ(CellGridPlace(m, c).field, place.field) << c;
  }

  // Cell arrays have one element more than there are cells, because index 0 is the default cell.
  // Species and dimensions likewise run up to their count inclusive.
  EXPECT_EQ(m.TT.size(), 13u);
  EXPECT_EQ(m.CC.Hi(), 1);
  EXPECT_EQ(m.Mom.Hi(), 3);
  EXPECT_EQ(m.DimSlice.size(), 4u);
}

TEST(ReadGeometry, DerivesTheStructureFromTheLLines) {
  struct Case {
    const char* name;
    std::string content;
    int nDim;
    std::vector<int32_t> dimSize;
    int32_t nCells;
  };
  // A plain L, or L0, closes a layer, while L4 closes a group of layers: two fields, one row, two
  // layers and two groups give 8 cells. A single row counts as one dimension; with a header line
  // its row size of 1 still stands in DimSize, so that vector can be longer than nDim + 1.
  const Case cases[] = {
      {"three lines", "L\tx\r\nTT1\t\r\nL\t\r\n", 1, {0, 2}, 2},
      {"one layer of three rows", "H\r\nL\r\na\r\nb\r\nc\r\nL\r\n", 2, {0, 1, 3}, 3},
      {"one layer of one row", "H\t\r\nL\t\r\na\tb\r\nL\t\r\n", 1, {0, 2, 1}, 2},
      {"L0 on the last line", "L\r\na\r\nb\r\nL\r\nc\r\nd\r\nl0\r\n", 3, {0, 1, 2, 2}, 4},
      {"L2 with one layer", "L\r\na\r\nb\r\nL2\r\n", 2, {0, 1, 2}, 2},
      {"two groups of two layers",
       "L\t\r\na\tb\r\nL\r\nc\td\r\nL4\r\ne\tf\r\nL\r\ng\th\r\nL4\r\n",
       4,
       {0, 2, 1, 2, 2},
       8},
      {"line feeds only", "ns2\nL\na\nL\nb\nL\n", 3, {0, 1, 1, 2}, 2},
      {"lone carriage returns", "L\t\rx\ty\rL\r", 1, {0, 2}, 2},
      {"no line end after the last line", "L\ra\nb\r\nL", 2, {0, 1, 2}, 2},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The streamed text is evaluated only when the assertion fails; a refused import has then left
    // a message for front() to return.
    ASSERT_TRUE(f.Import("m.gmt", c.content)) << c.name << ": " << f.port.messages.front();
    EXPECT_EQ(f.model.nDim, c.nDim) << c.name;
    EXPECT_EQ(f.model.DimSize, c.dimSize) << c.name;
    EXPECT_EQ(f.model.nCells, c.nCells) << c.name;
  }
}

TEST(ReadGeometry, CutsEveryLineIntoTheFieldsOfTheFirst) {
  Fixture f;
  // The first line has two tabs and so sets three fields for every line. Two rows of three fields
  // make 6 cells, whatever number of tabs the rows themselves have.
  ASSERT_TRUE(f.Import("m.gmt", "L\t\t\r\na\tb\tc\td\te\r\nx\r\nL\t\t\r\n"));
  EXPECT_EQ(f.model.Grid.Field(2, 3), "c\td\te");  // extra tabs stay in the last field
  EXPECT_EQ(f.model.Grid.Field(3, 1), "x");
  EXPECT_EQ(f.model.Grid.Field(3, 2), "");  // missing fields are empty
  EXPECT_EQ(f.model.Grid.Field(3, 3), "");
  EXPECT_EQ(f.model.nCells, 6);
}

TEST(ReadGeometry, TheLastSpeciesCountWins) {
  Fixture f;
  // The count is taken from cell texts as well as the header, in either letter case; the later NS3
  // replaces ns2, and the concentration table grows to match.
  ASSERT_TRUE(f.Import("m.gmt", "ns2\r\nL\r\na\r\nL\r\nNS3:TT5\r\nL\r\n"));
  EXPECT_EQ(f.model.nSpec, 3);
  EXPECT_EQ(f.model.CC.Hi(), 3);
}

TEST(ReadGeometry, BatchModeShowsNoSummary) {
  Fixture f;
  // Must be set before the import, since the summary is shown while reading.
  f.model.BatchMode = 1;
  ASSERT_TRUE(f.Import("m.gmt", kExample));
  EXPECT_TRUE(f.port.messages.empty());
}

TEST(ReadGeometry, UnequalLayersWarnAndGoOn) {
  Fixture f;
  ASSERT_TRUE(f.Import("m.gmt", "L\r\na\r\nb\r\nL\r\nc\r\nL\r\n"));
  ASSERT_EQ(f.port.messages.size(), 3u);
  EXPECT_EQ(f.port.messages[0],
            "row :3\r\nThe layers are not of equal size.\r\n"
            "The 'L' symbol of layer 0 was not found at the correct spot.\r\n"
            "-Remember the row with defaults at the top should also be selected\r\n"
            "-Remember the last row with 'L' should also be selected");
  EXPECT_NE(f.port.messages[1].find("row :5\r\n"), std::string::npos);
  EXPECT_NE(f.port.messages[1].find("of layer 3 was"), std::string::npos);
  EXPECT_EQ(f.model.LayerPitch, 2);
  EXPECT_EQ(f.model.DimSize, (std::vector<int32_t>{0, 1, 1, 2}));
}

TEST(ReadGeometry, ASecondImportReplacesTheModelButKeepsGP) {
  Fixture f;
  ASSERT_TRUE(f.Import("a.gmt", kExample));
  f.model.GP[11] = 5;
  f.model.TT[3] = 300;
  f.model.DimZoom[3] = 2;
  f.model.DT = 0.5f;
  // The new structure has two cells in one dimension, so the arrays shrink to 3 and 2 elements.
  // The base name ends at the first dot of the file name, and DT survives along with GP.
  ASSERT_TRUE(f.Import("b.c.gmt", "L\tx\r\nTT1\t\r\nL\t\r\n"));
  EXPECT_EQ(f.model.BaseName, "b");
  EXPECT_EQ(f.model.nCells, 2);
  EXPECT_EQ(f.model.TT.size(), 3u);
  EXPECT_EQ(f.model.TT[2], 0.0f);
  EXPECT_EQ(f.model.DimZoom.size(), 2u);
  EXPECT_EQ(f.model.GP[11], 5.0f);
  EXPECT_EQ(f.model.DT, 0.5f);
  EXPECT_EQ(f.model.nSpec, 0);
}

TEST(ReadGeometry, FailuresLeaveThePreviousModel) {
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // Each content breaks one rule, and reading stops at the first breach, so exactly one message is
  // expected. L2 is accepted after a single layer, but after two layers only level 3 or 4 can
  // close the structure. The counts of 40000 exceed the 16-bit maximum of 32767.
  const Case cases[] = {
      {"one L line", "H\r\nL\r\na\r\n",
       "You must define at least one layer by specifying a letter 'L' above and below the layer "
       "geometry"},
      {"no L at the end", "L\r\na\r\nL\r\nb\r\n",
       "You must terminate a set of rows with an 'L' to specify end of layer."},
      {"no L line at all", "a\r\nb\r\n",
       "You must terminate a set of rows with an 'L' to specify end of layer."},
      {"layers without rows", "L\r\nL\r\nL\r\n", "Layersize <= 1!"},
      {"a level that fits no dimension", "L\r\na\r\nL5\r\nb\r\nL\r\n",
       "Row :3\r\nA slice nr of 3 or4\r\n was not found at the correct spot."},
      {"L2 closing two layers", "L\r\na\r\nL\r\nb\r\nL2\r\n",
       "Row :5\r\nA slice nr of 3 or4\r\n was not found at the correct spot."},
      {"species count beyond 16 bits", "NS40000\r\nL\r\na\r\nL\r\n", "Line 1 of the geometry file ",
       true},
      {"level beyond 16 bits", "L\r\na\r\nL40000\r\n", "Line 3 of the geometry file ", true},
      {"negative species count", "NS-1\r\nL\r\na\r\nL\r\n", "The geometry file ", true},
      {"empty file", "", "The geometry file ", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.Import("good.gmt", kExample));
    // A value that no import would give shows that the cell arrays themselves survive, not just
    // the sizes.
    f.model.TT[2] = 350;
    f.port.messages.clear();

    EXPECT_FALSE(f.Import("bad.gmt", c.content)) << c.name;
    ASSERT_EQ(f.port.messages.size(), 1u) << c.name;
    if (c.prefix) {
      // Searching backwards from position 0 can match only at the start, so this is a test for a
      // prefix.
      EXPECT_EQ(f.port.messages[0].rfind(c.message, 0), 0u) << c.name << ": " << f.port.messages[0];
    } else {
      EXPECT_EQ(f.port.messages[0], c.message) << c.name;
    }
    EXPECT_EQ(f.model.BaseName, "good") << c.name;
    EXPECT_EQ(f.model.nCells, 12) << c.name;
    EXPECT_EQ(f.model.nDim, 3) << c.name;
    EXPECT_EQ(f.model.nSpec, 1) << c.name;
    EXPECT_EQ(f.model.DimSize, (std::vector<int32_t>{0, 3, 2, 2})) << c.name;
    EXPECT_EQ(f.model.Grid.Field(3, 2), "TT350:WT-1") << c.name;
    EXPECT_EQ(f.model.TT[2], 350.0f) << c.name;
    EXPECT_EQ(f.model.RunState, kImported) << c.name;
  }
}

TEST(ReadGeometry, FileProblemsNameTheFile) {
  Fixture f;
  EXPECT_FALSE(ReadGeometry(f.model, f.port, f.dir.Path(), ""));
  EXPECT_FALSE(ReadGeometry(f.model, f.port, f.dir.Path(), "missing.gmt"));
  f.dir.Write("empty.gmt", "");
  EXPECT_FALSE(ReadGeometry(f.model, f.port, f.dir.Path(), "empty.gmt"));
  // Nothing clears the list in between, so the three refusals appear in the order of the calls.
  ASSERT_EQ(f.port.messages.size(), 3u);
  EXPECT_EQ(f.port.messages[0], "Select a geometry file (*.gmt) in the file list first.");
  EXPECT_NE(f.port.messages[1].find(f.dir.File("missing.gmt")), std::string::npos);
  EXPECT_EQ(f.port.messages[2], "The geometry file " + f.dir.File("empty.gmt") + " is empty.");
  EXPECT_EQ(f.model.nDim, 0);
  EXPECT_EQ(f.model.RunState, kNothingImported);
}

TEST(ReadGeometry, StructuresBeyondTheMachineAreRefused) {
  // 30000 fields per row and 30000 rows of a few bytes each would need terabytes of arrays.
  std::string content = "L" + std::string(29999, '\t') + "\r\n";
  for (int r = 0; r < 30000; ++r) content += "\r\n";
  content += "L\r\n";
  Fixture f;
  EXPECT_FALSE(f.Import("huge.gmt", content));
  ASSERT_EQ(f.port.messages.size(), 1u);
  EXPECT_NE(f.port.messages[0].find("900000000 cells"), std::string::npos) << f.port.messages[0];
  EXPECT_EQ(f.model.nDim, 0);
}

// Damaged files, made by random edits of the example, never crash the reader; an accepted one
// has arrays for exactly the cells it reports.
TEST(ReadGeometry, SurvivesDamagedFiles) {
  // The fixed seed gives the same sequence in every run, so a failing round can be repeated.
  std::mt19937 random(12345);
  const std::string alphabet = "\t\r\nLl0123456789NS-.;:E ";
  Fixture f;
  f.model.BatchMode = 1;
  for (int round = 0; round < 400; ++round) {
    std::string content = kExample;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which is valid for an insertion at the end; erasing and
      // replacing need an existing character and check for it.
      const std::size_t at = random() % (content.size() + 1);
      switch (random() % 3) {
        case 0:
          content.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 1:
          if (at < content.size()) content.erase(at, 1);
          break;
        default:
          if (at < content.size()) content[at] = alphabet[random() % alphabet.size()];
      }
    }
    f.port.messages.clear();
    // A refusal is an acceptable outcome here. The model is shared by all rounds, so accepted
    // files also replace models of differing shapes.
    if (f.Import("fuzz.gmt", content)) {
      // The product is formed in 64 bits so that it cannot wrap around to match a wrong 32-bit
      // cell count.
      int64_t cells = 1;
      for (int k = 1; k <= f.model.nDim; ++k) cells *= f.model.DimSize[k];
      ASSERT_EQ(cells, f.model.nCells);
      ASSERT_EQ(f.model.TT.size(), static_cast<std::size_t>(f.model.nCells) + 1);
      for (int32_t c = 1; c <= f.model.nCells; ++c) {
        const GridPlace place = CellGridPlace(f.model, c);
        // Even where damage has made the layers unequal, each cell must map to a line that exists
        // in the file.
        ASSERT_GE(place.line, 1);
        ASSERT_LE(place.line, f.model.nLines);
      }
    }
  }
}

}  // namespace
}  // namespace dravik
