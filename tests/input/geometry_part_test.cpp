// Reading one part of a geometry file, as each process of a shared run does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/geometry_reader.h"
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
  if (nDim == 1) {
    text += end(LLine(cols, "L", "NT1:DT1E-5"));
  } else {
    text += end(JoinFields({"NT1:DT1E-5", "", ""}));
    text += end(LLine(cols));
  }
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
        EXPECT_EQ(part.Grid.LineCount(), whole.Grid.LineCount());
        // Every held cell reads the text of its whole-model cell; the header stays.
        for (int32_t c = 1; c <= part.nCells; ++c) {
          const GridPlace at = CellGridPlace(part, c);
          std::string name = "c";
          name += std::to_string(WholeCell(part, c));
          ASSERT_EQ(part.Grid.Field(at.line, at.field), name);
        }
        EXPECT_EQ(part.Grid.Field(1, 1), whole.Grid.Field(1, 1));
        owned += OwnedEnd(part) - OwnedBegin(part);
      }
      EXPECT_EQ(owned, whole.nCells);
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
  EXPECT_FALSE(ReadGeometryPart(part, port, dir.Path(), "m.gmt", peers, 0, 7));
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_NE(port.messages[0].find("has 6 slices along dimension 3"), std::string::npos);
  EXPECT_NE(port.messages[0].find("among 7 processes"), std::string::npos);
  EXPECT_EQ(part.nDim, 0);
}

}  // namespace
}  // namespace dravik
