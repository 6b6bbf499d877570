// The headless runner as a process: its exit status, the stop request file, signals and the
// continuation of a saved run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dravik-run/exit_status.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "io/atomic_file.h"
#include "io/text_files.h"
#include "persistence/spectrum.h"
#include "persistence/state_file.h"
#include "support/current_dir.h"
#include "support/dead_process.h"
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

// A model name of 238 characters: the state file's name is legal, its temporary's would not be
// without shortening. The run saves, and removes what a killed run of the same model left.
TEST(Runner, AModelWithA238CharacterNameSaves) {
  testing::TempDir dir;
  const std::string model(238, 'm');
  dir.Write(model + ".gmt", Tube("NT2:ST1"));
  const pid_t dead = testing::DeadProcess();
  const std::string left =
      TemporaryPrefixFor(dir.File(model + "_state")) + std::to_string(dead) + ".0";
  std::ofstream(left) << "left by a killed run";
  ASSERT_TRUE(std::filesystem::exists(left));
  EXPECT_EQ(RunToEnd(dir, {model + ".gmt"}), 0) << dir.Read("stderr.txt");
  EXPECT_EQ(SavedIteration(dir.Read(model + "_state")), "2");
  EXPECT_FALSE(dir.Read(model + "_out").empty());
  EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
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

namespace dravik {
namespace {

// The files in a folder and its subfolders, by their path within it, with the runner's own
// standard output and error left out.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).generic_string();
    if (entry.is_regular_file() && name != "stdout.txt" && name != "stderr.txt") {
      names.insert(name);
    }
  }
  return names;
}

// The files of tube.gmt besides the model, read from `dir` (a folder of them).
std::map<std::string, std::string> TubeOutputs(const testing::TempDir& dir,
                                               const std::string& folder = "") {
  std::map<std::string, std::string> files;
  const std::string base = folder.empty() ? dir.Path() : dir.File(folder);
  for (const std::string& name : FilesIn(base)) {
    // Pictures carry the time of day in their names; the chart pictures, Qt's rendering.
    if (name == "tube.gmt" || name == "checkstop" || name.ends_with(".png")) continue;
    files[name] = dir.Read(folder.empty() ? name : folder + "/" + name);
  }
  return files;
}

// --set acts as a definition at the end of the header would: every file of the run is the one
// of the model whose header says the same.
TEST(RunnerStudies, SetActsAsTheLastDefinitionOfTheHeader) {
  struct Case {
    std::string header;
    std::vector<std::string> args;
    std::string same;  // the header that says the same
  };
  const Case cases[] = {
      {"NT5", {"--set", "NT=3"}, "NT3"},
      {"NT5", {"--set", "dt=5e-6"}, "NT5:DT5E-6"},                 // codes in any case
      {"NT4:UT3", {"--set", "UT=1", "--set", "UT=2"}, "NT4:UT2"},  // the last one wins
      {"NT3:ST1:GG2;-9.81",
       {"--set", "GG2=9.81", "--set", "GP11=0.5"},
       "NT3:ST1:GG2;9.81:GP11;0.5"},
      {"NT3",
       {"--set", "SW=2", "--set", "SA=2", "--set", "SI=1", "--set", "SD=0"},
       "NT3:SW2:SA2:SI1:SD0"},
      {"NT3:LT1",
       {"--set", "ST=1", "--set", "TR=2", "--set", "LT=2", "--set", "FT=0"},
       "NT3:LT1:ST1:TR2:LT2:FT0"},
  };
  for (const Case& c : cases) {
    testing::TempDir set, same;
    set.Write("tube.gmt", Tube(c.header));
    same.Write("tube.gmt", Tube(c.same));
    std::vector<std::string> args = c.args;
    args.push_back("tube.gmt");
    ASSERT_EQ(RunToEnd(set, args), 0) << c.same << set.Read("stderr.txt");
    ASSERT_EQ(RunToEnd(same, {"tube.gmt"}), 0) << c.same;
    const std::map<std::string, std::string> expected = TubeOutputs(same);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(TubeOutputs(set) == expected) << c.same;
  }
}

// --until N ends a fresh run and a continued one at iteration N, as the NT that leads there does;
// an N the run has reached already is refused before the run.
TEST(RunnerStudies, UntilEndsTheRunAtTheIterationGiven) {
  testing::TempDir until, nt;
  until.Write("tube.gmt", Tube("NT2:ST4"));
  nt.Write("tube.gmt", Tube("NT4:ST4"));
  ASSERT_EQ(RunToEnd(until, {"--until", "4", "tube.gmt"}), 0);
  ASSERT_EQ(RunToEnd(nt, {"tube.gmt"}), 0);
  EXPECT_TRUE(TubeOutputs(until) == TubeOutputs(nt));
  EXPECT_EQ(SavedIteration(until.Read("tube_state")), "4");

  // From the state of iteration 4 on to 7: three iterations, whatever NT says.
  nt.Write("tube.gmt", Tube("NT3:ST7"));
  until.Write("tube.gmt", Tube("NT-1:ST7"));
  ASSERT_EQ(RunToEnd(until, {"--recall", "--until", "7", "tube.gmt"}), 0);
  ASSERT_EQ(RunToEnd(nt, {"--recall", "tube.gmt"}), 0);
  EXPECT_TRUE(TubeOutputs(until) == TubeOutputs(nt));
  EXPECT_EQ(SavedIteration(until.Read("tube_state")), "7");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case refused[] = {
      {{"--recall", "--until", "7", "tube.gmt"}, "--until 7: the run is at iteration 7 already."},
      {{"--recall", "--until", "3", "tube.gmt"}, "--until 3: the run is at iteration 7 already."},
      {{"--until", "0", "tube.gmt"}, "--until 0: the run is at iteration 0 already."},
  };
  for (const Case& c : refused) {
    const std::string state = until.Read("tube_state");
    EXPECT_EQ(RunToEnd(until, c.args), 1) << c.message;
    EXPECT_NE(until.Read("stderr.txt").find("Dravik: " + c.message), std::string::npos)
        << until.Read("stderr.txt");
    EXPECT_EQ(until.Read("tube_state"), state);
  }
}

// --output-dir puts every output of the run in its folder, the same files as beside the model,
// and --recall reads the state there; the model's folder keeps the model and the stop request.
TEST(RunnerStudies, OutputDirHoldsEveryOutputOfTheRun) {
  testing::TempDir beside, apart;
  for (const testing::TempDir* dir : {&beside, &apart}) {
    dir->Write("tube.gmt", Tube("NT4:ST2:LT1:UT2:FT2"));
  }
  const std::vector<std::string> outputs = {"--vtk-every", "2", "--probe", "1,0", "--png", "--plot",
                                            "--spectrum",  "3", "tube.gmt"};
  ASSERT_EQ(RunToEnd(beside, outputs), 0);
  std::vector<std::string> args = {"--output-dir", "runs/a"};
  args.insert(args.end(), outputs.begin(), outputs.end());
  ASSERT_EQ(RunToEnd(apart, args), 0) << apart.Read("stderr.txt");

  EXPECT_EQ(FilesIn(apart.Path()).size(), FilesIn(beside.Path()).size());
  std::set<std::string> modelFolder;
  for (const std::string& name : FilesIn(apart.Path())) {
    if (!name.starts_with("runs/a/")) modelFolder.insert(name);
  }
  EXPECT_EQ(modelFolder, (std::set<std::string>{"checkstop", "tube.gmt"}));
  const std::map<std::string, std::string> expected = TubeOutputs(beside);
  for (const char* name : {"tube_state", "tube_out", "tube_log", "tube_probes.csv", "tube.pvd",
                           "tube_0000004.vtr", "DK_spectrum"}) {
    EXPECT_TRUE(expected.contains(name)) << name;
  }
  EXPECT_TRUE(TubeOutputs(apart, "runs/a") == expected);
  const std::set<std::string> inFolder = FilesIn(apart.File("runs/a"));
  for (const char* chart : {"tube_spectrum.png", "tube_probes_pressure.png"}) {
    EXPECT_TRUE(inFolder.contains(chart)) << chart;
  }
  EXPECT_EQ(std::count_if(inFolder.begin(), inFolder.end(),
                          [](const std::string& name) { return name.starts_with("tube_2"); }),
            2);  // the pictures of iterations 2 and 4

  // The continuation reads the state of the folder; there is none beside the model.
  ASSERT_EQ(RunToEnd(apart, {"--output-dir", "runs/a", "--recall", "--until", "6", "tube.gmt"}), 0)
      << apart.Read("stderr.txt");
  EXPECT_EQ(SavedIteration(apart.Read("runs/a/tube_state")), "6");
  EXPECT_FALSE(std::filesystem::exists(apart.File("tube_state")));

  // A folder that cannot be made is refused before the run.
  apart.Write("blocked", "a file in the way");
  EXPECT_EQ(RunToEnd(apart, {"--output-dir", "blocked/run", "tube.gmt"}), 1);
  EXPECT_EQ(apart.Read("stderr.txt")
                .rfind("Dravik: The output folder blocked/run could not be "
                       "created",
                       0),
            0u)
      << apart.Read("stderr.txt");
}

// --spectrum writes the file of the desktop's Spectrum command for the state the run ended with.
TEST(RunnerStudies, SpectrumIsTheDesktopCommandsAtTheEnd) {
  testing::TempDir dir;
  dir.Write("tube.gmt", Tube("NT3:ST3"));
  ASSERT_EQ(RunToEnd(dir, {"--spectrum", "4", "tube.gmt"}), 0);
  const std::string written = dir.Read("DK_spectrum");
  EXPECT_NE(dir.Read("stderr.txt").find("Dravik: Spectrum Done!\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("tube_spectrum.png")));  // no --plot

  // The desktop's command after the same run.
  std::filesystem::remove(dir.File("DK_spectrum"));
  {
    const testing::CurrentDir here(dir.Path());
    testing::RecordingPort port;
    port.answers = {"4"};
    Model m;
    m.BatchMode = 1;
    ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), "tube.gmt"));
    ASSERT_TRUE(RunSimulation(m, port));
    ASSERT_TRUE(ComputeSpectrum(m, port));
  }
  EXPECT_EQ(dir.Read("DK_spectrum"), written);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5);
}

}  // namespace
}  // namespace dravik
