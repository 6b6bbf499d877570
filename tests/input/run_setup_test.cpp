#include "input/run_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "input/geometry_reader.h"
#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace dravik {
namespace {

using testing::CurrentDir;
using testing::RecordingPort;
using testing::TempDir;

constexpr std::string_view kNotStarted =
    " No run was started; correct the geometry file and import it again.";

// A model imported from lines of text (CR LF added) as "m.gmt" in a fresh directory, which is
// also the current directory, so the stop request file lands there.
struct Fixture {
  TempDir dir;
  CurrentDir cwd{dir.Path()};
  RecordingPort port;
  Model m;

  void Import(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
      text += line;
      text += "\r\n";
    }
    dir.Write("m.gmt", text);
    m.BatchMode = 1;
    ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), "m.gmt"));
  }
  // A header line, then one layer of two rows of three cells: 1 2 3 / 4 5 6.
  void ImportThreeByTwo(std::string_view header, std::string_view row1 = "\t\t",
                        std::string_view row2 = "\t\t") {
    Import({header, "L\t\t", row1, row2, "L\t\t"});
    ASSERT_EQ(m.nCells, 6) << "a header line of three fields";
  }
  // A header line of 100 fields, `header` in the first, then two layers of 60 rows of 100 cells
  // (12000 cells, enough to be set up on several threads); `texts` gives cell number -> cell text.
  void ImportLarge(std::string_view header, const std::map<int32_t, std::string>& texts) {
    std::string content = std::string(header) + std::string(99, '\t') + "\r\nL\r\n";
    for (int32_t c = 1; c <= kLargeCells; ++c) {
      if (const auto text = texts.find(c); text != texts.end()) content += text->second;
      content += c % 100 == 0 ? "\r\n" : "\t";
      if (c % 6000 == 0) content += "L\r\n";
    }
    dir.Write("m.gmt", content);
    m.BatchMode = 1;
    ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), "m.gmt"));
    ASSERT_EQ(m.nCells, kLargeCells);
  }
  static constexpr int32_t kLargeCells = 12000;
  bool SetUp() {
    port.messages.clear();
    return RunSetup(m, port);
  }
  std::string GeometryPath() const { return dir.File("m.gmt"); }
};

// Every value a set-up may write, as raw bytes, so that "unchanged" can be checked whole.
std::string StateBytes(const Model& m) {
  std::string out;
  const auto raw = [&out](const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
  };
  const auto vec = [&raw](const auto& v) { raw(v.data(), v.size() * sizeof(v[0])); };
  const auto table = [&](const auto& t) {
    for (int k = t.Lo(); k <= t.Hi(); ++k) {
      raw(t.Row(k), (static_cast<std::size_t>(m.nCells) + 1) * sizeof(*t.Row(k)));
    }
  };
  const auto staged = [&](const auto& t) {
    for (int k = t.Lo(); k <= t.Hi(); ++k) {
      for (int s = 0; s < kSlots; ++s) {
        raw(t.Slot(k, s), (static_cast<std::size_t>(m.nCells) + 1) * sizeof(float));
      }
    }
  };
  for (const auto* v :
       {&m.TT, &m.PP, &m.RH, &m.CP, &m.LA, &m.ET, &m.RR, &m.HH, &m.Vol, &m.CellMass}) {
    vec(*v);
  }
  for (const auto* v : {&m.Grav, &m.DimZoom, &m.DimOffset}) vec(*v);
  for (const auto* v : {&m.WT, &m.WP, &m.WC}) vec(*v);
  vec(m.DimSlice);
  vec(m.Stride);
  for (const auto* t :
       {&m.CC, &m.VV, &m.DD, &m.Pos, &m.Vel, &m.InvDx, &m.FaceA, &m.CondK, &m.ViscK}) {
    table(*t);
  }
  table(m.WV);
  staged(m.Mom);
  staged(m.SpMass);
  raw(m.Heat.Slot(0), m.Heat.Bytes());
  vec(m.GP);
  for (const auto* v : {&m.DT, &m.Rgas, &m.RhoMin, &m.MaxScale, &m.MinScale}) raw(v, sizeof(*v));
  for (const auto* v : {&m.DispEvery, &m.SaveEvery, &m.PicEvery, &m.LogEvery, &m.RampSteps,
                        &m.MaxIter, &m.IterCount}) {
    raw(v, sizeof(*v));
  }
  for (const auto* v : {&m.DispQuantity, &m.DispComponent}) raw(v, sizeof(*v));
  vec(m.ColRowDim);
  return out;
}

// The example structure of three fields, two rows and two layers, with a header line.
TEST(RunSetup, SetsUpTheExampleStructure) {
  Fixture f;
  f.Import({"NS1:DT0.005:NT200\tTT293\t", "L\t\t", "\tTT350:WT-1\t", "\t\t", "L\t\t", "\t\t",
            "\t\t", "L\t\t"});
  ASSERT_TRUE(f.SetUp());
  const Model& m = f.m;
  EXPECT_TRUE(f.port.messages.empty());
  EXPECT_EQ(m.RunState, kSetUp);
  EXPECT_EQ(m.Stride, (std::vector<int32_t>{0, 1, 3, 6, 12}));
  EXPECT_EQ(m.DT, 0.005f);
  EXPECT_EQ(m.MaxIter, 200);
  EXPECT_EQ(m.TT[0], 293.0f);
  for (int32_t c = 1; c <= 12; ++c) {
    EXPECT_EQ(m.TT[static_cast<std::size_t>(c)], c == 2 ? 350.0f : 293.0f) << c;
    EXPECT_EQ(m.WT[static_cast<std::size_t>(c)], c == 2 ? -1 : 0) << c;
    EXPECT_EQ(m.CC(0, c), 1.0f) << c;
  }
  EXPECT_EQ(f.dir.Read("checkstop"), " 0 \r\n");
}

TEST(RunSetup, FindsTheTextOfEveryCellAcrossLayersAndGroups) {
  // Two groups of two layers of two rows of two cells; each cell's text gives its own number.
  Fixture f;
  f.Import({"L\t", "TT1\tTT2", "TT3\tTT4", "L", "TT5\tTT6", "TT7\tTT8", "L4", "TT9\tTT10",
            "TT11\tTT12", "L", "TT13\tTT14", "TT15\tTT16", "L4"});
  ASSERT_EQ(f.m.nDim, 4);
  ASSERT_TRUE(f.SetUp());
  for (int32_t c = 1; c <= 16; ++c) {
    EXPECT_EQ(f.m.TT[static_cast<std::size_t>(c)], static_cast<float>(c)) << c;
  }
  EXPECT_EQ(f.m.Stride, (std::vector<int32_t>{0, 1, 2, 4, 8, 16}));
}

TEST(RunSetup, IterationLimitIsIterCountPlusNt) {
  struct Case {
    const char* header;
    int32_t maxIter;
  };
  const Case cases[] = {{"\t\t", 0}, {"NT200\t\t", 200}, {"NT-5\t\t", -5}};
  for (const Case& c : cases) {
    Fixture f;
    f.ImportThreeByTwo(c.header);
    ASSERT_TRUE(f.SetUp()) << c.header;
    EXPECT_EQ(f.m.MaxIter, c.maxIter) << c.header;
    EXPECT_EQ(f.m.IterCount, 0) << c.header;
  }

  Fixture f;
  f.ImportThreeByTwo("NT200\t\t");
  ASSERT_TRUE(f.SetUp());
  f.m.IterCount = 200;  // the run has done its iterations; "Cont" follows
  f.m.RunState = kContinue;
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.MaxIter, 400);
  EXPECT_EQ(f.m.IterCount, 200);
  EXPECT_EQ(f.m.RunState, kSetUp);
  ASSERT_TRUE(f.SetUp());  // "Recalc" starts again from 0
  EXPECT_EQ(f.m.MaxIter, 200);
  EXPECT_EQ(f.m.IterCount, 0);
}

TEST(RunSetup, ReadsTheRunParametersOfTheHeader) {
  Fixture f;
  f.ImportThreeByTwo("DT0.5:UT5:ST6\tFT7:LT0:TR8:CY3:DT0.25\tdt0,125:gg2;-9.81:GG0;5:GG3;7");
  f.m.GP[1000] = 4.0f;  // GP keeps what earlier models gave it
  ASSERT_TRUE(f.SetUp());
  const Model& m = f.m;
  EXPECT_EQ(m.DT, 0.125f);  // the value read last wins
  EXPECT_EQ(m.DispEvery, 5);
  EXPECT_EQ(m.SaveEvery, 6);
  EXPECT_EQ(m.PicEvery, 7);
  EXPECT_EQ(m.LogEvery, 0);
  EXPECT_EQ(m.RampSteps, 8);
  EXPECT_EQ(m.RhoMin, 0.01f);
  EXPECT_EQ(m.Grav, (std::vector<float>{0.0f, 0.0f, -9.81f}));  // GG0 and GG3 have no target
  EXPECT_EQ(m.GP[1000], 4.0f);

  Fixture g;
  g.ImportThreeByTwo("GP12;3.5:GP1001;1:GP0;2\t\t");
  ASSERT_TRUE(g.SetUp());
  EXPECT_EQ(g.m.GP[12], 3.5f);
  EXPECT_EQ(g.m.GP[0], 0.0f);
  EXPECT_EQ(g.m.DT, 0.01f);  // built-in defaults where the header says nothing
  EXPECT_EQ(g.m.DispEvery, 25);
  EXPECT_EQ(g.m.SaveEvery, 10000);
  EXPECT_EQ(g.m.PicEvery, 10000000);
  EXPECT_EQ(g.m.RampSteps, 1);
}

// The header overrides (the runner's --set and --until) come after the header's last field, and
// a refusal of one names the command line; the header's own refusals stay as they were.
TEST(RunSetup, ReadsTheHeaderOverridesLast) {
  Fixture f;
  f.ImportThreeByTwo("DT0.5:UT5:NT9\tGG2;-9.81:GP12;1\t");
  f.m.HeaderOverrides = {"DT2.5E-1", "UT7:NT3", "GG2;4", "GP12;2", "UT8"};
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.DT, 0.25f);
  EXPECT_EQ(f.m.DispEvery, 8);  // the last override wins
  EXPECT_EQ(f.m.MaxIter, 3);
  EXPECT_EQ(f.m.Grav, (std::vector<float>{0.0f, 0.0f, 4.0f}));
  EXPECT_EQ(f.m.GP[12], 2.0f);

  struct Case {
    const char* header;
    std::vector<std::string> overrides;
    std::string message;
  };
  const std::string commandLine = " No run was started; correct the command line.";
  const Case cases[] = {
      {"DT0.5\t\t",
       {"DT0"},
       "On the command line, the time step \"DT\" is 0; it must be a finite number above 0." +
           commandLine},
      {"\t\t",
       {"UT1E12"},
       "The definition \"UT1E12\" of the command line: the value 1000000000000 of \"UT\" does "
       "not fit its whole-number range -2147483648 to 2147483647." +
           commandLine},
      // A good time step on the command line makes up for a bad one in the header, and the
      // header's refusal is its own when the command line has none.
      {"DT0\t\t",
       {"NT2"},
       "Line 1, field 1 of the geometry file PATH: the time step \"DT\" is 0; it must be a finite "
       "number above 0." +
           std::string(kNotStarted)},
      {"DT0\t\t", {"DT1E-3"}, ""},
  };
  for (const Case& c : cases) {
    Fixture g;
    g.ImportThreeByTwo(c.header);
    g.m.HeaderOverrides = c.overrides;
    std::string expected = c.message;
    if (const std::size_t at = expected.find("PATH"); at != std::string::npos) {
      expected.replace(at, 4, g.GeometryPath());
    }
    EXPECT_EQ(g.SetUp(), expected.empty()) << c.header;
    EXPECT_EQ(g.port.messages.empty() ? "" : g.port.messages.back(), expected) << c.header;
  }
}

TEST(RunSetup, HeaderDefaultsReachEveryCellExceptTheUncopiedCodes) {
  Fixture f;
  f.ImportThreeByTwo("WT-1:WP-1:WC-1:VV1;2:WV0;1\tRR3\t");
  ASSERT_TRUE(f.SetUp());
  const Model& m = f.m;
  EXPECT_EQ(m.WP[0], -1);
  EXPECT_EQ(m.WV(0, 0), 1);
  for (int32_t c = 1; c <= 6; ++c) {
    const auto i = static_cast<std::size_t>(c);
    EXPECT_EQ(m.WT[i], -1) << c;
    EXPECT_EQ(m.WP[i], 0) << c;
    EXPECT_EQ(m.WC[i], 0) << c;
    EXPECT_EQ(m.VV(1, c), 0.0f) << c;
    EXPECT_EQ(m.WV(0, c), 0) << c;
    EXPECT_EQ(m.RR[i], 0x1.3a92a2p-12f) << c;  // 3 x 0.0001 m3
  }
  // Only the upper faces of the last cells along each dimension are walls.
  const int16_t along1[] = {0, 0, 1, 0, 0, 1};
  const int16_t along2[] = {0, 0, 0, 1, 1, 1};
  for (int32_t c = 1; c <= 6; ++c) {
    EXPECT_EQ(m.WV(1, c), along1[c - 1]) << c;
    EXPECT_EQ(m.WV(2, c), along2[c - 1]) << c;
  }
}

TEST(RunSetup, LastCellKeepsTheFaceFlagOfItsOwnText) {
  Fixture f;
  f.ImportThreeByTwo("\t\t", "\t\tWV1;-1:VV1;0.5", "\t\tWV0;0");
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.WV(1, 3), -1);
  EXPECT_EQ(f.m.Vel(1, 3), 0.5f);
  EXPECT_EQ(f.m.WV(1, 6), 1);  // WV0;0 is no flag at all
  EXPECT_EQ(f.m.WV(2, 6), 1);
}

TEST(RunSetup, CellSizes) {
  struct Case {
    const char* header;
    const char* row1;
    const char* row2;
    std::vector<float> along1;  // DD(1, c) for c = 1..6
    std::vector<float> along2;
  };
  const float d = 0.01f;
  const Case cases[] = {
      {"DD0;0.05\t\t",
       "\t\t",
       "\t\t",
       {.05f, .05f, .05f, .05f, .05f, .05f},
       {.05f, .05f, .05f, .05f, .05f, .05f}},
      {"DD-2;0.05\tDD9;1\tDD1;-1",
       "\t\t",
       "\t\t",
       {d, d, d, d, d, d},
       {.05f, .05f, .05f, .05f, .05f, .05f}},
      // DD-1 in cell 2: the rest of its column (cell 5), not the earlier cells.
      {"\t\t", "\tDD-1;0.02\t", "\t\t", {d, .02f, d, d, .02f, d}, {d, d, d, d, d, d}},
      // DD-2 in cell 5: cell 5 and the rest of its row; the own DD2 of cell 6 comes later.
      {"\t\t", "\t\t", "\tDD-2;0.03\tDD2;0.04", {d, d, d, d, d, d}, {d, d, d, d, .03f, .04f}},
      // DD0 in cell 1 sets both of its sizes; a later DD1 in the same text wins for dimension 1.
      {"\t\t", "DD0;0.07:DD1;0.08\t\t", "\t\t", {.08f, d, d, d, d, d}, {.07f, d, d, d, d, d}},
      // A slice size reaches later cells even when the giving cell overrides its own.
      {"\t\t", "DD-1;0.02:DD1;0.03\t\t", "\t\t", {.03f, d, d, .02f, d, d}, {d, d, d, d, d, d}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ImportThreeByTwo(c.header, c.row1, c.row2);
    ASSERT_TRUE(f.SetUp()) << c.header << c.row1 << c.row2;
    for (int32_t cell = 1; cell <= 6; ++cell) {
      const auto i = static_cast<std::size_t>(cell - 1);
      EXPECT_EQ(f.m.DD(1, cell), c.along1[i]) << c.header << c.row1 << c.row2 << " cell " << cell;
      EXPECT_EQ(f.m.DD(2, cell), c.along2[i]) << c.header << c.row1 << c.row2 << " cell " << cell;
    }
  }
}

TEST(RunSetup, VolumeFactors) {
  // HH2 in cell 5 reaches its whole row (4 and 6 as well) but not the own HH0 that cell 6 gives
  // later; HH0 of cell 4 came earlier and is overwritten. HH0 and HH-1 reach their own cell only.
  Fixture f;
  f.ImportThreeByTwo("\t\t", "HH0;0.25\t\tHH-1;0.75", "HH0;0.3\tHH2;0.5\tHH0;0.125");
  ASSERT_TRUE(f.SetUp());
  const float expected[] = {0.25f, 1.0f, 0.75f, 0.5f, 0.5f, 0.125f};
  for (int32_t c = 1; c <= 6; ++c) {
    EXPECT_EQ(f.m.HH[static_cast<std::size_t>(c)], expected[c - 1]) << c;
  }
  EXPECT_EQ(f.m.Vol[5], 0x1.a36e2ep-15f);  // 0.5 x 0.0001

  // HH1 in cell 5 gives column 1 (cells 2 and 5) its value; a later HH2 of cell 6 then wins
  // for the whole second row, cell 5 included.
  Fixture g;
  g.ImportThreeByTwo("\t\t", "\t\t", "\tHH1;0.5\tHH2;0.25");
  ASSERT_TRUE(g.SetUp());
  const float second[] = {1.0f, 0.5f, 1.0f, 0.25f, 0.25f, 0.25f};
  for (int32_t c = 1; c <= 6; ++c) {
    EXPECT_EQ(g.m.HH[static_cast<std::size_t>(c)], second[c - 1]) << c;
  }
}

TEST(RunSetup, DefaultCellOnly) {
  Fixture f;
  f.ImportThreeByTwo("\t\t");
  ASSERT_TRUE(f.SetUp());
  const Model& m = f.m;
  EXPECT_EQ(m.Rgas, 0x1.53c30ap+8f);     // 101300 / 298.15 = 339.76187
  const float volume = 0x1.a36e2ep-14f;  // 0.01 x 0.01
  for (int32_t c = 1; c <= 6; ++c) {
    const auto i = static_cast<std::size_t>(c);
    EXPECT_EQ(m.RH[i], 1.0f) << c;
    EXPECT_EQ(m.Vol[i], volume) << c;
    EXPECT_EQ(m.CellMass[i], volume) << c;
    EXPECT_EQ(m.Heat(c, 0), 0x1.dd0a3cp+4f) << c;  // 298.15 x 0.0001 x 1000 = 29.815
    EXPECT_EQ(m.Heat(c, 5), m.Heat(c, 0)) << c;
    EXPECT_EQ(m.SpMass(c, 0, 0), volume) << c;
    for (int s = 1; s <= 4; ++s) {
      EXPECT_EQ(m.Heat(c, s), 0.0f);
      EXPECT_EQ(m.SpMass(c, 0, s), 0.0f);
    }
    EXPECT_EQ(m.CP[i], 1000.0f);
    EXPECT_EQ(m.LA[i], 0.02f);
    EXPECT_EQ(m.ET[i], 0.00001f);
    EXPECT_EQ(m.PP[i], 101300.0f);
    EXPECT_EQ(m.CondK(1, c), 0.02f) << c;  // 0.02 x 0.0001 / 0.0001
  }
  // Display settings of a fresh set-up.
  EXPECT_EQ(m.MaxScale, 1000.0f);
  EXPECT_EQ(m.MinScale, 600.0f);
  EXPECT_EQ(m.DispQuantity, 1);
  EXPECT_EQ(m.DimSlice, (std::vector<int16_t>{0, -2, -1}));
  EXPECT_EQ(m.DimZoom, (std::vector<float>{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(m.ColRowDim, (std::array<int16_t, 2>{1, 2}));
}

TEST(RunSetup, SpeciesZeroFromTheOthers) {
  Fixture f;
  f.ImportThreeByTwo("NS2\t\t", "CC1;0.3:CC2;0.5\tCC1;0.7CC2;0.5\t");
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.CC(0, 1), 0x1.999998p-3f);  // 1 - 0.8 = 0.19999999
  EXPECT_EQ(f.m.CC(0, 2), -0x1.999998p-3f);
  EXPECT_EQ(f.m.CC(0, 3), 1.0f);
  EXPECT_EQ(f.m.CC(0, 0), 1.0f);
}

TEST(RunSetup, RampedFaceStartsAtOneStepOfTheRamp) {
  Fixture f;
  f.ImportThreeByTwo("TR10\t\t", "WV1;-2:VV1;3\t\t");
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.Vel(1, 1), 0.3f);                // 3 / 10 at the default density
  EXPECT_EQ(f.m.Mom(1, 1, 0), 0x1.f75106p-16f);  // 0.3 x 0.0001
  EXPECT_EQ(f.m.Mom(1, 1, 5), f.m.Mom(1, 1, 0));
}

TEST(RunSetup, WallFlagsTwo) {
  // WV2;2 in cell 5 also closes cell 2 below it; WV0;2 in cell 3 closes all of its faces and
  // cell 2's face toward it.
  Fixture f;
  f.ImportThreeByTwo("\t\t", "\t\tWV0;2", "\tWV2;2\t");
  ASSERT_TRUE(f.SetUp());
  const int16_t along1[] = {0, 1, 1, 0, 0, 1};
  const int16_t along2[] = {0, 1, 1, 1, 1, 1};
  for (int32_t c = 1; c <= 6; ++c) {
    EXPECT_EQ(f.m.WV(1, c), along1[c - 1]) << c;
    EXPECT_EQ(f.m.WV(2, c), along2[c - 1]) << c;
  }
}

TEST(RunSetup, ContinuationKeepsStateAndDisplaySettings) {
  Fixture f;
  f.ImportThreeByTwo("SA1200:SI300:SW3:SD1:NT5\tRR2\t", "TT350\t\t");
  ASSERT_TRUE(f.SetUp());
  Model& m = f.m;
  EXPECT_EQ(m.MaxScale, 1200.0f);
  EXPECT_EQ(m.DispQuantity, 3);
  // A run and the display form change the state.
  m.IterCount = 5;
  m.MaxScale = 5.0f;
  m.DispQuantity = 7;
  m.DimZoom[1] = 3.0f;
  m.DimSlice[2] = 1;
  m.TT[1] = 400.0f;
  m.Vel(1, 1) = 2.0f;
  m.SpMass(1, 0, 0) = 9.0f;
  m.Heat(2, 3) = 8.0f;
  m.Mom(2, 4, 5) = 7.0f;
  m.CellMass[3] = 6.0f;
  const Model run = m;

  m.RunState = kContinue;
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(m.MaxScale, 5.0f);  // "SA" is not read
  EXPECT_EQ(m.DispQuantity, 7);
  EXPECT_EQ(m.DimZoom[1], 3.0f);
  EXPECT_EQ(m.DimSlice[2], 1);
  EXPECT_EQ(m.IterCount, 5);
  EXPECT_EQ(m.MaxIter, 10);
  EXPECT_EQ(m.SpMass(1, 0, 0), 9.0f);
  EXPECT_EQ(m.Heat(2, 3), 8.0f);
  EXPECT_EQ(m.Mom(2, 4, 5), 7.0f);
  EXPECT_EQ(m.CellMass, run.CellMass);
  // The properties come from the geometry again; the velocities wait for the engine.
  EXPECT_EQ(m.TT[1], 350.0f);
  EXPECT_EQ(m.Vel(1, 1), 0.0f);
  EXPECT_EQ(m.RR[1], 0x1.a36e2ep-13f);  // 2 x 0.0001, not multiplied twice

  ASSERT_TRUE(f.SetUp());  // fresh again
  EXPECT_EQ(m.MaxScale, 1200.0f);
  EXPECT_EQ(m.DimZoom[1], 1.0f);
  EXPECT_EQ(m.IterCount, 0);
}

TEST(RunSetup, QuantityBelowOneBecomesOneInEverySetUp) {
  Fixture f;
  f.ImportThreeByTwo("\t\t");
  f.m.DispQuantity = -3;
  f.m.RunState = kContinue;
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.DispQuantity, 1);
}

TEST(RunSetup, RefusesAModelItCannotCompute) {
  struct Case {
    const char* header;
    const char* row1;
    const char* row2;
    std::string message;
  };
  const std::string size = " (\"DD\"): a cell size of 0 cannot be computed.";
  const Case cases[] = {
      {"\t\t", "\tDD2;0\t", "\t\t",
       "Cell 2 (coordinates 1, 0) has the size 0 along dimension 2" + size},
      {"DD0;0\t\t", "\t\t", "\t\t",
       "Cell 1 (coordinates 0, 0) has the size 0 along dimension 1" + size},
      {"\t\t", "DD-1;0:DD1;0.02\t\t", "\t\t",
       "Cell 4 (coordinates 0, 1) has the size 0 along dimension 1" + size},
      {"\t\t", "\t\t", "\t\tTT0",
       "Cell 6 (coordinates 2, 1) has the temperature 0 (\"TT\"): a temperature of 0 K cannot be "
       "computed."},
      {"TT0\t\t", "TT300\tTT300\tTT300", "TT300\tTT300\tTT300",
       "The default cell has the temperature 0 (\"TT\"): a temperature of 0 K cannot be "
       "computed."},
      {"\tRH0\t", "\t\t", "\t\t",
       "The default cell has the density 0 (\"RH\"): the gas constant cannot be computed from "
       "it."},
      {"\t\tPP0", "\t\t", "\t\t",
       "The default cell has the pressure 0 (\"PP\"), which gives a gas constant of 0: the "
       "densities of the cells cannot be computed."},
      {"TR0\t\t", "\t\t", "\tWV1;-2:VV1;1\t",
       "Cell 5 (coordinates 1, 1) has the face flag -2 along dimension 1 (\"WV\"), which ramps "
       "the velocity over \"TR\" iterations, but \"TR\" is 0: a ramp needs 1 iteration or more."},
      {"TR-3\t\t", "\t\t", "\t\tWV0;-2",
       "Cell 6 (coordinates 2, 1) has the face flag -2 along every dimension (\"WV\"), which "
       "ramps the velocity over \"TR\" iterations, but \"TR\" is -3: a ramp needs 1 iteration "
       "or more."},
      {"\t\t", "\t\tWC1", "\t\t",
       "Cell 3 (coordinates 2, 0) is a reaction cell (\"WC\" 1), but the model has no species 1 "
       "(\"NS\" is 0): the reaction converts species 1."},
      {"\t\t", "WV1;-1:VV1;1:PP0\t\t", "\t\t",
       "Cell 1 (coordinates 0, 0) has the face flag -1 along dimension 1 (\"WV\"), a velocity "
       "prescribed at the default density, but its own density is 0 (pressure \"PP\" 0): the "
       "velocity cannot be scaled to it."},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ImportThreeByTwo(c.header, c.row1, c.row2);
    f.dir.Write("checkstop", "1\r\n");
    const std::string imported = StateBytes(f.m);
    EXPECT_FALSE(f.SetUp()) << c.message;
    ASSERT_EQ(f.port.messages.size(), 1u) << c.message;
    EXPECT_EQ(f.port.messages[0], c.message + std::string(kNotStarted));
    EXPECT_TRUE(StateBytes(f.m) == imported) << c.message;
    EXPECT_EQ(f.m.RunState, kImported);
    EXPECT_EQ(f.dir.Read("checkstop"), "1\r\n");  // no run, no reset
  }
}

TEST(RunSetup, AcceptsWhatItCanCompute) {
  // The neighbours of the refused cases: species 1 exists, no face is ramped, a vacuum cell
  // without a prescribed face, a slice size of 0 that the later cells of the slice override.
  const char* const rows[][3] = {
      {"NS1\t\t", "\t\tWC1", "\t\t"},
      {"TR0\t\t", "WV1;-1:VV1;1\t\t", "\t\t"},
      {"\t\t", "PP0\t\t", "\t\t"},
      {"\t\t", "DD-1;0:DD1;0.02\t\t", "DD1;0.03\t\t"},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.ImportThreeByTwo(row[0], row[1], row[2]);
    EXPECT_TRUE(f.SetUp()) << row[0] << row[1] << row[2];
    EXPECT_TRUE(f.port.messages.empty()) << f.port.messages.front();
  }
}

TEST(RunSetup, RefusesANumberBeyondItsWholeNumberTarget) {
  struct Case {
    const char* header;
    const char* row2;
    const char* place;
    const char* what;
  };
  const Case cases[] = {
      {"\t\t", "WT40000\t\t", "Line 4, field 1",
       "the value 40000 of \"WT\" does not fit its whole-number range -32768 to 32767"},
      {"\tUT3E9\t", "\t\t", "Line 1, field 2",
       "the value 3000000000 of \"UT\" does not fit its whole-number range -2147483648 to "
       "2147483647"},
      {"\t\t", "\t\tDD70000;1", "Line 4, field 3",
       "the value 70000 of \"DD\" does not fit its whole-number range -32768 to 32767"},
      {"\t\tGG1e6;1", "\t\t", "Line 1, field 3",
       "the value 1000000 of \"GG\" does not fit its whole-number range -32768 to 32767"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ImportThreeByTwo(c.header, "\t\t", c.row2);
    const std::string imported = StateBytes(f.m);
    EXPECT_FALSE(f.SetUp()) << c.what;
    ASSERT_EQ(f.port.messages.size(), 1u);
    EXPECT_EQ(f.port.messages[0], std::string(c.place) + " of the geometry file " +
                                      f.GeometryPath() + ": " + c.what + "." +
                                      std::string(kNotStarted));
    EXPECT_TRUE(StateBytes(f.m) == imported) << c.what;
  }
}

TEST(RunSetup, RefusedContinuationLeavesTheRunAsItWas) {
  Fixture f;
  f.ImportThreeByTwo("NT100\t\t");
  ASSERT_TRUE(f.SetUp());
  f.m.IterCount = 2147483600;
  f.m.TT[2] = 444.0f;  // as a run leaves it
  f.m.Heat(2, 0) = 5.0f;
  f.m.MaxScale = 3.0f;
  const std::string run = StateBytes(f.m);
  f.m.RunState = kContinue;
  EXPECT_FALSE(f.SetUp());
  ASSERT_EQ(f.port.messages.size(), 1u);
  EXPECT_EQ(f.port.messages[0],
            "The run would end after iteration 2147483700 (\"NT\" 100 after 2147483600 "
            "iterations done), beyond the last iteration number 2147483647. No run was started; "
            "give a smaller \"NT\" or start afresh with \"Recalc\".");
  EXPECT_TRUE(StateBytes(f.m) == run);
  EXPECT_EQ(f.m.RunState, kSetUp);  // the next "Recalc" starts fresh
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.MaxIter, 100);
}

TEST(RunSetup, NeedsAGeometry) {
  Fixture f;
  EXPECT_FALSE(f.SetUp());
  EXPECT_EQ(f.port.messages, (std::vector<std::string>{"select an input geometry first"}));
  EXPECT_EQ(f.m.RunState, kNothingImported);
  EXPECT_FALSE(std::filesystem::exists(f.dir.File("checkstop")));
}

TEST(RunSetup, EmptiesTheRunLogAfterAnImportWhenLogging) {
  Fixture f;
  f.ImportThreeByTwo("LT5\t\t");
  f.dir.Write("m_log", "an earlier run\r\n");
  ASSERT_TRUE(f.SetUp());
  EXPECT_EQ(f.dir.Read("m_log"), "");
  f.dir.Write("m_log", "records of this run\r\n");
  ASSERT_TRUE(f.SetUp());  // no import since: the log stays
  EXPECT_EQ(f.dir.Read("m_log"), "records of this run\r\n");

  Fixture g;
  g.ImportThreeByTwo("LT0\t\t");
  ASSERT_TRUE(g.SetUp());
  EXPECT_FALSE(std::filesystem::exists(g.dir.File("m_log")));

  Fixture h;
  h.ImportThreeByTwo("LT1\t\t");
  std::filesystem::create_directory(h.dir.File("m_log"));
  EXPECT_TRUE(h.SetUp());
  EXPECT_EQ(h.port.messages, (std::vector<std::string>{"The run log " + h.dir.File("m_log") +
                                                       " could not be emptied: Is a directory. "
                                                       "The run goes on."}));
}

TEST(RunSetup, GoesOnWhenTheStopFileCannotBeWritten) {
  Fixture f;
  f.ImportThreeByTwo("\t\t");
  std::filesystem::create_directory(f.dir.File("checkstop"));
  EXPECT_TRUE(f.SetUp());
  ASSERT_EQ(f.port.messages.size(), 1u);
  EXPECT_EQ(f.port.messages[0], "The stop request file " + f.dir.File("checkstop") +
                                    " could not be written: Is a directory. The run goes on, but "
                                    "it cannot be stopped through this file.");
  EXPECT_EQ(f.m.RunState, kSetUp);
}

// Sets the number of threads the set-up may use for the life of one scope.
class Threads {
 public:
  explicit Threads([[maybe_unused]] int n) {
#ifdef _OPENMP
    before_ = omp_get_max_threads();
    omp_set_num_threads(n);
#endif
  }
  ~Threads() {
#ifdef _OPENMP
    omp_set_num_threads(before_);
#endif
  }

 private:
  int before_ = 1;
};

// Mixes of cell texts, with and without texts that reach other cells of a slice, set up on one
// thread and on several give the same model, bit for bit, fresh and continued.
TEST(RunSetup, SameModelOnAnyNumberOfThreads) {
  std::map<int32_t, std::string> own, reaching;
  for (int32_t c = 1; c <= Fixture::kLargeCells; c += 7) {
    own[c] = c % 3 == 0 ? "TT350:CC1;0.2:WT-1" : "DD2;0.02:RR5:VV1;0.5:WV1;-1";
  }
  own[3001] = "TT" + std::to_string(3001) + ":WV0;2";
  reaching = own;
  reaching[150] = "DD-1;0.03";
  reaching[8000] = "HH2;0.5";
  reaching[11000] = "HH1;0.25:DD-3;0.04";
  for (const auto* texts : {&own, &reaching}) {
    std::string fresh[2], continued[2];
    for (int run = 0; run < 2; ++run) {
      Threads threads(run == 0 ? 1 : 4);
      Fixture f;
      f.ImportLarge("NS1:TR4", *texts);
      ASSERT_TRUE(f.SetUp()) << f.port.messages.front();
      fresh[run] = StateBytes(f.m);
      f.m.RunState = kContinue;
      ASSERT_TRUE(f.SetUp());
      continued[run] = StateBytes(f.m);
    }
    EXPECT_TRUE(fresh[0] == fresh[1]) << (texts == &own ? "own" : "reaching");
    EXPECT_TRUE(continued[0] == continued[1]) << (texts == &own ? "own" : "reaching");
  }
}

// The refusal names the first refused cell in file order, whichever thread meets which cell.
TEST(RunSetup, RefusesTheFirstCellInFileOrder) {
  struct Case {
    const char* name;
    std::map<int32_t, std::string> texts;
    std::string message;  // before the path, when `inFile`
    bool inFile = false;
  };
  const std::string zeroSize =
      " has the size 0 along dimension 1 (\"DD\"): a cell size of 0 "
      "cannot be computed.";
  const std::string zeroTemperature =
      " has the temperature 0 (\"TT\"): a temperature of 0 K cannot be computed.";
  const Case cases[] = {
      {"a late cell and a number out of range",
       {{11500, "TT0"}, {6001, "WT40000"}, {9000, "TT0"}},
       "Line 64, field 1 of the geometry file ",
       true},
      {"a slice size before the refusals",
       {{50, "DD-1;0:DD1;0.02"}, {11000, "TT0"}},
       "Cell 150 (coordinates 49, 1, 0)" + zeroSize},
      {"a refusal before a slice size",
       {{40, "TT0"}, {9000, "DD-1;0"}},
       "Cell 40 (coordinates 39, 0, 0)" + zeroTemperature},
      {"refusals in two runs",
       {{11999, "TT0"}, {7000, "TT0:DD1;0"}},
       "Cell 7000 (coordinates 99, 9, 1)" + zeroSize},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 5}) {
      Threads scope(threads);
      Fixture f;
      f.ImportLarge("", c.texts);
      const std::string imported = StateBytes(f.m);
      EXPECT_FALSE(f.SetUp()) << c.name;
      ASSERT_EQ(f.port.messages.size(), 1u) << c.name;
      if (c.inFile) {
        EXPECT_EQ(f.port.messages[0].rfind(c.message + f.GeometryPath(), 0), 0u)
            << c.name << ": " << f.port.messages[0];
      } else {
        EXPECT_EQ(f.port.messages[0], c.message + std::string(kNotStarted)) << c.name;
      }
      EXPECT_TRUE(StateBytes(f.m) == imported) << c.name;
    }
  }
}

TEST(RunSetup, RefusesATimeStepThatIsNotFiniteAndAboveZero) {
  struct Case {
    const char* header;
    const char* place;
    const char* value;
  };
  const Case cases[] = {
      {"DT0\t\t", "Line 1, field 1", "0"},
      {"DT0.5\tdt-0,1\t", "Line 1, field 2", "-0.1"},
      {"\t\tNT5:DT1E39", "Line 1, field 3", "inf"},
      {"DT-1:DT0.5\tTT300:DT0\t", "Line 1, field 2", "0"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ImportThreeByTwo(c.header);
    const std::string imported = StateBytes(f.m);
    EXPECT_FALSE(f.SetUp()) << c.header;
    ASSERT_EQ(f.port.messages.size(), 1u) << c.header;
    EXPECT_EQ(f.port.messages[0], std::string(c.place) + " of the geometry file " +
                                      f.GeometryPath() + ": the time step \"DT\" is " + c.value +
                                      "; it must be a finite number above 0." +
                                      std::string(kNotStarted));
    EXPECT_TRUE(StateBytes(f.m) == imported) << c.header;
  }
  // Only the value that counts, the last one given, is checked.
  Fixture f;
  f.ImportThreeByTwo("DT0\tDT0.25\t");
  EXPECT_TRUE(f.SetUp());
  EXPECT_EQ(f.m.DT, 0.25f);
}

}  // namespace
}  // namespace dravik
