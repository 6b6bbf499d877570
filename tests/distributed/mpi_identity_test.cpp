// dravik-run started by mpirun on 1 to 4 processes gives the files and messages of one process
// running alone, byte for byte, and fails the way one process fails, with each message once and
// no process left waiting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/mpi_run.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::Messages;
using testing::MpiRun;
using testing::Runner;
using testing::TempDir;
using testing::WaitFor;

// No run of these small models takes more than a few seconds, even under the sanitizers on a
// busy machine; one that does is taken to hang.
constexpr std::chrono::seconds kLimit{45};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string DataFile(const std::string& name) {
  return ReadFile(std::filesystem::path(DRAVIK_DISTRIBUTED_DIR) / name);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The pictures of `model` in a folder (or its subfolder `folder`), in name order, which is the
// order they were taken in.
std::vector<std::string> Pictures(const TempDir& dir, const std::string& model,
                                  const std::string& folder = "") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(folder))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(model + "_2") && name.ends_with(".bmp")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> pictures;
  for (const std::string& name : names) {
    pictures.push_back(dir.Read(folder.empty() ? name : folder + "/" + name));
  }
  return pictures;
}

// The iteration count a state file holds (its second line).
int SavedIteration(const std::string& state) {
  const std::size_t line2 = state.find('\n');
  return line2 == std::string::npos ? -1 : std::atoi(state.c_str() + line2 + 1);
}

// Every thread count gives the same results; two per process try the engine's threads inside a
// part, one for the process alone keeps the machine free for the other tests.
const std::vector<std::string> kOneThread = {"--threads", "1"};
const std::vector<std::string> kTwoThreads = {"--threads", "2"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A model run alone and by mpirun, side by side in two folders.
struct Pair {
  TempDir alone;
  TempDir shared;
  void Put(const std::string& name, const std::string& bytes) const {
    alone.Write(name, bytes);
    shared.Write(name, bytes);
  }
};

// The state, the display table, the run log, the probe series and the totals of `model` in the
// two folders are there in both or in neither, and byte for byte the same.
void ExpectSameFiles(const Pair& dirs, const std::string& model) {
  for (const std::string suffix : {"_state", "_out", "_log", "_probes.csv", "_totals.csv"}) {
    const std::string file = model + suffix;
    ASSERT_EQ(std::filesystem::exists(dirs.shared.File(file)),
              std::filesystem::exists(dirs.alone.File(file)))
        << file;
    // Not EXPECT_EQ on the texts: a difference would print thousands of lines.
    const std::string expected = dirs.alone.Read(file);
    const std::string actual = dirs.shared.Read(file);
    const auto differ =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    EXPECT_TRUE(expected == actual)
        << file << " differs first in line " << 1 + std::count(expected.begin(), differ.first, '\n')
        << ", at byte " << (differ.first - expected.begin()) << " of " << expected.size() << " ("
        << actual.size() << " written by mpirun): expected \""
        << expected.substr(static_cast<std::size_t>(differ.first - expected.begin()), 40)
        << "\", got \""
        << actual.substr(static_cast<std::size_t>(differ.second - actual.begin()), 40) << "\"";
  }
}

// Runs the model with `args` alone and by mpirun on `processes`, each in its folder: both reach
// the iteration limit and say the same.
void RunBothToTheEnd(const Pair& dirs, int processes, const std::vector<std::string>& args) {
  Runner alone(dirs.alone, Join(kOneThread, args));
  const int aloneStatus = alone.Wait(kLimit);
  MpiRun shared(dirs.shared, processes, Join(kTwoThreads, args));
  const int sharedStatus = shared.Wait(kLimit);
  ASSERT_EQ(aloneStatus, 0) << alone.Errors();
  EXPECT_EQ(sharedStatus, aloneStatus) << shared.Errors();
  EXPECT_EQ(Messages(shared.Errors()), Messages(alone.Errors()));
}

struct TestModel {
  const char* name;
  bool rad;                         // runs with --rad and its MODEL_rad
  bool golden;                      // from the engine's recorded models
  std::vector<std::string> probes;  // cells recorded in MODEL_probes.csv
  std::string header = "";          // definitions added to the first header field
};

std::string ModelText(const TestModel& model, const std::string& suffix) {
  const std::string file = std::string(model.name) + suffix;
  return model.golden ? ReadFile(std::filesystem::path(DRAVIK_GOLDEN_DIR) / file) : DataFile(file);
}

// The runs to compare: a fresh run, then the continuation of its saved state.
struct IdentityCase {
  TestModel model;
  int processes;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
  *out << c.model.name << " on " << c.processes;
}

class MpiIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(MpiIdentity, FreshRunAndRecallMatchOneProcess) {
  const auto& [model, processes] = GetParam();
  const std::string name = model.name;
  Pair dirs;
  std::string text = ModelText(model, ".gmt");
  text.insert(text.find_first_of("\t\r"), model.header);
  dirs.Put(name + ".gmt", text);
  std::vector<std::string> options;
  if (model.rad) {
    dirs.Put(name + "_rad", ModelText(model, "_rad"));
    options.push_back("--rad");
  }
  for (const std::string& probe : model.probes) options.insert(options.end(), {"--probe", probe});
  for (const bool recall : {false, true}) {
    SCOPED_TRACE(recall ? "--recall" : "fresh run");
    std::vector<std::string> args = options;
    if (recall) args.push_back("--recall");
    args.push_back(name + ".gmt");

    ASSERT_NO_FATAL_FAILURE(RunBothToTheEnd(dirs, processes, args));

    ExpectSameFiles(dirs, name);
    const std::vector<std::string> pictures = Pictures(dirs.alone, name);
    EXPECT_TRUE(model.golden || !pictures.empty());  // most recorded models take none
    EXPECT_TRUE(Pictures(dirs.shared, name) == pictures) << "the pictures differ";
  }
}

std::vector<IdentityCase> IdentityCases() {
  // shaft3d: 6 x 17 x 17 cells, every kind of cell and face, a run log, radiation links across
  // the parts. group4d: 4 x 3 x 2 x 7 cells of four dimensions with radiation links. The probes
  // lie in the first, a middle and the last part of every split. From the engine's recorded
  // models: block3d, four layers without radiation; plane2d, whose seven rows are shared out,
  // so that its pictures draw cells and positions of every part; row1d, sixteen cells of
  // one dimension with radiation links.
  const TestModel models[] = {{"shaft3d", true, false, {"3,9,7", "2,8,16", "1,1,0"}},
                              {"group4d", true, false, {"1,1,1,6", "0,2,0,3", "2,0,1,0"}},
                              {"block3d", false, true, {}},
                              {"plane2d", false, true, {"3,5"}, ":FT2"},
                              {"row1d", true, true, {"12"}}};
  std::vector<IdentityCase> cases;
  for (const TestModel& model : models) {
    for (int processes = 1; processes <= 4; ++processes) cases.push_back({model, processes});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, MpiIdentity, ::testing::ValuesIn(IdentityCases()),
                         [](const auto& info) {
                           return std::string(info.param.model.name) + "_np" +
                                  std::to_string(info.param.processes);
                         });

class MpiStudies : public ::testing::TestWithParam<IdentityCase> {};

// The options of a parameter study: run parameters set on the command line, an output folder,
// a continuation until an iteration and the spectrum at the end give the files of one process,
// all in the output folder, the spectrum summed in cell order as one process sums it.
TEST_P(MpiStudies, OutputFolderHoldsTheFilesOfOneProcess) {
  const auto& [model, processes] = GetParam();
  const std::string name = model.name;
  Pair dirs;
  dirs.Put(name + ".gmt", ModelText(model, ".gmt"));
  dirs.Put(name + "_rad", ModelText(model, "_rad"));
  const std::vector<std::string> study = {"--rad",    "--output-dir", "study/a", "--set",
                                          "ST=2",     "--set",        "FT=2",    "--set",
                                          "GG1=0.25", "--spectrum",   "12"};
  for (const bool recall : {false, true}) {
    SCOPED_TRACE(recall ? "--recall" : "fresh run");
    const std::vector<std::string> args =
        Join(study, recall ? std::vector<std::string>{"--recall", "--until", "8", name + ".gmt"}
                           : std::vector<std::string>{"--set", "NT=4", name + ".gmt"});
    ASSERT_NO_FATAL_FAILURE(RunBothToTheEnd(dirs, processes, args));

    ExpectSameFiles(dirs, "study/a/" + name);
    EXPECT_EQ(SavedIteration(dirs.shared.Read("study/a/" + name + "_state")), recall ? 8 : 4);
    const std::string spectrum = dirs.alone.Read("study/a/DK_spectrum");
    EXPECT_EQ(std::count(spectrum.begin(), spectrum.end(), '\n'), 13);
    EXPECT_TRUE(dirs.shared.Read("study/a/DK_spectrum") == spectrum) << "the spectra differ";
    const std::vector<std::string> pictures = Pictures(dirs.alone, name, "study/a");
    EXPECT_FALSE(pictures.empty());
    EXPECT_TRUE(Pictures(dirs.shared, name, "study/a") == pictures) << "the pictures differ";
    for (const auto& entry : std::filesystem::directory_iterator(dirs.shared.Path())) {
      const std::string file = entry.path().filename().string();
      EXPECT_TRUE(file == name + ".gmt" || file == name + "_rad" || file == "checkstop" ||
                  file == "study" || file.starts_with("std"))
          << file << " beside the model";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MpiStudies,
                         ::testing::Values(IdentityCase{{"shaft3d", true, false, {}}, 2},
                                           IdentityCase{{"shaft3d", true, false, {}}, 3},
                                           IdentityCase{{"group4d", true, false, {}}, 3}),
                         [](const auto& info) {
                           return std::string(info.param.model.name) + "_np" +
                                  std::to_string(info.param.processes);
                         });

class MpiDensityStop : public ::testing::TestWithParam<int> {};

// shaft3d with a time step forty times too long: the density becomes negative in cells of
// every part; each is named once, in cell order, and the run ends with status 3.
TEST_P(MpiDensityStop, NamesTheCellsOfOneProcess) {
  Pair dirs;
  std::string model = DataFile("shaft3d.gmt");
  model.replace(model.find("DT1E-5"), 6, "DT4E-4");
  dirs.Put("shaft3d.gmt", model);
  const std::vector<std::string> args = {"--threads", "1", "shaft3d.gmt"};
  Runner alone(dirs.alone, args);
  const int aloneStatus = alone.Wait(kLimit);
  MpiRun shared(dirs.shared, GetParam(), args);
  EXPECT_EQ(shared.Wait(kLimit), 3) << shared.Errors();
  ASSERT_EQ(aloneStatus, 3) << alone.Errors();
  const std::vector<std::string> messages = Messages(alone.Errors());
  EXPECT_GT(messages.size(), 10u);
  EXPECT_EQ(Messages(shared.Errors()), messages);
  ExpectSameFiles(dirs, "shaft3d");
}

INSTANTIATE_TEST_SUITE_P(Processes, MpiDensityStop, ::testing::Values(2, 3, 4),
                         [](const auto& info) { return "np" + std::to_string(info.param); });

// shaft3d with one cell's text replaced: the cell at (x, y) of layer z.
std::string Shaft3dWith(int x, int y, int z, const std::string& text) {
  std::string model = DataFile("shaft3d.gmt");
  const int line = 2 + 18 * z + y;  // 0-based: a header line and an L line, 18 lines a layer
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) at = model.find("\r\n", at) + 2;
  for (int i = 0; i < x; ++i) at = model.find('\t', at) + 1;
  const std::size_t end = model.find_first_of("\t\r", at);
  return model.replace(at, end - at, text);
}

// What is done to the model's folders before the failing run.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const Pair&)> prepare;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class MpiFailure : public ::testing::TestWithParam<FailureCase> {};

// A refusal ends every process with status 1 and tells the reason once, as one process does.
TEST_P(MpiFailure, RefusedOnceWithStatus1) {
  const FailureCase& c = GetParam();
  Pair dirs;
  c.prepare(dirs);
  Runner alone(dirs.alone, Join(kOneThread, c.args));
  const int aloneStatus = alone.Wait(kLimit);
  MpiRun shared(dirs.shared, 3, Join(kOneThread, c.args));
  const int sharedStatus = shared.Wait(kLimit);
  EXPECT_EQ(aloneStatus, 1) << alone.Errors();
  EXPECT_EQ(sharedStatus, 1) << shared.Errors();
  const std::vector<std::string> messages = Messages(shared.Errors());
  EXPECT_EQ(messages.size(), 1u) << shared.Errors();
  EXPECT_EQ(messages, Messages(alone.Errors()));
  EXPECT_LE(Count(shared.Errors(), "usage: dravik-run"), 1u);
}

// Where line `line` (from 1) of a text starts.
std::size_t LineStart(const std::string& text, int line) {
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
  return at;
}

// The saved state of a fresh run of shaft3d in both folders, then `edit` applied to it.
std::function<void(const Pair&)> SavedStateEdited(std::function<void(std::string&)> edit) {
  return [edit](const Pair& dirs) {
    dirs.Put("shaft3d.gmt", DataFile("shaft3d.gmt"));
    ASSERT_EQ(testing::RunToEnd(dirs.alone, {"--threads", "1", "shaft3d.gmt"}), 0);
    std::string state = dirs.alone.Read("shaft3d_state");
    edit(state);
    dirs.Put("shaft3d_state", state);
  };
}

const FailureCase kFailures[] = {
    {"ZeroCellSizeInLastPart",
     {"shaft3d.gmt"},
     [](const Pair& dirs) { dirs.Put("shaft3d.gmt", Shaft3dWith(2, 2, 15, "DD1;0")); }},
    {"ViewFactorLinkOutsideModel",
     {"--rad", "shaft3d.gmt"},
     [](const Pair& dirs) {
       dirs.Put("shaft3d.gmt", DataFile("shaft3d.gmt"));
       dirs.Put("shaft3d_rad", "0 0 2\r\n5 1700 0.1 0.5\r\n7 1735 0.1 0.5\r\n");
     }},
    {"BadOption", {"--threads", "0", "shaft3d.gmt"}, [](const Pair&) {}},
    {"ProbeOutsideModel",
     {"--probe", "0,0,17", "shaft3d.gmt"},
     [](const Pair& dirs) { dirs.Put("shaft3d.gmt", DataFile("shaft3d.gmt")); }},
    {"MissingModel", {"nothing.gmt"}, [](const Pair&) {}},
    // The state of shaft3d: four lines of counts, then blocks of 1734 values, six a line, each
    // block closed by an empty line; the first seven blocks are read back. Line 560 holds cells
    // of layer 15, in the last part of any split.
    {"StateWithBadNumberInLastPart",
     {"--recall", "shaft3d.gmt"},
     SavedStateEdited([](std::string& state) { state[LineStart(state, 560)] = 'x'; })},
    {"StateCutInMiddle", {"--recall", "shaft3d.gmt"}, SavedStateEdited([](std::string& state) {
       state.resize(LineStart(state, 1500) + 10);
     })},
    {"StateOfAnotherModel", {"--recall", "shaft3d.gmt"}, SavedStateEdited([](std::string& state) {
       state.replace(0, state.find('\r'), " 1733 ");
     })},
};

INSTANTIATE_TEST_SUITE_P(Refusals, MpiFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Models whose density becomes not a number rather than negative; processes: how many share it.
struct NotANumberCase {
  const char* name;
  int processes;
  std::vector<std::string> args;
  std::function<void(const Pair&)> prepare;
};

void PrintTo(const NotANumberCase& c, std::ostream* out) {
  *out << c.name << " on " << c.processes;
}

class MpiNotANumber : public ::testing::TestWithParam<NotANumberCase> {};

// A density that is not a number stops a shared run as it stops one process: every such cell
// named once, in cell order, status 3 and the files of one process.
TEST_P(MpiNotANumber, StopsAsOneProcessStops) {
  const NotANumberCase& c = GetParam();
  Pair dirs;
  c.prepare(dirs);
  Runner alone(dirs.alone, Join(kOneThread, c.args));
  const int aloneStatus = alone.Wait(kLimit);
  MpiRun shared(dirs.shared, c.processes, Join(kOneThread, c.args));
  EXPECT_EQ(shared.Wait(kLimit), 3) << shared.Errors();
  ASSERT_EQ(aloneStatus, 3) << alone.Errors();
  const std::vector<std::string> messages = Messages(alone.Errors());
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.front().starts_with("Dravik: Stopped because of negative density in point"))
      << alone.Errors();
  EXPECT_EQ(Messages(shared.Errors()), messages);
  const std::string model = c.args.back().substr(0, c.args.back().find('.'));
  ExpectSameFiles(dirs, model);
}

const NotANumberCase kNotANumber[] = {
    // Three cells in a row with CR LF line ends; the pressure overflows at once.
    {"OneDimensional",
     2,
     {"line.gmt"},
     [](const Pair& dirs) {
       dirs.Put("line.gmt", "L\tNT4:DT0.5:UT1\t\t\r\nPP1E38\t\t\tTT1E30\r\nL\t\t\t\r\n");
     }},
    // One cell in the middle layer with a temperature beyond single precision.
    {"HugeTemperature",
     3,
     {"shaft3d.gmt"},
     [](const Pair& dirs) { dirs.Put("shaft3d.gmt", Shaft3dWith(2, 2, 8, "TT1e39")); }},
    // A saved heat content that is not a number, in a cell of the middle layers.
    {"RecalledNotANumber",
     3,
     {"--recall", "shaft3d.gmt"},
     [](const Pair& dirs) {
       SavedStateEdited([](std::string& state) {
         const std::size_t at = LineStart(state, 1300);
         state.replace(at, state.find('\t', at) - at, "nan");
       })(dirs);
       // The recalled run appends to what the saved run wrote.
       for (const char* file : {"shaft3d_log", "shaft3d_out", "shaft3d_totals.csv"}) {
         dirs.shared.Write(file, dirs.alone.Read(file));
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, MpiNotANumber, ::testing::ValuesIn(kNotANumber),
                         [](const auto& info) {
                           return std::string(info.param.name) + "_np" +
                                  std::to_string(info.param.processes);
                         });

// A state that cannot replace its file (a folder of that name) ends the run of every process
// with status 4 once every part's text is taken, and is told as one process tells it; what was
// there is kept.
TEST(MpiSave, AStateThatCannotBeWrittenEndsWithStatus4AsOneProcess) {
  Pair dirs;
  dirs.Put("shaft3d.gmt", DataFile("shaft3d.gmt"));
  for (const TempDir* dir : {&dirs.alone, &dirs.shared}) {
    std::filesystem::create_directory(dir->File("shaft3d_state"));
    dir->Write("shaft3d_state/kept", "the previous state");
  }
  Runner alone(dirs.alone, Join(kOneThread, {"shaft3d.gmt"}));
  const int aloneStatus = alone.Wait(kLimit);
  MpiRun shared(dirs.shared, 3, Join(kTwoThreads, {"shaft3d.gmt"}));
  const int sharedStatus = shared.Wait(kLimit);
  EXPECT_EQ(aloneStatus, 4) << alone.Errors();
  EXPECT_EQ(sharedStatus, 4) << shared.Errors();
  EXPECT_EQ(Count(shared.Errors(), "could not be replaced"), 1u) << shared.Errors();
  EXPECT_EQ(Messages(shared.Errors()), Messages(alone.Errors()));
  EXPECT_EQ(dirs.shared.Read("shaft3d_state/kept"), "the previous state");
  EXPECT_EQ(dirs.shared.Read("shaft3d_out"), dirs.alone.Read("shaft3d_out"));
}

// One process alone runs a model of three layers; four processes cannot share it out by whole
// layers.
TEST(MpiParts, FewerSlicesThanProcessesRefused) {
  TempDir dir;
  std::string model = "DT1E-5:NT2\t\r\nL\t\r\n";
  for (int layer = 0; layer < 3; ++layer) model += "TT310\t\r\n\t\r\nL\t\r\n";
  dir.Write("thin.gmt", model);
  ASSERT_EQ(testing::RunToEnd(dir, {"--threads", "1", "thin.gmt"}), 0);
  MpiRun shared(dir, 4, {"--threads", "1", "thin.gmt"});
  EXPECT_EQ(shared.Wait(kLimit), 1);
  EXPECT_EQ(Messages(shared.Errors()),
            std::vector<std::string>{
                "Dravik: The structure of ./thin.gmt has 3 slices along dimension 3, its slowest; "
                "it cannot be shared among 4 processes, which need one slice each at least."});
}

// group4d with its iteration limit, state-save and picture intervals replaced.
std::string Group4d(int iterations, int saveEvery) {
  std::string model = DataFile("group4d.gmt");
  const auto set = [&](const std::string& code, int value) {
    const std::size_t at = model.find(code);
    const std::size_t end = model.find_first_of(":\t", at);
    model.replace(at, end - at, code + std::to_string(value));
  };
  set("NT", iterations);
  set("ST", saveEvery);
  set("FT", 1000000);
  return model;
}

// How a stop is asked for once the run is under way.
struct StopCase {
  const char* name;
  const char* by;                                          // as the stop message says
  std::function<bool(const TempDir&, const MpiRun&)> ask;  // false when it could not
  bool told;                // a signal: process 0 says at once that it stops and saves
  std::optional<int> exit;  // mpirun's status; none when mpirun was signalled, its own then
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name;
}

class MpiStop : public ::testing::TestWithParam<StopCase> {};

// A stop ends every process with status 2 after the same iteration, and the state it saves is
// that of one process running up to that iteration.
TEST_P(MpiStop, SavesTheStateOfOneProcessAtTheSameIteration) {
  const StopCase& c = GetParam();
  TempDir dir;
  dir.Write("group4d.gmt", Group4d(1000000, 1000000));
  dir.Write("group4d_rad", DataFile("group4d_rad"));
  MpiRun shared(dir, 3, {"--threads", "1", "--rad", "--progress", "json", "group4d.gmt"});
  ASSERT_TRUE(WaitFor([&] { return Count(shared.Output(), "\"iteration\":") >= 3; }))
      << shared.Errors();
  ASSERT_TRUE(c.ask(dir, shared));
  const int status = shared.Wait(kLimit);
  if (c.exit) {
    EXPECT_EQ(status, *c.exit) << shared.Errors();
  }

  // The view factors, what a signal makes process 0 say at once, then the stop.
  const std::vector<std::string> messages = Messages(shared.Errors());
  ASSERT_EQ(messages.size(), c.told ? 3u : 2u) << shared.Errors();
  const std::string prefix = std::string("Dravik: stopped by ") + c.by + " after iteration ";
  ASSERT_TRUE(messages.back().starts_with(prefix)) << messages.back();
  const int stopped = std::atoi(messages.back().c_str() + prefix.size());
  if (c.told) {
    // 168 cells in 14 blocks and no state saved before: the most they can take.
    EXPECT_EQ(messages[1], std::string("Dravik: ") + c.by + ": stopping after iteration " +
                               std::to_string(stopped) +
                               " and saving the state in ./group4d_state (up to 38.9 kB)");
  }
  const std::string state = dir.Read("group4d_state");
  EXPECT_EQ(SavedIteration(state), stopped);
  EXPECT_LE(state.size(), 38900u);
  // Once signalled, mpirun reads no more of what the processes print until they end, and
  // process 0 gives up a line that would wait: the last progress lines may be lost then.
  if (c.exit) {
    EXPECT_NE(Count(shared.Output(), "\"event\":\"end\""), 0u);
  }

  // One process running exactly that far, saving at its last iteration.
  TempDir alone;
  alone.Write("group4d.gmt", Group4d(stopped, stopped));
  alone.Write("group4d_rad", DataFile("group4d_rad"));
  ASSERT_EQ(testing::RunToEnd(alone, {"--threads", "1", "--rad", "group4d.gmt"}), 0);
  EXPECT_TRUE(alone.Read("group4d_state") == state) << "the saved states differ";
}

const StopCase kStops[] = {
    {"StopRequestFile", "request",
     [](const TempDir& dir, const MpiRun&) {
       dir.Write("checkstop", "1\r\n");
       return true;
     },
     false, 2},
    {"SigtermToProcess0", "SIGTERM",
     [](const TempDir&, const MpiRun& run) {
       const std::optional<pid_t> first = run.Rank(0);
       return first && kill(*first, SIGTERM) == 0;
     },
     true, 2},
    // mpirun passes a SIGTERM of its own to every process and kills them a while later.
    {"SigtermToMpirun", "SIGTERM",
     [](const TempDir&, const MpiRun& run) { return run.Signal(SIGTERM); }, true, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Stops, MpiStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dravik
