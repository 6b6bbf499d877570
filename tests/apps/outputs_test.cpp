// The runner's extra outputs as a user gets them: field snapshots, probe series across a fresh
// run and a recall, the totals, PNG pictures with their names, and the charts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "json_value.h"
#include "output/probes.h"
#include "output/totals.h"
#include "output/vtk_writer.h"
#include "support/gmt_builder.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::JsonParser;
using testing::JsonValue;
using testing::Runner;
using testing::RunToEnd;
using testing::TempDir;
using testing::WaitFor;

// The stable two-row duct of the runner's tests, 3 x 2 cells.
std::string Tube(const std::string& header) {
  // The time step is already in front, so callers pass the codes that follow it. Iteration n is
  // therefore at n x 1e-05 s, which the expected times below rely on.
  return testing::Layer2D("DT0.00001:" + header, {{"PP102000", "", ""}, {"", "TT310", ""}});
}

// One column of a series file: by default the iterations of the probe file.
std::vector<double> Column(const TempDir& dir, const std::string& file = "tube_probes.csv",
                           std::size_t column = 0) {
  const auto table = ReadSeriesTable(dir.File(file));
  std::vector<double> values;
  // A file that cannot be read as a table gives an empty column, so the caller's comparison fails
  // instead of the test crashing.
  if (table) {
    // A row shorter than the column asked for makes at() throw, which the test framework reports
    // as a failure.
    for (const auto& row : table->rows) values.push_back(row.at(column));
  }
  return values;
}
std::vector<double> Iterations(const TempDir& dir) {
  return Column(dir);
}

// Width and height from a PNG's header; 0 x 0 for anything else.
std::pair<uint32_t, uint32_t> PngSize(const std::string& bytes) {
  // The 8 bytes of the signature are followed by the length and type of the first chunk, 4 bytes
  // each, so the width starts at byte 16 and the height at 20; both are there once 24 bytes are.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto word = [&](std::size_t at) {
    uint32_t v = 0;
    // PNG stores the high byte first: 0, 0, 3, 32 gives 3 x 256 + 32 = 800. Without the cast, a
    // byte of 0x80 or more could be negative as a char and set the upper bits of the word.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {word(16), word(20)};
}

TEST(RunnerOutputs, SnapshotsEveryNIterationsAndAtTheEndListedWithTheirTimes) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("NT5"));
  // With 5 iterations and a snapshot every 2, the last one is no multiple of 2 and is there
  // because the run ends.
  ASSERT_EQ(RunToEnd(dir, {"--vtk-every", "2", "tube.gmt"}), 0) << dir.Read("stderr.txt");
  const auto entries = ParseVtkCollection(dir.Read("tube.pvd"));
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> files;
  std::vector<double> times;
  for (const VtkEntry& e : *entries) {
    files.push_back(e.file);
    times.push_back(e.time);
  }
  EXPECT_EQ(files,
            std::vector<std::string>({"tube_0000002.vtr", "tube_0000004.vtr", "tube_0000005.vtr"}));
  EXPECT_EQ(times, std::vector<double>({2e-05, 4e-05, 5e-05}));
  for (const std::string& f : files) {
    // Searching backwards from position 0 can match only there, so this asks whether the file
    // starts with the text. The tests below use the same form.
    EXPECT_EQ(dir.Read(f).rfind("<?xml", 0), 0u) << f;
  }
}

TEST(RunnerOutputs, ProbeRowsFollowTheDisplayThroughAFreshRunAndARecall) {
  TempDir dir;
  // Display every 2 iterations: refreshes after 1 and 3, and after 4 where the run ends.
  dir.Write("tube.gmt", Tube("NT4:ST4:UT2"));
  ASSERT_EQ(RunToEnd(dir, {"--probe", "1,0", "--probe", "2,1", "tube.gmt"}), 0)
      << dir.Read("stderr.txt");
  EXPECT_EQ(Iterations(dir), std::vector<double>({1, 3, 4}));
  EXPECT_EQ(dir.Read("tube_probes.csv").rfind("iteration,time [s],T(1 0) [C],P(1 0) [Pa],", 0), 0u);

  // Continued from the save at 4 for 3 more: refreshes after 5 and 7.
  dir.Write("tube.gmt", Tube("NT3:UT2"));
  // NT counts the iterations of this run, not the total, so 3 more after the save at 4 end at 7.
  // The probes are the same as before, which keeps the columns of the continued file in step.
  ASSERT_EQ(RunToEnd(dir, {"--recall", "--probe", "1,0", "--probe", "2,1", "tube.gmt"}), 0)
      << dir.Read("stderr.txt");
  // The earlier rows stay and the new ones follow them in the same file.
  EXPECT_EQ(Iterations(dir), std::vector<double>({1, 3, 4, 5, 7}));

  // Without --recall the series starts over: the five rows are gone, and NT3 leaves the refreshes
  // after 1 and 3.
  ASSERT_EQ(RunToEnd(dir, {"--probe", "1,0", "--probe", "2,1", "tube.gmt"}), 0);
  EXPECT_EQ(Iterations(dir), std::vector<double>({1, 3}));
}

TEST(RunnerOutputs, BadOptionsAndProbesOutsideAreRefusedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    // Standard error has to begin with this text, so no other message may come before it.
    const char* error;
  };
  // The first two cases can be judged only against the model's dimensions and sizes; the others
  // are wrong whatever the model is. In the last one the option ends the command line and has no
  // value.
  const Case cases[] = {
      {{"--probe", "3,0", "tube.gmt"},
       "Dravik: The probe (3 0) lies outside the model: dimension 1 has the cells 0 to 2"},
      {{"--probe", "1", "tube.gmt"},
       "Dravik: The probe (1) has 1 coordinates, but the model has 2"},
      {{"--probe", "one,two", "tube.gmt"}, "Dravik: --probe takes 0-based cell coordinates"},
      {{"--vtk-every", "-1", "tube.gmt"}, "Dravik: --vtk-every: "},
      {{"tube.gmt", "--vtk-every"}, "Dravik: --vtk-every: "},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so a tube_out found there can only come from that case.
    TempDir dir;
    dir.Write("tube.gmt", Tube("NT2"));
    EXPECT_EQ(RunToEnd(dir, c.args), 1) << c.error;
    EXPECT_EQ(dir.Read("stderr.txt").rfind(c.error, 0), 0u) << dir.Read("stderr.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.File("tube_out"))) << c.error;  // no run
  }
}

TEST(RunnerOutputs, ASnapshotThatCannotBeWrittenIsToldOnceAndEndsWithStatus4) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("NT4"));
  // A directory where snapshot 2 should go: its rename fails, the run goes on.
  std::filesystem::create_directory(dir.File("tube_0000002.vtr"));
  // Status 4 tells a run that finished but lost an extra file from one that failed, which ends
  // with 1.
  EXPECT_EQ(RunToEnd(dir, {"--vtk-every", "1", "tube.gmt"}), 4);
  const std::string errors = dir.Read("stderr.txt");
  EXPECT_NE(errors.find("An error occured opening the file"), std::string::npos) << errors;
  // The closing message names the series by its pattern, nnnnnnn for the iteration, not each lost
  // file.
  EXPECT_NE(errors.find("these files could not be written: ./tube_nnnnnnn.vtr"), std::string::npos)
      << errors;
  // Snapshots after the failed one are still written; one error does not switch them off.
  EXPECT_EQ(dir.Read("tube_0000004.vtr").rfind("<?xml", 0), 0u);
}

TEST(RunnerOutputs, PngPicturesOfOneSecondGetNumberedNames) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("NT3:FT1"));  // a picture after every iteration
  ASSERT_EQ(RunToEnd(dir, {"--png", "tube.gmt"}), 0) << dir.Read("stderr.txt");
  std::vector<std::string> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    // The date in a picture's name begins with the year, hence the 2; the runner's other files,
    // such as tube_out, do not match.
    if (name.rfind("tube_2", 0) == 0) pictures.push_back(name);
  }
  // One picture per iteration: if those of the same second shared a name, the later would replace
  // the earlier and fewer than three would be left.
  ASSERT_EQ(pictures.size(), 3u);
  for (const std::string& name : pictures) {
    EXPECT_EQ(std::filesystem::path(name).extension(), ".png") << name;
    EXPECT_NE(PngSize(dir.Read(name)).first, 0u) << name;
    // tube_yyyymmdd_hhmmss.png, then _2, _3 for a second picture of the same second.
    const std::string stem = std::filesystem::path(name).stem().string();
    // The plain stem has 20 characters: 5 for "tube_", 8 for the date, 1 underscore and 6 for the
    // time. Three pictures can need no suffix beyond _3.
    EXPECT_TRUE(stem.size() == 20 || stem == stem.substr(0, 20) + "_2" ||
                stem == stem.substr(0, 20) + "_3")
        << name;
  }
}

TEST(RunnerOutputs, PlotChartsEveryProbeQuantity) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("NT6:UT2"));
  ASSERT_EQ(RunToEnd(dir, {"--probe", "0,1", "--plot", "tube.gmt"}), 0) << dir.Read("stderr.txt");
  for (const char* quantity : {"temperature", "pressure", "density", "velocity"}) {
    const std::string name = std::string("tube_probes_") + quantity + ".png";
    // The u suffixes make this the same pair type that PngSize returns. A missing or broken
    // picture has the size 0 x 0 and fails here.
    EXPECT_EQ(PngSize(dir.Read(name)), std::make_pair(800u, 500u)) << name;
  }
}

TEST(RunnerTotals, RowsFollowTheDisplayAndAreTheSameOnAnyThreadCount) {
  std::string files[2];
  for (int i = 0; i < 2; ++i) {
    // The folder lasts for one pass, so the file's text is kept outside the loop for the
    // comparison.
    TempDir dir;
    dir.Write("tube.gmt", Tube("NT6:UT2"));
    ASSERT_EQ(RunToEnd(dir, {"--threads", i == 0 ? "1" : "3", "tube.gmt"}), 0)
        << dir.Read("stderr.txt");
    // UT2 refreshes after 1, 3 and 5; the row for 6 is there because the run ends.
    EXPECT_EQ(Column(dir, "tube_totals.csv"), std::vector<double>({1, 3, 5, 6}));
    files[i] = dir.Read("tube_totals.csv");
  }
  // This heading fixes the column numbers the tests below use: 2 for the mass, 5 for the kinetic
  // energy, 10 for the mean pressure. They hold for one species and two dimensions, since each of
  // these has columns of its own.
  EXPECT_EQ(files[0].rfind(
                "iteration,time [s],mass [kg],species 0 mass [kg],heat [J],kinetic energy [J],max "
                "speed [m/s],min density [kg/m3],min density x1,min density x2,mean pressure "
                "[Pa]\r\n1,1e-05,",
                0),
            0u)
      << files[0];
  // The texts must agree to the last digit. Floating-point sums depend on the order of adding, so
  // totals summed in an order set by the threads could differ here.
  EXPECT_TRUE(files[0] == files[1]) << files[0] << "\n" << files[1];
}

TEST(RunnerTotals, AClosedBoxKeepsItsMassToRounding) {
  TempDir dir;
  // The duct's outer faces are closed: its pressure step sets the gas moving, and no gas leaves.
  dir.Write("tube.gmt", Tube("NT60:UT5"));
  ASSERT_EQ(RunToEnd(dir, {"tube.gmt"}), 0) << dir.Read("stderr.txt");
  const std::vector<double> mass = Column(dir, "tube_totals.csv", 2);
  const std::vector<double> kinetic = Column(dir, "tube_totals.csv", 5);
  const std::vector<double> pressure = Column(dir, "tube_totals.csv", 10);
  // UT5 refreshes after 1, 6, 11 and so on to 56, which is 12 rows, and the end at 60 adds the
  // thirteenth.
  ASSERT_EQ(mass.size(), 13u);
  for (double m : mass) EXPECT_NEAR(m / mass.front(), 1, 1e-6);
  // The gas must really have moved, or a constant mass would show nothing.
  EXPECT_GT(kinetic.back(), 0);
  // Six cells of one size, one at 102000 Pa and five at the default 101300 Pa, before the step
  // has evened them out.
  EXPECT_NEAR(pressure.front(), (102000 + 5 * 101300) / 6.0, 1);
}

TEST(RunnerTotals, AStopByRequestOrSignalEndsTheSeriesWithItsLastIteration) {
  for (const bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "checkstop");
    TempDir dir;
    // No refresh after the first iteration: only the last rows tell where the run stopped.
    dir.Write("tube.gmt", Tube("NT-1:UT1000000"));
    Runner runner(dir, {"--probe", "1,0", "tube.gmt"});
    // The set-up resets the stop file, so a request written earlier would be lost, and a signal
    // sent earlier could come before its handler.
    ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
    // The pause lets the run get past its first iteration, which the check on the saved iteration
    // below needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (signal) {
      runner.Signal(SIGTERM);
    } else {
      dir.Write("checkstop", "1\r\n");
    }
    ASSERT_EQ(runner.Wait(), 2) << runner.Errors();
    const std::string state = dir.Read("tube_state");
    // The iteration is on the second line of the state file, so the number is read from just after
    // the first newline.
    const double saved = std::atof(state.c_str() + state.find('\n') + 1);
    // Stopped at iteration 1, the run would have no separate last row, and the two-row series
    // expected below could not be told from a plain first refresh.
    ASSERT_GT(saved, 1);
    // Both series must end at the very iteration the state was saved at, though no refresh was due
    // there.
    EXPECT_EQ(Iterations(dir), std::vector<double>({1, saved}));
    EXPECT_EQ(Column(dir, "tube_totals.csv"), std::vector<double>({1, saved}));
  }
}

TEST(RunnerTotals, TheEndOfTheRunGivesTheLastTotalsTheWallTimeAndTheRate) {
  TempDir dir;
  // 7 x 1e-05 s is 7e-05 s, which single precision would make 6.9999995e-05.
  dir.Write("tube.gmt", Tube("NT7:UT2"));
  Runner json(dir, {"--progress", "json", "tube.gmt"});
  ASSERT_EQ(json.Wait(), 0) << json.Errors();
  const auto table = ReadSeriesTable(dir.File("tube_totals.csv"));
  ASSERT_TRUE(table && !table->rows.empty());
  const std::vector<double>& last = table->rows.back();
  // The output ends with a newline, so the search for the one before the last line starts a
  // character earlier. In "a\nb\n" it starts at 2, finds 1, and the text from 2 on is the last
  // line.
  const std::optional<JsonValue> end = JsonParser::Parse(
      json.Output().substr(json.Output().rfind('\n', json.Output().size() - 2) + 1));
  ASSERT_TRUE(end.has_value()) << json.Output();
  const JsonValue& e = *end;
  EXPECT_EQ(e["event"].String(), "end");
  EXPECT_EQ(e["time"].Number(), 7e-05);
  EXPECT_EQ(e["time"].Number(), last[1]);
  EXPECT_GT(e["wallSeconds"].Number(), 0);
  // The rate counts cells times iterations, 6 x 7 = 42, over the wall time the same line reports.
  EXPECT_NEAR(e["cellItPerSecond"].Number(), 7 * 6 / e["wallSeconds"].Number(), 1e-6);
  const JsonValue& t = e["totals"];
  // The totals are compared exactly with the last row of the file, so both outputs must print
  // enough digits to give the same double.
  EXPECT_EQ(t["mass"].Number(), last[2]);
  EXPECT_EQ(t["speciesMass"][0].Number(), last[3]);
  EXPECT_EQ(t["heat"].Number(), last[4]);
  EXPECT_EQ(t["kineticEnergy"].Number(), last[5]);
  EXPECT_EQ(t["maxSpeed"].Number(), last[6]);
  EXPECT_EQ(t["minDensity"].Number(), last[7]);
  EXPECT_EQ(t["minDensityAt"][0].Number(), last[8]);
  EXPECT_EQ(t["minDensityAt"][1].Number(), last[9]);
  EXPECT_EQ(t["meanPressure"].Number(), last[10]);

  Runner text(dir, {"tube.gmt"});
  ASSERT_EQ(text.Wait(), 0) << text.Errors();
  const std::string errors = text.Errors();
  // In text mode this summary goes to standard error.
  EXPECT_NE(errors.find("\nrun of 7 iterations to 7e-05 s in "), std::string::npos) << errors;
  EXPECT_NE(errors.find(" cell-it/s\ntotals: mass "), std::string::npos) << errors;
  EXPECT_NE(errors.find(" kg/m3 at ("), std::string::npos) << errors;
}

TEST(RunnerTotals, PlotChartsTheTotals) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("NT6:UT2"));
  ASSERT_EQ(RunToEnd(dir, {"--plot", "tube.gmt"}), 0) << dir.Read("stderr.txt");
  for (const char* word : {"mass", "heat", "kinetic", "speed", "density", "pressure"}) {
    const std::string name = std::string("tube_totals_") + word + ".png";
    EXPECT_EQ(PngSize(dir.Read(name)), std::make_pair(800u, 500u)) << name;
  }
  // Without --probe there is no probe series to chart, while the totals are charted without any
  // further option.
  EXPECT_FALSE(std::filesystem::exists(dir.File("tube_probes_temperature.png")));
}

}  // namespace
}  // namespace dravik
