/*
 * Follows probes from their text to the rows of a CSV file. A probe is parsed, checked against the
 * shape of the model and turned into a cell number; a ProbeSeries then opens its file in Begin and
 * adds at most one row per iteration in Record. The tests read the file back from a temporary
 * directory, and a recording port collects the messages that a refusal produces.
 */
#include "output/probes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_port.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::TempDir;

// Parsing knows nothing of the model, so -1 is accepted here and refused later by ProbeProblem.
// Empty fields, blanks and fractions are refused, as is 99999999999, which exceeds 32 bits.
TEST(Probe, ReadsWholeCoordinatesSeparatedByCommas) {
  struct Case {
    const char* text;
    std::optional<ProbePoint> probe;
  };
  const Case cases[] = {
      {"3,1", ProbePoint{3, 1}},   {"0", ProbePoint{0}},
      {"-1,2", ProbePoint{-1, 2}}, {"", std::nullopt},
      {"1,,2", std::nullopt},      {"1,2,", std::nullopt},
      {"1;2", std::nullopt},       {" 1", std::nullopt},
      {"1.5", std::nullopt},       {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseProbePoint(c.text), c.probe) << c.text;
}

// An empty problem text means that the probe is usable.
TEST(Probe, OutsideTheModelIsRefusedWithTheReason) {
  const Model m = testing::MakeSetUpModel({3, 2});
  struct Case {
    ProbePoint probe;
    const char* problem;
  };
  const Case cases[] = {
      {{2, 1}, ""},
      {{0, 0}, ""},
      {{3, 0}, "The probe (3 0) lies outside the model: dimension 1 has the cells 0 to 2"},
      {{0, -1}, "The probe (0 -1) lies outside the model: dimension 2 has the cells 0 to 1"},
      {{1}, "The probe (1) has 1 coordinates, but the model has 2 dimensions"},
      {{1, 1, 0}, "The probe (1 1 0) has 3 coordinates, but the model has 2 dimensions"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeProblem(m, c.probe), c.problem);
  // Coordinates count from 0 and cells from 1: 1 + 2*1 + 1*3 = 6.
  EXPECT_EQ(ProbeCellNumber(m, {2, 1}), 6);
}

// The probe (1 0) is cell 2, whose fields get distinct values so that a swapped column would show.
// Cell 6, the probe (2 1), stays as MakeSetUpModel left it.
struct ProbeFixture {
  TempDir dir;
  RecordingPort port;
  Model m = testing::MakeSetUpModel({3, 2});
  const std::vector<ProbePoint> probes = {{1, 0}, {2, 1}};  // cell 6 keeps 298.15 K

  ProbeFixture() {
    m.DirPath = dir.Path();
    m.DT = 0.01f;
    m.TT[2] = 300.5f;
    m.PP[2] = 101325.5f;
    m.RH[2] = 1.125f;
    m.Vel(1, 2) = 0.5f;
    m.Vel(2, 2) = -0.0625f;
  }
  void RecordAt(ProbeSeries& series, int32_t iteration) {
    m.IterCount = iteration;
    series.Record(m, port);
  }
};

// Coordinates are separated by spaces because a comma would split the column. Two probes with five
// values each, after iteration and time, make 12 columns.
constexpr const char* kHeader =
    "iteration,time [s],T(1 0) [C],P(1 0) [Pa],rho(1 0) [kg/m3],u1(1 0) [m/s],u2(1 0) [m/s],"
    "T(2 1) [C],P(2 1) [Pa],rho(2 1) [kg/m3],u1(2 1) [m/s],u2(2 1) [m/s]\r\n";

TEST(ProbeSeries, WritesAHeaderAndOneRowPerRecord) {
  ProbeFixture f;
  ProbeSeries series;
  ASSERT_TRUE(series.Begin(f.m, f.probes, false, f.port));
  EXPECT_EQ(f.dir.Read("duct_probes.csv"), kHeader);
  f.RecordAt(series, 1);
  f.RecordAt(series, 1);  // once per iteration
  f.RecordAt(series, 26);
  // Time is the iteration times DT, 26 * 0.01 = 0.26, and 300.5 K becomes 27.35 C. The 24.999994
  // comes from the float nearest to 298.15, which lies slightly below it.
  EXPECT_EQ(f.dir.Read("duct_probes.csv"),
            std::string(kHeader) +
                "1,0.01,27.35,101325.5,1.125,0.5,-0.0625,24.999994,0,1,0,0\r\n"
                "26,0.26,27.35,101325.5,1.125,0.5,-0.0625,24.999994,0,1,0,0\r\n");
  EXPECT_TRUE(f.port.messages.empty());

  const auto table = ReadSeriesTable(f.dir.File("duct_probes.csv"));
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->columns.size(), 12u);
  EXPECT_EQ(table->columns[2], "T(1 0) [C]");
  ASSERT_EQ(table->rows.size(), 2u);
  EXPECT_EQ(table->rows[1][1], 0.26);
}

TEST(ProbeSeries, RowsFromCollectedSamplesMatchRowsReadFromTheModel) {
  ProbeFixture f;
  ProbeSeries series;
  ASSERT_TRUE(series.Begin(f.m, f.probes, false, f.port));
  f.RecordAt(series, 26);
  // Read now, because the second series writes to the same path and starts the file anew.
  const std::string fromModel = f.dir.Read("duct_probes.csv");

  // A series kept beside a model with names and run control only, its probes checked against the
  // whole structure and its rows made of samples taken from the model that holds the cells.
  Model names;
  names.nDim = f.m.nDim;
  names.DirPath = f.m.DirPath;
  names.BaseName = f.m.BaseName;
  names.DT = f.m.DT;
  ProbeSeries split;
  // The shape comes from the full model, since names has no sizes of its own to check the probes
  // against.
  ASSERT_TRUE(split.Begin(names, ShapeOf(f.m), f.probes, false, f.port));
  names.IterCount = 26;
  ASSERT_TRUE(split.Due(names));
  split.Record(names, f.port, CollectProbeSamples(f.m, split.Probes()));
  // Recording makes the iteration no longer due, which is what keeps a repeated call from adding a
  // second row.
  EXPECT_FALSE(split.Due(names));
  EXPECT_EQ(f.dir.Read("duct_probes.csv"), fromModel);
  EXPECT_TRUE(f.port.messages.empty());
}

TEST(ProbeSeries, AFreshRunStartsAnewAndARecalledOneAppendsAfterItsStart) {
  ProbeFixture f;
  ProbeSeries first;
  ASSERT_TRUE(first.Begin(f.m, f.probes, false, f.port));
  for (int32_t iteration : {1, 26, 51}) f.RecordAt(first, iteration);

  // Recalled from a save at iteration 26: the row of 51 belongs to the abandoned run.
  f.m.IterCount = 26;
  ProbeSeries recalled;
  // With true, Begin keeps the rows up to the current IterCount of 26 and drops the row of 51, so
  // the next one recorded follows without a gap or an overlap.
  ASSERT_TRUE(recalled.Begin(f.m, f.probes, true, f.port));
  f.RecordAt(recalled, 27);
  auto table = ReadSeriesTable(f.dir.File("duct_probes.csv"));
  ASSERT_TRUE(table.has_value());
  std::vector<double> iterations;
  for (const auto& row : table->rows) iterations.push_back(row[0]);
  EXPECT_EQ(iterations, std::vector<double>({1, 26, 27}));

  ProbeSeries fresh;
  ASSERT_TRUE(fresh.Begin(f.m, f.probes, false, f.port));
  EXPECT_EQ(f.dir.Read("duct_probes.csv"), kHeader);

  // Appending to a file of other probes would mix columns.
  ProbeSeries other;
  // The refusal must leave the file as it was, which the last check of this test confirms.
  EXPECT_FALSE(other.Begin(f.m, {{0, 0}}, true, f.port));
  ASSERT_EQ(f.port.messages.size(), 1u);
  EXPECT_NE(f.port.messages[0].find("records other probes"), std::string::npos);
  EXPECT_EQ(f.dir.Read("duct_probes.csv"), kHeader);
}

// Begin reports each failure through the port and returns false. The file is opened in Begin
// itself, so a missing directory shows up before any row is recorded, and the message carries the
// path and the reason given by the system.
TEST(ProbeSeries, RefusesAProbeOutsideAndADirectoryItCannotWrite) {
  ProbeFixture f;
  ProbeSeries series;
  EXPECT_FALSE(series.Begin(f.m, {{1, 2}}, false, f.port));
  f.m.DirPath = f.dir.File("missing");
  EXPECT_FALSE(series.Begin(f.m, f.probes, false, f.port));
  EXPECT_EQ(f.port.messages,
            std::vector<std::string>(
                {"The probe (1 2) lies outside the model: dimension 2 has the cells 0 to 1",
                 "An error occured opening the file\r\n" + f.dir.File("missing/duct_probes.csv") +
                     ": No such file or directory"}));
}

}  // namespace
}  // namespace dravik
