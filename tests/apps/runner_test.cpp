// The headless runner as a process: its exit status, the stop request file, signals and the
// continuation of a saved run.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dravik-run/exit_status.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "io/text_files.h"
#include "persistence/state_file.h"
#include "support/current_dir.h"
#include "support/faulty_file_ops.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::Row1D;
using testing::Runner;
using testing::RunToEnd;
using testing::WaitFor;

// How often `part` occurs in `text`.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A stable duct of two rows: 1 cm cells, a pressure step, a time step well inside the sound
// limit.
std::string Tube(const std::string& header) {
  return testing::Layer2D("DT0.00001:" + header, {{"PP102000", "", ""}, {"", "TT310", ""}});
}

// The same duct `columns` cells long: 2 x 300 cells give a state file of about 34 kB and a
// display table of about 7 kB.
std::string LongTube(const std::string& header, std::size_t columns) {
  std::vector<std::vector<std::string>> rows(2, std::vector<std::string>(columns));
  rows[0][0] = "PP102000";
  rows[1][1] = "TT310";
  return testing::Layer2D("DT0.00001:" + header, rows);
}

// The iteration count a state file holds (its second line).
std::string SavedIteration(const std::string& state) {
  const std::size_t line2 = state.find("\r\n") + 2;
  const std::size_t end = state.find(" \r\n", line2);
  return line2 < 2 || end == std::string::npos ? "" : state.substr(line2 + 1, end - line2 - 1);
}

TEST(Runner, ExitStatusSaysHowTheRunEnded) {
  testing::TempDir dir;
  EXPECT_EQ(RunToEnd(dir, {"--help"}), 0);
  EXPECT_NE(dir.Read("stdout.txt").find("usage: dravik-run"), std::string::npos);
  EXPECT_NE(dir.Read("stdout.txt").find("--threads N"), std::string::npos);
  EXPECT_EQ(RunToEnd(dir, {}), 1);
  EXPECT_EQ(RunToEnd(dir, {"--bogus", "m.gmt"}), 1);
  EXPECT_EQ(RunToEnd(dir, {"missing.gmt"}), 1);
  EXPECT_NE(dir.Read("stderr.txt").find("Dravik: The geometry file "), std::string::npos);

  dir.Write("tube.gmt", Tube("NT5"));
  EXPECT_EQ(RunToEnd(dir, {"tube.gmt"}), 0);
  EXPECT_NE(dir.Read("tube_out"), "");  // the display refresh of the last iteration
  EXPECT_EQ(RunToEnd(dir, {"--threads", "2", "tube.gmt"}), 0);
  EXPECT_EQ(RunToEnd(dir, {"--threads=1", "tube.gmt"}), 0);
  for (const char* bad : {"0", "-3", "two", "1.5", "", "100000"}) {
    EXPECT_EQ(RunToEnd(dir, {"--threads", bad, "tube.gmt"}), 1) << bad;
    EXPECT_EQ(dir.Read("stderr.txt").rfind("Dravik: --threads", 0), 0u) << bad;
  }
  EXPECT_EQ(RunToEnd(dir, {"tube.gmt", "--threads"}), 1);

  dir.Write("unstable.gmt", Row1D("DT0.01:NT5", {"PP200000", "", ""}));
  EXPECT_EQ(RunToEnd(dir, {"unstable.gmt"}), 3);
  EXPECT_NE(dir.Read("stderr.txt").find("Dravik: Stopped because of negative density in point "),
            std::string::npos);
  // Then one line of what to do: a row of 1 cm cells at 298.15 K is stable up to
  // sqrt(2) x 0.01 m / sqrt(101300 m2/s2) = 4.443E-05 s.
  EXPECT_NE(dir.Read("stderr.txt")
                .find("Dravik: the first cell with a negative density is at (0); DT 0.01 s is "
                      "225.1 times the stable estimate of 4.443E-05 s: try DT 3.9E-05 s or "
                      "less\n"),
            std::string::npos)
      << dir.Read("stderr.txt");

  dir.Write("refused.gmt", Row1D("NT5", {"TT0", "", ""}));
  EXPECT_EQ(RunToEnd(dir, {"refused.gmt"}), 1);
}

// The status of a run that ended comes from the engine's record of the run alone, whatever the
// messages said on the way.
TEST(Runner, ExitStatusFollowsTheRecordOfTheRun) {
  struct Case {
    RunOutcome outcome;  // negative density, stop requested, save failed
    bool stopped;        // the record's stop request, or a signal
    int status;
  };
  const Case cases[] = {
      {{false, false, false}, false, 0},
      {{true, false, false}, false, 3},
      {{false, true, false}, true, 2},
      {{false, false, false}, true, 2},  // a signal after the run's last yield
      {{true, true, false}, true, 2},    // a stop in the iteration that met the negative density
      {{false, false, true}, false, 4},
      {{false, true, true}, true, 4},  // the final save of the stop failed
      {{true, false, true}, false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run::RunExitStatus(c.outcome, c.stopped), c.status)
        << "negative density " << c.outcome.negativeDensity << ", stop requested "
        << c.outcome.stopRequested << ", save failed " << c.outcome.saveFailed << ", stopped "
        << c.stopped;
  }
}

TEST(Runner, AStopRequestEndsTheRunAndSavesTheState) {
  testing::TempDir dir;
  dir.Write("tube.gmt", Tube("NT-1"));  // no iteration limit
  Runner runner(dir, {"tube.gmt"});
  ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
  dir.Write("checkstop", "1\r\n");
  EXPECT_EQ(runner.Wait(), 2);
  EXPECT_EQ(dir.Read("checkstop"), " 0 \r\n");
  EXPECT_EQ(dir.Read("tube_state").rfind(" 6 \r\n", 0), 0u);
}

TEST(Runner, ASignalSavesTheStateAndSaysWhere) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    testing::TempDir dir;
    dir.Write("tube.gmt", Tube("NT-1"));
    Runner runner(dir, {"tube.gmt"});
    ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    runner.Signal(sig);
    EXPECT_EQ(runner.Wait(), 2) << sig;
    const std::string state = dir.Read("tube_state");
    EXPECT_EQ(state.rfind(" 6 \r\n", 0), 0u);
    const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    EXPECT_NE(
        runner.Errors().find("Dravik: stopped by " + name + " after iteration " +
                             SavedIteration(state) + "; the state is saved in ./tube_state\n"),
        std::string::npos)
        << runner.Errors();
  }
}

// A file-size limit fails every save of the state part-way (the display table still fits):
// each failure is told once, the run goes on to its end, and the exit status says it lost saves.
TEST(Runner, SavesThatFailAreToldOnceAndEndTheRunWith4) {
  testing::TempDir dir;
  dir.Write("tube.gmt", LongTube("NT5:ST1", 300));
  EXPECT_EQ(RunToEnd(dir, {"tube.gmt"}, 20000), 4);
  const std::string errors = dir.Read("stderr.txt");
  EXPECT_EQ(Count(errors,
                  "Dravik: The file ./tube_state could not be written: File too large. "
                  "The previous file is unchanged.\n"),
            1u)
      << errors;
  EXPECT_NE(errors.find("Dravik: the run ended, but these files could not be written: "
                        "./tube_state\n"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(std::filesystem::exists(dir.File("tube_state")));
  EXPECT_NE(dir.Read("tube_out"), "");
  EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
}

TEST(Runner, AStopWhoseFinalSaveFailsSaysSoAndExitsWith4) {
  testing::TempDir dir;
  dir.Write("tube.gmt", LongTube("NT-1:ST-1", 300));
  Runner runner(dir, {"tube.gmt"}, 20000);
  ASSERT_TRUE(WaitFor([&] { return !dir.Read("tube_out").empty(); }));
  runner.Signal(SIGTERM);
  EXPECT_EQ(runner.Wait(), 4);
  const std::string errors = runner.Errors();
  EXPECT_NE(errors.find(", but the final save to ./tube_state failed\n"), std::string::npos)
      << errors;
  EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
}

// A cube of n x n x n cells of 1 cm with a pressure step in one corner.
std::string Cube(const std::string& header, int n) {
  const std::string row(static_cast<std::size_t>(n - 1), '\t');
  std::string text = "DT0.00001:" + header + row + "\r\nL" + row + "\r\n";
  for (int layer = 0; layer < n; ++layer) {
    for (int r = 0; r < n; ++r) text += (layer == 0 && r == 0 ? "PP102000" : "") + row + "\r\n";
    text += "L" + row + "\r\n";
  }
  return text;
}

// A second signal in the middle of a save (the final one writes 4 MB of state) ends the run at
// once and takes the half-written temporary file with it. A save that ends before the signal
// lands is no fault; the test then tries again.
TEST(Runner, ASecondSignalEndsAtOnceWithoutLeavingATemporary) {
  testing::TempDir dir;
  dir.Write("cube.gmt", Cube("NT-1:ST-1", 40));
  int status = 2;
  for (int attempt = 0; attempt < 3 && status == 2; ++attempt) {
    std::filesystem::remove(dir.File("cube_state"));
    Runner runner(dir, {"cube.gmt"});
    ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
    runner.Signal(SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testing::TemporaryFiles(dir.Path()).empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.Signal(SIGTERM);
    status = runner.Wait();
  }
  EXPECT_EQ(status, 130);
  EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir.File("cube_state")));
}

// The values of the display text file, in order.
std::vector<double> Values(const std::string& text) {
  std::istringstream in(text);
  ListReader list(in);
  std::vector<double> values;
  double v = 0;
  while (list.Next(v) == ListReader::Result::kNumber) values.push_back(v);
  return values;
}

TEST(Runner, TheThreadCountDoesNotChangeOneBit) {
  // 22^3 cells: enough for the passes over the cells to split across threads.
  testing::TempDir one, four;
  for (const testing::TempDir* dir : {&one, &four}) dir->Write("cube.gmt", Cube("NT2:ST2", 22));
  ASSERT_EQ(RunToEnd(one, {"--threads", "1", "cube.gmt"}), 0);
  ASSERT_EQ(RunToEnd(four, {"--threads", "4", "cube.gmt"}), 0);
  EXPECT_FALSE(one.Read("cube_state").empty());
  EXPECT_TRUE(one.Read("cube_state") == four.Read("cube_state"));
  EXPECT_TRUE(one.Read("cube_out") == four.Read("cube_out"));
}

// Whether the state file of tube.gmt in `dir` recalls without a word.
bool Recalls(const testing::TempDir& dir) {
  const testing::CurrentDir here(dir.Path());  // the set-up of a recall resets "checkstop" here
  testing::RecordingPort port;
  Model m;
  m.BatchMode = 1;
  const bool recalled = ReadGeometry(m, port, dir.Path(), "tube.gmt") && RecallState(m, port) &&
                        port.messages.empty();
  for (const std::string& said : port.messages) ADD_FAILURE() << said;
  return recalled;
}

// A run that saves at every iteration, killed outright at random moments: whatever the moment,
// the state file recalls, the display table is whole, and what the killed run left half written
// is removed by the next run's saves.
TEST(Runner, KilledAtAnyMomentLeavesFilesThatRead) {
  testing::TempDir dir;
  dir.Write("tube.gmt", LongTube("NT-1:ST1:UT1", 50));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, 150);
  for (int round = 0; round < 8; ++round) {
    std::filesystem::remove(dir.File("checkstop"));
    Runner runner(dir, {"tube.gmt"});
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir.File("tube_state")); }));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir.File("checkstop")); }));
    const int ms = delay(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    runner.Signal(SIGKILL);
    ASSERT_EQ(runner.Wait(), 128 + SIGKILL);
    SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
    EXPECT_TRUE(Recalls(dir));
    if (std::filesystem::exists(dir.File("tube_out"))) {
      EXPECT_EQ(Values(dir.Read("tube_out")).size(), 100u);
    }
    for (const std::string& name : testing::TemporaryFiles(dir.Path())) {
      const std::size_t mark = name.find(".tmp.");
      const pid_t owner = mark == std::string::npos ? 0 : std::atoi(name.c_str() + mark + 5);
      ASSERT_GT(owner, 0) << name;
      EXPECT_TRUE(kill(owner, 0) != 0 && errno == ESRCH) << name << " belongs to a live process";
    }
  }
  dir.Write("tube.gmt", LongTube("NT2:ST1:UT1", 50));
  EXPECT_EQ(RunToEnd(dir, {"tube.gmt"}), 0);
  EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
  EXPECT_TRUE(Recalls(dir));
}

TEST(Runner, RecallContinuesTheSavedRun) {
  // Saved after iteration 4 (ST4), then 3 more iterations from the file: they repeat the
  // interrupted step, so they end where an uninterrupted run of 4 + 2 iterations ends.
  testing::TempDir dir;
  dir.Write("tube.gmt", Tube("NT4:ST4:SW4"));
  ASSERT_EQ(RunToEnd(dir, {"tube.gmt"}), 0);
  dir.Write("tube.gmt", Tube("NT3:SW4"));
  ASSERT_EQ(RunToEnd(dir, {"--recall", "tube.gmt"}), 0);
  const std::vector<double> recalled = Values(dir.Read("tube_out"));

  testing::TempDir straight;
  straight.Write("tube.gmt", Tube("NT6:SW4"));
  ASSERT_EQ(RunToEnd(straight, {"tube.gmt"}), 0);
  const std::vector<double> expected = Values(straight.Read("tube_out"));
  ASSERT_EQ(recalled.size(), 6u);
  ASSERT_EQ(expected.size(), 6u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(recalled[i], expected[i], 1e-5 * std::abs(expected[i])) << i;
  }
}

}  // namespace
}  // namespace dravik
