// Reading one part of a geometry file, as each process of a shared run does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/geometry_reader.h"
#include "input/run_setup.h"
#include "persistence/state_file.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/scripted_peers.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::JoinFields;
using testing::LLine;
using testing::RecordingPort;
using testing::TempDir;

// A part alone: it hears nothing from the others.
using AlonePeers = testing::ScriptedPeers;

// Every cell's text names the cell ("c17"), with CR LF, LF and a lone CR as line ends in turn.
std::string Numbered(int nDim) {
  // Cells come to 3 for one dimension, 3 x 4 = 12 for two and 3 x 4 x 6 = 72 for three.
  const int cols = 3;
  const int rows = nDim == 1 ? 1 : 4;
  const int layers = nDim >= 3 ? 6 : 1;
  std::string text;
  int cell = 1;
  int line = 0;
  const auto end = [&](std::string s) {
    s.resize(s.size() - 2);
    s.append(++line % 3 == 0 ? "\r" : line % 3 == 1 ? "\r\n" : "\n");
    return s;
  };
  // The one-dimensional form has three lines in all, so the run parameters share the opening L
  // line instead of taking a header line.
  if (nDim == 1) {
    text += end(LLine(cols, "L", "NT1:DT1E-5"));
  } else {
    text += end(JoinFields({"NT1:DT1E-5", "", ""}));
    text += end(LLine(cols));
  }
  // The counter runs on through fields, rows and layers in that order, which is the order of the
  // model's cell numbers.
  for (int l = 0; l < layers; ++l) {
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> fields;
      for (int c = 0; c < cols; ++c) {
        std::string name = "c";
        name += std::to_string(cell++);
        fields.push_back(name);
      }
      text += end(JoinFields(fields));
    }
    text += end(LLine(cols));
  }
  return text;
}

TEST(ReadGeometryPart, EachPartKeepsItsSlicesWithTheirOwnTextsAndNumbers) {
  for (int nDim : {1, 2, 3}) {
    TempDir dir;
    dir.Write("m.gmt", Numbered(nDim));
    RecordingPort port;
    Model whole;
    ASSERT_TRUE(ReadGeometry(whole, port, dir.Path(), "m.gmt"));
    // Parts are cut along the highest dimension: 3 cells, 4 rows or 6 layers. The smallest of
    // these is 3, so up to 3 parts are accepted for each structure.
    const int32_t slices = whole.DimSize[static_cast<std::size_t>(whole.nDim)];
    for (int32_t count = 1; count <= 3; ++count) {
      int32_t owned = 0;
      for (int32_t index = 0; index < count; ++index) {
        SCOPED_TRACE(::testing::Message()
                     << "nDim " << nDim << ", part " << index << " of " << count);
        AlonePeers peers;
        Model part;
        ASSERT_TRUE(ReadGeometryPart(part, port, dir.Path(), "m.gmt", peers, index, count));
        const SliceRange held = HeldSlices(slices, index, count);
        const int32_t slice = whole.nCells / slices;
        EXPECT_EQ(part.nDim, whole.nDim);
        EXPECT_EQ(part.nCells, held.Count() * slice);
        EXPECT_EQ(part.DimSize[static_cast<std::size_t>(part.nDim)], held.Count());
        EXPECT_EQ(part.Part.cellBase, held.first * slice);
        EXPECT_EQ(WholeCells(part), whole.nCells);
        // Line numbers stay those of the whole file, even though a part keeps only some of the
        // text.
        EXPECT_EQ(part.Grid.LineCount(), whole.Grid.LineCount());
        // Every held cell reads the text of its whole-model cell; the header stays.
        for (int32_t c = 1; c <= part.nCells; ++c) {
          const GridPlace at = CellGridPlace(part, c);
          std::string name = "c";
          name += std::to_string(WholeCell(part, c));
          ASSERT_EQ(part.Grid.Field(at.line, at.field), name);
        }
        EXPECT_EQ(part.Grid.Field(1, 1), whole.Grid.Field(1, 1));
        // Held slices include halos and overlap between parts, so only the owned ranges may be
        // summed to the whole count.
        owned += OwnedEnd(part) - OwnedBegin(part);
      }
      EXPECT_EQ(owned, whole.nCells);
    }
  }
}

// One-column files: the only field of a line is the whole line, further tabs included, so an
// "NS" or a level number after a tab still counts. A part reads the same structure, cell texts
// and header as the whole import; held by one process, it sets up to the same state text.
TEST(ReadGeometryPart, OneColumnLinesAreReadWholeAsByTheWholeImport) {
  struct Case {
    const char* name;
    std::string text;
    int16_t nSpec;
    std::vector<int32_t> dimSize;  // from dimension 1 on
  };
  const std::vector<Case> cases = {
      {"species after a tab", "NT1:DT1E-5\r\nx\tNS2\r\nL\r\nc1\tx\r\nc2\r\nL\r\n", 2, {1, 2}},
      {"levels after a tab",
       "NT1:DT1E-5\nL\nc1\nc2\tx\nL\nc3\nc4\nL\t4\nc5\nc6\nL\nc7\nc8\nL\t4\n",
       0,
       {1, 2, 2, 2}},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    TempDir dir;
    dir.Write("m.gmt", one.text);
    RecordingPort port;
    Model whole;
    ASSERT_TRUE(ReadGeometry(whole, port, dir.Path(), "m.gmt"));
    EXPECT_EQ(whole.nSpec, one.nSpec);
    EXPECT_EQ(std::vector<int32_t>(whole.DimSize.begin() + 1, whole.DimSize.end()), one.dimSize);
    const int32_t slices = whole.DimSize.back();
    for (int32_t count = 1; count <= 2; ++count) {
      for (int32_t index = 0; index < count; ++index) {
        SCOPED_TRACE(::testing::Message() << "part " << index << " of " << count);
        AlonePeers peers;
        Model part;
        ASSERT_TRUE(ReadGeometryPart(part, port, dir.Path(), "m.gmt", peers, index, count));
        EXPECT_EQ(part.nSpec, whole.nSpec);
        ASSERT_EQ(part.nDim, whole.nDim);
        EXPECT_EQ(part.nCols, 1);
        EXPECT_EQ(part.FirstL, whole.FirstL);
        EXPECT_EQ(part.LayerPitch, whole.LayerPitch);
        EXPECT_EQ(part.Part.wholeSlices, slices);
        EXPECT_EQ(WholeCells(part), whole.nCells);
        for (int k = 1; k < whole.nDim; ++k) {
          EXPECT_EQ(part.DimSize[static_cast<std::size_t>(k)],
                    whole.DimSize[static_cast<std::size_t>(k)]);
        }
        EXPECT_EQ(part.DimSize.back(), HeldSlices(slices, index, count).Count());
        for (int32_t line = 1; line <= whole.FirstL; ++line) {
          EXPECT_EQ(part.Grid.Field(line, 1), whole.Grid.Field(line, 1)) << "line " << line;
        }
        for (int32_t c = 1; c <= part.nCells; ++c) {
          const GridPlace at = CellGridPlace(part, c);
          const GridPlace wholeAt = CellGridPlace(whole, WholeCell(part, c));
          EXPECT_EQ(part.Grid.Field(at.line, at.field),
                    whole.Grid.Field(wholeAt.line, wholeAt.field))
              << "cell " << c;
        }
        if (count > 1) continue;
        ASSERT_TRUE(RunSetup(whole, port, SetUpFiles::kLeave));
        ASSERT_TRUE(RunSetup(part, port, SetUpFiles::kLeave));
        std::ostringstream wholeState;
        std::ostringstream partState;
        WriteStateText(whole, wholeState);
        WriteStateText(part, partState);
        EXPECT_EQ(partState.str(), wholeState.str());
      }
    }
  }
}

TEST(ReadGeometryPart, KeepsOnlyTheLinesOfItsSlices) {
  TempDir dir;
  dir.Write("m.gmt", Numbered(3));
  RecordingPort port;
  AlonePeers peers;
  Model part;
  ASSERT_TRUE(ReadGeometryPart(part, port, dir.Path(), "m.gmt", peers, 0, 3));
  // Layers 0 and 1 are its own, layer 2 its halo: the rows of layers 3 to 5 read as empty.
  const GridPlace lastHeld = CellGridPlace(part, part.nCells);
  EXPECT_EQ(part.Grid.Field(lastHeld.line, lastHeld.field), "c36");
  for (int32_t line = lastHeld.line + 1; line <= part.Grid.LineCount(); ++line) {
    EXPECT_EQ(part.Grid.Line(line), "") << line;
  }
}

TEST(ReadGeometryPart, RefusesMorePartsThanSlices) {
  TempDir dir;
  dir.Write("m.gmt", Numbered(3));
  RecordingPort port;
  AlonePeers peers;
  Model part;
  // Seven parts of six layers would leave one without a slice. The refusal comes with one message
  // and leaves the model empty.
  EXPECT_FALSE(ReadGeometryPart(part, port, dir.Path(), "m.gmt", peers, 0, 7));
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_NE(port.messages[0].find("has 6 slices along dimension 3"), std::string::npos);
  EXPECT_NE(port.messages[0].find("among 7 processes"), std::string::npos);
  EXPECT_EQ(part.nDim, 0);
}

}  // namespace
}  // namespace dravik
