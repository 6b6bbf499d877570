#include "display/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "io/write_failure.h"
#include "support/faulty_file_ops.h"
#include "support/ordinary_user.h"
#include "support/recording_port.h"
#include "support/recording_surface.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::RecordingSurface;
using testing::TempDir;

using Calls = std::vector<std::string>;

// A 3 x 2 x 2 structure drawn on a picture of 425 x 260 pixels. With cells of 0.5 by 0.25 the
// extents are W = 1 and H = 0.25, so the scale is min((425 - 125) / 1, (260 - 40) / 0.25) = 300
// and a thirteenth of the height is 20 pixels. Column 2 starts at 300 + 6 and crosses the right
// limit 425 - 120 = 305, so only columns 0 and 1 are drawn.
struct DrawingFixture {
  TempDir dir;
  RecordingSurface surface{425, 260};
  RecordingPort port;
  Model m = testing::MakeSetUpModel({3, 2, 2});

  DrawingFixture() {
    port.picture = &surface;
    m.DirPath = dir.Path();
    // Layer 0, row by row: 700.1, 20.35 and -0.15 degrees, then 1200.1, 800.1 and -273.15.
    const float layer0[] = {973.25f, 293.5f, 273.0f, 1473.25f, 1073.25f, 0.0f};
    for (int32_t c = 1; c <= 6; ++c) m.TT[c] = layer0[c - 1];
    for (int32_t c = 7; c <= 12; ++c) m.TT[c] = 300.5f + static_cast<float>(c - 7);
    m.WV(1, 1) = 1;  // wall on the right of cell (0, 0)
    m.WV(2, 4) = 1;  // wall below cell (0, 1)
  }

  Calls Draw() {
    surface.calls.clear();
    RenderSlice(m, port);
    return surface.calls;
  }
  std::string OutFile() const { return dir.Read("duct_out"); }
  bool OutFileExists() const { return std::filesystem::exists(dir.File("duct_out")); }
};

// Index of the first call equal to `call`, or the size when there is none.
std::size_t Find(const Calls& calls, const std::string& call) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST(RenderSlice, DrawsTitleLabelsLegendCellsAndWalls) {
  DrawingFixture f;
  const Calls calls = f.Draw();

  // clang-format off
  const Calls header = {
      "color 0 0 128", "place 0 0 425 260",                   // the whole client area
      "at 152.5 5", "font 12", "bold 1", "print duct",         // title from the map's middle
      "at 317 29", "font 10", "bold 1", "print Temperature",   // quantity label
      "font 8", "bold 0",
  };
  // clang-format on
  ASSERT_GE(calls.size(), header.size() + 44);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 12), header);

  // Legend: swatches from x = 425 - 96 to 425 - 24, at y = (i + 1.5) * 20 + 25, half a thirteenth
  // high, labelled 0.1 of a thirteenth below in the swatch's colour.
  const char* colours[11] = {"0 0 0",       "76 0 0",      "153 0 0",    "229 0 0",
                             "255 51 0",    "255 127 0",   "255 204 0",  "255 255 25",
                             "255 255 102", "255 255 178", "255 255 255"};
  for (int i = 0; i <= 10; ++i) {
    const std::size_t at = 12 + 4 * static_cast<std::size_t>(i);
    const int y1 = 20 * i + 55;
    const Calls expected = {
        std::string("color ") + colours[i],
        "rect 329 " + std::to_string(y1) + " 401 " + std::to_string(y1 + 10),
        "at 329 " + std::to_string(y1 + 12),
        "print " + std::to_string(600 + 40 * i),
    };
    EXPECT_EQ(Calls(calls.begin() + at, calls.begin() + at + 4), expected) << "step " << i;
  }

  // Cells: boxes one pixel in from their edges, colour by value on 600..1000; the wall lines run
  // one pixel outside the box on its upper faces.
  const Calls cells = {
      "width 1", "color 191 0 0",     "rect 6 26 154 99",      // 700.1
      "width 2", "color 0 0 255",     "line 155 25 155 100",   // its right wall
      "width 1", "color 0 0 0",       "rect 156 26 304 99",    // 20.35
      "width 1", "color 255 255 255", "rect 6 101 154 174",    // 1200.1
      "width 2", "color 0 0 255",     "line 5 175 155 175",    // its lower wall
      "width 1", "color 255 127 0",   "rect 156 101 304 174",  // 800.1
      "show",
  };
  EXPECT_EQ(Calls(calls.begin() + 56, calls.end()), cells);

  EXPECT_EQ(f.OutFile(), "\r\n 700.1 \t 20.35 \t-.15 \r\n 1200.1 \t 800.1 \t-273.15 ");
  EXPECT_TRUE(f.port.messages.empty());
}

TEST(RenderSlice, DrawsAndWritesTheChosenSlice) {
  DrawingFixture f;
  f.m.DimSlice[3] = 1;
  f.m.MinScale = 0;
  f.m.MaxScale = 100;
  const Calls calls = f.Draw();
  EXPECT_EQ(f.OutFile(), "\r\n 27.35 \t 28.35 \t 29.35 \r\n 30.35 \t 31.35 \t 32.35 ");
  // 27.35 on 0..100: R = 3 * 0.2735 * 255 = 209.2.
  EXPECT_LT(Find(calls, "rect 6 26 154 99"), calls.size());
  EXPECT_EQ(calls[Find(calls, "rect 6 26 154 99") - 1], "color 209 0 0");
}

TEST(RenderSlice, ZoomOfZeroOrLessBecomesOne) {
  DrawingFixture f;
  const Calls atZoomOne = f.Draw();
  f.m.DimZoom[1] = 0;
  f.m.DimZoom[2] = -2;
  f.m.DimZoom[3] = -1;  // not drawn, left alone
  EXPECT_EQ(f.Draw(), atZoomOne);
  EXPECT_EQ(f.m.DimZoom[1], 1);
  EXPECT_EQ(f.m.DimZoom[2], 1);
  EXPECT_EQ(f.m.DimZoom[3], -1);
}

TEST(RenderSlice, OffsetAndZoomMoveTheMapAndSkipCellsThatCrossALimit) {
  DrawingFixture f;
  // Shifted right by half a unit (150 pixels) column 0 lands where column 1 was, and column 1
  // crosses the right limit; zoom 2 along the rows doubles their height to 150 pixels, so the
  // second row (y 176..324) crosses the bottom limit 255.
  f.m.DimOffset[1] = -0.5f;
  f.m.DimZoom[2] = 2;
  const Calls calls = f.Draw();
  std::vector<std::string> rects;
  for (const std::string& call : calls) {
    if (call.rfind("rect ", 0) == 0 && call.rfind("rect 329 ", 0) != 0) {
      rects.push_back(call);
    }
  }
  // H = 0.5 now: the scale min(300, 220 / 0.5 = 440) stays 300.
  EXPECT_EQ(rects, Calls({"rect 156 26 304 174"}));
}

struct ComponentLabelCase {
  int quantity;
  int component;
  const char* label;  // nullptr: no text printed
  bool positioned;    // the label position is set
  int componentAfter;
};

TEST(RenderSlice, ComponentLabelShowsTheComponentBeforeClamping) {
  const ComponentLabelCase cases[] = {
      {2, 1, "( X)", true, 1},    {3, 2, "( Y)", true, 2},   {7, 3, "( Z)", true, 3},
      {10, 4, "(d4)", true, 3},   {2, 5, "()", true, 3},     {2, 0, nullptr, true, 0},
      {7, -1, nullptr, true, -1}, {8, 2, nullptr, false, 2},  // "dx" has no component label
      {1, 2, nullptr, false, 2},
  };
  for (const ComponentLabelCase& c : cases) {
    DrawingFixture f;
    f.m.DispQuantity = static_cast<int16_t>(c.quantity);
    f.m.DispComponent = static_cast<int16_t>(c.component);
    const Calls calls = f.Draw();
    const std::size_t name = 9;  // "print <quantity name>"
    ASSERT_GT(calls.size(), name + 3);
    std::size_t next = name + 1;
    if (c.positioned) {
      EXPECT_EQ(calls[next++], "at 317 39") << c.quantity << " " << c.component;
    }
    if (c.label) {
      EXPECT_EQ(calls[next++], std::string("print ") + c.label);
    }
    EXPECT_EQ(calls[next], "font 8") << c.quantity << " " << c.component;
    EXPECT_EQ(f.m.DispComponent, c.componentAfter) << c.quantity << " " << c.component;
  }
}

TEST(RenderSlice, EqualScaleEndsLabelEveryStepWithTheScale) {
  DrawingFixture f;
  f.m.MinScale = 0.5f;
  f.m.MaxScale = 0.5f;
  const Calls calls = f.Draw();
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(calls[15 + 4 * i], "print 0.5") << i;
}

TEST(RenderSlice, VectorPlotDrawsCutLinesOnAClearedPicture) {
  DrawingFixture f;
  f.m.DispQuantity = 11;
  f.m.MinScale = 0;  // becomes 1: no division of the velocity
  f.m.MaxScale = 100;
  f.m.Vel(1, 1) = 0.125f;  // 37.5 pixels
  f.m.Vel(1, 2) = 1;       // 300 pixels, cut to 100, ends beyond the right limit
  f.m.Vel(1, 5) = 0.75f;   // (225, 300), 375 long: cut to (60, 80)
  f.m.Vel(2, 5) = 1;
  const Calls calls = f.Draw();
  // clang-format off
  const Calls expected = {
      "color 0 0 128", "place 0 0 425 260",
      "at 152.5 5", "font 12", "bold 1", "print duct",
      "at 317 29", "font 10", "bold 1", "print VectorPlot",
      "font 8", "bold 0",
      "clear",
      // (0, 0): centre (80, 62.5), 37.5 long; then its wall
      "width 1", "color 0 255 255", "line 80 62.5 117.5 62.5",
      "width 2", "color 0 0 255", "line 155 25 155 100",
      // (1, 0): cut to 100, would end at x = 330, beyond the right limit
      "width 2",
      // (2, 0): centre beyond the right limit
      "width 1",
      // (0, 1): no velocity, a point at the centre; then its wall
      "width 1", "color 0 255 255", "line 80 137.5 80 137.5",
      "width 2", "color 0 0 255", "line 5 175 155 175",
      // (1, 1): cut to (60, 80), drawn wide
      "width 2", "color 0 255 255", "line 230 137.5 290 217.5",
      // (2, 1)
      "width 1",
      "show",
  };
  // clang-format on
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(f.m.MinScale, 1);
  EXPECT_EQ(f.m.MaxScale, 100);
  EXPECT_EQ(f.OutFile(), "\r\n 0 \t 0 \t 0 \r\n 0 \t 0 \t 0 ");
}

TEST(RenderSlice, VectorPlotRaisesScalesOfZeroOrLessToOne) {
  DrawingFixture f;
  f.m.DispQuantity = 11;
  f.m.MinScale = -3;
  f.m.MaxScale = 0;
  f.m.Vel(2, 1) = 0.001f;  // 0.3 pixels, within the longest line of 1 pixel
  const Calls calls = f.Draw();
  EXPECT_EQ(f.m.MinScale, 1);
  EXPECT_EQ(f.m.MaxScale, 1);
  EXPECT_LT(Find(calls, "line 80 62.5 80 62.8"), calls.size());
}

TEST(RenderSlice, DoesNothingWhileTheDefaultDensityIsNotPositive) {
  for (float density : {0.0f, -1.0f}) {
    DrawingFixture f;
    f.m.RH[0] = density;
    f.m.DimZoom[1] = 0;
    EXPECT_TRUE(f.Draw().empty());
    EXPECT_FALSE(f.OutFileExists());
    EXPECT_EQ(f.m.DimZoom[1], 0);
    EXPECT_TRUE(f.port.messages.empty());
  }
}

struct SelectionCase {
  const char* what;
  void (*spoil)(Model&);
  const char* message;
};

TEST(RenderSlice, InconsistentSelectionDrawsNothingAndSaysWhy) {
  const SelectionCase cases[] = {
      {"columns dimension shown as a slice", [](Model& m) { m.DimSlice[1] = 0; },
       "Nothing drawn: no dimension is chosen as Columns"},
      {"dimension 1 turned into rows, 2 into a slice",
       [](Model& m) {
         m.DimSlice[1] = -1;
         m.DimSlice[2] = 0;
       },
       "Nothing drawn: no dimension is chosen as Columns"},
      {"rows dimension beyond the structure", [](Model& m) { m.ColRowDim[1] = 4; },
       "Nothing drawn: no dimension is chosen as Rows"},
      {"two columns dimensions", [](Model& m) { m.DimSlice[3] = -2; },
       "Nothing drawn: more than one dimension is chosen as Columns"},
      {"two rows dimensions", [](Model& m) { m.DimSlice[3] = -1; },
       "Nothing drawn: more than one dimension is chosen as Rows"},
      {"slice beyond the last", [](Model& m) { m.DimSlice[3] = 2; },
       "Nothing drawn: Slice 2 lies outside dimension 3, which has the slices 0 to 1"},
      {"slice below the role list", [](Model& m) { m.DimSlice[3] = -3; },
       "Nothing drawn: Slice -3 lies outside dimension 3, which has the slices 0 to 1"},
      {"quantity beyond the list", [](Model& m) { m.DispQuantity = 12; },
       "Nothing drawn: there is no quantity number 12"},
      {"quantity 0", [](Model& m) { m.DispQuantity = 0; },
       "Nothing drawn: there is no quantity number 0"},
      {"no strides", [](Model& m) { std::fill(m.Stride.begin(), m.Stride.end(), 0); },
       "Nothing drawn: the cell structure has not been set up"},
  };
  for (const SelectionCase& c : cases) {
    DrawingFixture f;
    c.spoil(f.m);
    EXPECT_TRUE(f.Draw().empty()) << c.what;
    EXPECT_EQ(f.port.messages, Calls({c.message})) << c.what;
    EXPECT_FALSE(f.OutFileExists()) << c.what;
  }
}

TEST(RenderSlice, SliceWithoutExtentDrawsNothing) {
  for (int columns : {1, 3}) {
    TempDir dir;
    RecordingSurface surface{425, 260};
    RecordingPort port;
    port.picture = &surface;
    // One cell along the columns, or one along the rows.
    Model m = testing::MakeSetUpModel({columns, columns == 1 ? 2 : 1});
    m.DirPath = dir.Path();
    RenderSlice(m, port);
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_EQ(port.messages,
              Calls({columns == 1 ? "Nothing drawn: the slice has no extent along dimension 1"
                                  : "Nothing drawn: the slice has no extent along dimension 2"}));
  }
}

TEST(RenderSlice, SelectionProblemIsShownOnceUntilADrawingSucceeds) {
  DrawingFixture f;
  f.m.DimSlice[3] = 5;
  f.Draw();
  f.Draw();
  EXPECT_EQ(f.port.messages.size(), 1u);
  f.m.DimSlice[3] = -2;  // another problem is shown at once
  f.Draw();
  EXPECT_EQ(f.port.messages.size(), 2u);
  f.m.DimSlice[3] = 0;
  EXPECT_FALSE(f.Draw().empty());
  f.m.DimSlice[3] = -2;
  f.Draw();
  EXPECT_EQ(f.port.messages.size(), 3u);
  EXPECT_EQ(f.port.messages[2], "Nothing drawn: more than one dimension is chosen as Columns");
}

TEST(RenderSlice, UnwritableTextFileIsReportedOncePerRunAndTheDrawingGoesOn) {
  DrawingFixture f;
  f.m.DirPath = f.dir.File("missing");
  const std::string path = JoinPath(f.m.DirPath, "duct_out");
  const Calls told = {"An error occured opening the file\r\n" + path +
                      ": No such file or directory"};
  {
    const PeriodicWrites periodic(f.m);  // the refreshes of a run
    const Calls calls = f.Draw();
    f.Draw();
    EXPECT_LT(Find(calls, "rect 6 26 154 99"), calls.size());
    EXPECT_EQ(calls.back(), "show");
    EXPECT_EQ(f.port.messages, told);
  }
  EXPECT_TRUE(f.m.Notices.outFileFailed);
  EXPECT_EQ(f.m.Notices.failedFiles, Calls{path});
  // A redraw by a command is told at every failure.
  f.Draw();
  EXPECT_EQ(f.port.messages, Calls({told[0], told[0]}));
}

// A display table that the user may not write is refused, as opening it for writing would be;
// the drawing goes on.
TEST(RenderSlice, AWriteProtectedTextFileIsRefusedAndKept) {
  DrawingFixture f;
  f.dir.Write("duct_out", "an earlier table");
  testing::WriteProtect(f.dir.File("duct_out"));
  const Calls told = {"An error occured opening the file\r\n" + f.dir.File("duct_out") +
                      ": Permission denied"};
  EXPECT_TRUE(testing::AsOrdinaryUser(f.dir.Path(), [&] {
    return !f.Draw().empty() && f.port.messages == told && f.m.Notices.outFileFailed;
  }));
  EXPECT_EQ(f.OutFile(), "an earlier table");
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), Calls{});
}

TEST(RenderSlice, AFullDiskKeepsThePreviousTextFile) {
  DrawingFixture f;
  f.Draw();
  const std::string good = f.OutFile();
  f.m.TT[1] = 400;
  testing::WithFileSizeLimit(10, [&] { f.Draw(); });  // refuses the new table part-way
  EXPECT_EQ(f.OutFile(), good);
  EXPECT_EQ(f.port.messages, Calls({"The file " + f.dir.File("duct_out") +
                                    " could not be written: File too large. The previous file "
                                    "is unchanged."}));
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), Calls{});
}

TEST(RenderSlice, WithoutAPictureOnlyTheFileIsWritten) {
  DrawingFixture f;
  f.port.picture = nullptr;
  RenderSlice(f.m, f.port);
  EXPECT_EQ(f.OutFile(), "\r\n 700.1 \t 20.35 \t-.15 \r\n 1200.1 \t 800.1 \t-273.15 ");
  EXPECT_TRUE(f.port.messages.empty());
}

// The display settings and file names of m with none of its cells but the default one: what the
// drawing step may rely on when the cells are held elsewhere.
Model DisplaySettingsOf(const Model& m) {
  Model settings;
  settings.nDim = m.nDim;
  settings.DirPath = m.DirPath;
  settings.OutName = m.OutName;
  settings.GraphTitle = m.GraphTitle;
  settings.DispQuantity = m.DispQuantity;
  settings.DispComponent = m.DispComponent;
  settings.MinScale = m.MinScale;
  settings.MaxScale = m.MaxScale;
  settings.ColRowDim = m.ColRowDim;
  settings.DimZoom = m.DimZoom;
  settings.DimOffset = m.DimOffset;
  settings.DimSlice = m.DimSlice;
  settings.RH.assign(1, m.RH[0]);
  return settings;
}

struct SplitCase {
  const char* what;
  void (*choose)(Model&);
  std::vector<int32_t> numbers;  // the slice's cells in drawing order
};

TEST(DrawSlice, CellsCollectedFromTheModelDrawWhatRenderSliceDraws) {
  const SplitCase cases[] = {
      {"temperature", [](Model&) {}, {1, 2, 3, 4, 5, 6}},
      {"grid coordinate, its component clamped while collecting",
       [](Model& m) {
         m.DispQuantity = 10;
         m.DispComponent = 4;
       },
       {1, 2, 3, 4, 5, 6}},
      {"vector plot",
       [](Model& m) {
         m.DispQuantity = 11;
         m.MinScale = 0;
         m.MaxScale = 100;
       },
       {1, 2, 3, 4, 5, 6}},
      {"rows along the slowest dimension",
       [](Model& m) {
         m.ColRowDim = {1, 3};
         m.DimSlice[2] = 1;
         m.DimSlice[3] = -1;
       },
       {4, 5, 6, 10, 11, 12}},
      {"columns along the slowest dimension, zoomed and shifted",
       [](Model& m) {
         m.ColRowDim = {3, 2};
         m.DimSlice[1] = 2;
         m.DimSlice[3] = -2;
         m.DimZoom[3] = 0;
         m.DimOffset[3] = -0.0625f;
       },
       {3, 9, 6, 12}},
  };
  for (const SplitCase& c : cases) {
    DrawingFixture f;
    for (int32_t n = 1; n <= f.m.nCells; ++n) {
      f.m.Vel(1, n) = 0.05f * static_cast<float>(n);
      f.m.Vel(2, n) = -0.03f * static_cast<float>(n);
      f.m.Vel(3, n) = 0.02f * static_cast<float>(n);
    }
    f.m.WV(3, 3) = 1;
    f.m.WV(3, 5) = 1;
    c.choose(f.m);

    // The split steps, with every cell read from a model that the drawing never sees.
    Model whole = f.m;
    Model settings = DisplaySettingsOf(whole);
    const GridShape shape = ShapeOf(whole);
    ASSERT_TRUE(SliceIsSelected(settings, f.port, SliceSelectionProblem(settings, shape)))
        << c.what;
    const std::optional<SliceFrame> frame =
        FrameSlice(settings, f.port, whole.Pos(settings.ColRowDim[0], whole.nCells),
                   whole.Pos(settings.ColRowDim[1], whole.nCells));
    ASSERT_TRUE(frame.has_value()) << c.what;
    const std::vector<int32_t> numbers = SliceCellNumbers(settings, shape);
    EXPECT_EQ(numbers, c.numbers) << c.what;
    std::vector<SliceCell> cells;
    for (int32_t n : numbers) cells.push_back(CollectSliceCell(whole, n));
    f.surface.calls.clear();
    DrawSlice(settings, f.port, shape, cells, *frame);
    const Calls split = f.surface.calls;
    const std::string splitTable = f.OutFile();

    const Calls calls = f.Draw();
    EXPECT_FALSE(calls.empty()) << c.what;
    EXPECT_EQ(split, calls) << c.what;
    EXPECT_EQ(splitTable, f.OutFile()) << c.what;
    EXPECT_TRUE(f.port.messages.empty()) << c.what;
  }
}

TEST(ColourMap, ValuesRunFromBlackThroughRedAndYellowToWhite) {
  struct Case {
    float v, lo, hi;
    Rgb colour;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {-1, 0, 3, {0, 0, 0}},
      {0, 0, 3, {0, 0, 0}},
      {0.5f, 0, 3, {127, 0, 0}},       // R = 1.5 / 3 * 255 = 127.5
      {1.5f, 0, 3, {255, 127, 0}},     // G = (4.5 - 3) / 3 * 255 = 127.5
      {2.75f, 0, 3, {255, 255, 191}},  // B = (8.25 - 6) / 3 * 255 = 191.25
      {3, 0, 3, {255, 255, 255}},
      {10, 0, 3, {255, 255, 255}},
      {nan, 0, 3, {0, 0, 0}},
      {2.5f, 2, 2, {255, 255, 255}},  // equal ends: above is white
      {2, 2, 2, {0, 0, 0}},           // 0 / 0
      {1, 2, 2, {0, 0, 0}},
      {0, 3, 0, {255, 255, 255}},  // ends in the wrong order invert the map
      {3, 3, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueColor(c.v, c.lo, c.hi), c.colour) << c.v << " on " << c.lo << ".." << c.hi;
  }
}

TEST(Halo, IsBlackOrWhiteWhicheverContrastsMore) {
  const Rgb black{0, 0, 0};
  const Rgb white{255, 255, 255};
  const Rgb grey{211, 211, 211};
  EXPECT_NEAR(ContrastRatio(black, white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(white, black), 21.0, 1e-9);
  // The yellow legend label and the cyan vector on the light grey picture, by hand from the
  // sRGB channels: 1.01 and 1.19.
  EXPECT_NEAR(ContrastRatio({255, 204, 0}, grey), 1.01, 0.005);
  EXPECT_NEAR(ContrastRatio({0, 255, 255}, grey), 1.19, 0.005);
  EXPECT_EQ(HaloColor({0, 255, 255}), black);
  EXPECT_EQ(HaloColor({76, 0, 0}), white);
  EXPECT_EQ(HaloColor({255, 51, 0}), black);  // 5.5:1 on black, 3.8:1 on white
  for (int i = 0; i <= 10; ++i) {
    const Rgb c = LegendColor(static_cast<float>(i) / 10);
    EXPECT_GE(ContrastRatio(c, HaloColor(c)), 4.5) << i;
  }
}

}  // namespace
}  // namespace dravik

namespace dravik {
namespace {

// Whatever the display selection holds (any quantity, component, role, slice, zoom, offset or
// scale, and values that are infinite or not a number), drawing never reads outside the model
// or divides by zero into a crash: it draws or it says why not.
TEST(RenderSlice, SurvivesAnySelection) {
  std::mt19937 random(2026);
  const float odd[] = {0.0f,
                       -1.0f,
                       1e-30f,
                       1e30f,
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(),
                       0.5f,
                       3.0f};
  const auto pick = [&](auto lo, auto hi) {
    return lo + static_cast<decltype(lo)>(random() % static_cast<unsigned>(hi - lo + 1));
  };
  const auto oddValue = [&] { return odd[random() % std::size(odd)]; };
  for (int round = 0; round < 300; ++round) {
    TempDir dir;
    RecordingSurface surface{static_cast<float>(pick(0, 500)), static_cast<float>(pick(0, 400))};
    RecordingPort port;
    port.picture = &surface;
    Model m = testing::MakeSetUpModel({pick(1, 4), pick(1, 3), pick(1, 2)}, pick(0, 2));
    m.DirPath = dir.Path();
    m.DispQuantity = static_cast<int16_t>(pick(-1, 13));
    m.DispComponent = static_cast<int16_t>(pick(-2, 5));
    m.ColRowDim = {static_cast<int16_t>(pick(-1, 4)), static_cast<int16_t>(pick(-1, 4))};
    for (int k = 1; k <= m.nDim; ++k) {
      m.DimSlice[k] = static_cast<int16_t>(pick(-3, 3));
      m.DimZoom[k] = oddValue();
      m.DimOffset[k] = oddValue();
    }
    // Every other round marks the columns and the rows where ColRowDim names them and mostly
    // picks a slice inside the third dimension, so that the odd values also reach the drawing.
    if (round % 2 == 1) {
      const int16_t cols = static_cast<int16_t>(pick(1, 3));
      const int16_t rows = static_cast<int16_t>(cols % 3 + 1);
      m.ColRowDim = {cols, rows};
      m.DimSlice[cols] = -2;
      m.DimSlice[rows] = -1;
      const int other = 6 - cols - rows;
      m.DimSlice[other] = static_cast<int16_t>(pick(0, m.DimSize[other]));
    }
    m.MinScale = oddValue();
    m.MaxScale = oddValue();
    for (int32_t c = 1; c <= m.nCells; ++c) {
      m.TT[c] = oddValue();
      m.Vel(1, c) = oddValue();
      m.RH[c] = oddValue();
      m.WV(1, c) = static_cast<int16_t>(pick(-2, 2));
    }
    // A call draws and says nothing, or draws nothing, writes no display file and says why in
    // one message; the second call gives the same verdict, its refusal not told again.
    bool drewFirst = false;
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", call " << call);
      const std::size_t drawnBefore = surface.calls.size();
      const std::size_t toldBefore = port.messages.size();
      RenderSlice(m, port);
      const bool drew = surface.calls.size() > drawnBefore;
      const std::size_t told = port.messages.size() - toldBefore;
      const bool wroteFile = std::filesystem::exists(dir.File(m.OutName));
      if (call == 0) drewFirst = drew;
      EXPECT_EQ(drew, drewFirst);
      if (drew) {
        EXPECT_EQ(told, 0u) << port.messages.back();
        EXPECT_TRUE(wroteFile);
        continue;
      }
      EXPECT_FALSE(wroteFile);
      ASSERT_EQ(told, call == 0 ? 1u : 0u);
      if (told == 1) {
        EXPECT_EQ(port.messages.back().rfind("Nothing drawn: ", 0), 0u) << port.messages.back();
      }
    }
  }
}

}  // namespace
}  // namespace dravik
