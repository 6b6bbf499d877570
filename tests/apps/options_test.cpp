// The runner's command line as a process: refused options, the help text, the thread count, the
// model check in text and JSON, JSON progress lines and the save on SIGUSR1.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_value.h"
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

// The match is byte for byte, so the fragments looked for below carry the padding, case and line
// ends of the runner's output.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Two rows of three 1 cm cells: a pressure step, one cell at 310 K held at its temperature, one
// face with a prescribed velocity and gravity along dimension 2.
std::string Tube(const std::string& header) {
  // The expected numbers of the check tests hang on these codes: the one WT-1 is the held
  // temperature counted as 1, the prescribed velocity of 2 is the fastest flow, and TT310 sets the
  // highest speed of sound. A code changed here moves them.
  return testing::Layer2D(header, {{"PP102000", "", "WT-1"}, {"", "TT310", "WV1;-1:VV1;2"}});
}

// A model the set-up refuses: a cell at 0 K.
std::string Refused() {
  // TT0 stands in the first cell, which is why the refusals below name cell 1 at coordinates 0.
  return testing::Row1D("NT5", {"TT0", "", ""});
}

// ASSERT_ macros need a function returning void, so a text that does not parse is recorded with
// EXPECT_ and the caller goes on with a JSON null.
JsonValue ParseOrFail(const std::string& text) {
  std::optional<JsonValue> v = JsonParser::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(JsonValue{nullptr});
}

// The first list is a copy, so the caller's stays as it was. Its items come first, which keeps the
// model name at the end of the second list last on the command line.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each line has to be a JSON value by itself. The newline that ends the text adds no element, but
// an empty line in between would be parsed too and fail.
std::vector<JsonValue> JsonLines(const std::string& text) {
  std::vector<JsonValue> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(ParseOrFail(line));
  return lines;
}

TEST(RunnerOptions, BadOptionsEndWithStatus1AndAreNamed) {
  // `named` is what standard error must hold: the option at fault or, where several faults share
  // an option, the part of the message that tells them apart.
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // No m.gmt is written to the folder. A model that cannot be opened gives status 1 as well, as
  // the missing file in JsonHoldsTheFacts shows, so the status alone would not prove that the
  // option was refused.
  const Case cases[] = {
      {{"--bogus", "m.gmt"}, "--bogus"},
      {{"--threads", "0", "m.gmt"}, "--threads"},
      {{"--threads", "two", "m.gmt"}, "--threads"},
      {{"--threads=1.5", "m.gmt"}, "--threads"},
      {{"--progress=xml", "m.gmt"}, "--progress"},
      {{"--vtk-every", "-3", "m.gmt"}, "--vtk-every"},
      {{"--probe", "1,x", "m.gmt"}, "--probe"},
      {{"--probe", "1,,2", "m.gmt"}, "--probe"},
      {{"--json", "m.gmt"}, "--json"},
      {{"--check", "--recall", "m.gmt"}, "--recall"},
      {{"--set", "TT=300", "m.gmt"}, "TT is a code of the cells"},
      {{"--set", "DD0=0.1", "m.gmt"}, "DD is a code of the cells"},
      {{"--set", "XX=1", "m.gmt"}, "--set XX=1: XX is no run parameter"},
      {{"--set", "DT", "m.gmt"}, "--set DT: give CODE=VALUE"},
      {{"--set", "DT=nan", "m.gmt"}, "\"nan\" is no number"},
      {{"--set", "DT=1:NT2", "m.gmt"}, "\"1:NT2\" is no number"},
      {{"--set", "GP=2", "m.gmt"}, "GP takes an index"},
      {{"--until", "5", "--set", "NT=3", "m.gmt"}, "--until and --set NT=3"},
      {{"--until", "x", "m.gmt"}, "--until"},
      {{"--spectrum", "-1", "m.gmt"}, "--spectrum"},
      {{"--recall"}, "MODEL.gmt"},
      // An unknown option is named, not taken for the missing model.
      {{"-dash.gmt"}, "-dash.gmt"},
      {{"--recall", "--bogus"}, "--bogus"},
      {{"a.gmt", "b.gmt"}, "b.gmt"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Runner runner(dir, c.args);
    EXPECT_EQ(runner.Wait(), 1) << c.named;
    const std::string errors = runner.Errors();
    EXPECT_TRUE(Contains(errors, "Dravik: ") && Contains(errors, c.named)) << errors;
  }
  // A run resets this file to " 0 \r\n" during its set-up, so finding nothing in it after the loop
  // covers the cases together.
  EXPECT_EQ(dir.Read("checkstop"), "");  // nothing ran
}

TEST(RunnerOptions, AModelNamedLikeAnOptionFollowsTwoDashes) {
  TempDir dir;
  dir.Write("-dash.gmt", Tube("DT0.000005:NT3"));
  // Without the two dashes this name is refused as an unknown option, as the table above has it.
  Runner runner(dir, {"--check", "--", "-dash.gmt"});
  EXPECT_EQ(runner.Wait(), 0) << runner.Errors();
  EXPECT_TRUE(Contains(runner.Output(), "The model is sound.")) << runner.Output();
}

TEST(RunnerOptions, HelpListsEveryOptionWithItsDefault) {
  TempDir dir;
  Runner runner(dir, {"--help"});
  ASSERT_EQ(runner.Wait(), 0);
  const std::string help = runner.Output();
  // The list is kept by hand: an option added to the runner is checked here once its name and
  // argument are added as the help prints them.
  for (const char* option :
       {"--recall", "--rad", "--threads N", "--check", "--json", "--progress text|json",
        "--vtk-every N", "--probe X1,X2,...", "--png", "--plot", "--set CODE=VALUE",
        "--output-dir DIR", "--until N", "--spectrum N"}) {
    // The newline and two spaces in front match an entry's own line, not a mention inside another
    // entry's text; the space behind keeps a longer name with the same beginning from matching.
    const std::size_t at = help.find(std::string("\n  ") + option + " ");
    ASSERT_NE(at, std::string::npos) << option;
    // An entry reaches to the next line that starts with an option. The search begins one
    // character on, or it would find the entry itself. After the last option it gives npos, and
    // the length npos - at, being more than what is left, takes the rest of the text.
    const std::size_t next = help.find("\n  -", at + 1);
    EXPECT_TRUE(Contains(help.substr(at, next - at), "(default: ")) << option;
  }
  EXPECT_TRUE(Contains(help, "(default: text)"));
  // The phrase has to stand within one line; a help text wrapped at another word would no longer
  // match.
  EXPECT_TRUE(Contains(help, "stable time step from each cell's size, speed of"));
  // A terminal of 80 columns shows every line whole.
  std::istringstream lines(help);
  // The size counts bytes without the newline, so a character outside ASCII would count as more
  // than one column.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(RunnerOptions, ThreadsSetsTheEngineThreadCount) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("DT0.000005:NT3"));
  Runner three(dir, {"--threads", "3", "--check", "--json", "tube.gmt"});
  ASSERT_EQ(three.Wait(), 0);
  // The check reports the thread count without running the model, so the option can be tested
  // apart from the results.
  EXPECT_EQ(ParseOrFail(three.Output())["threads"].Number(), 3);
  Runner all(dir, {"--check", "--json", "tube.gmt"});
  ASSERT_EQ(all.Wait(), 0);
  // Without the option the count may differ from machine to machine, so the test asks for no more
  // than one thread at least.
  EXPECT_GE(ParseOrFail(all.Output())["threads"].Number(), 1);

  // The thread count changes nothing in the results.
  ASSERT_EQ(RunToEnd(dir, {"--threads=1", "tube.gmt"}), 0);
  // The next run writes to the same file name, so this result has to be read before it starts.
  const std::string one = dir.Read("tube_out");
  ASSERT_EQ(RunToEnd(dir, {"--threads=4", "tube.gmt"}), 0);
  EXPECT_EQ(dir.Read("tube_out"), one);
}

TEST(RunnerCheck, ShowsTheModelWithoutTouchingAFile) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("DT0.000005:NT5:LT1:GG2;-9.81"));
  dir.Write("checkstop", "1\r\n");  // a stop request of a run going on here
  Runner runner(dir, {"--check", "tube.gmt"});
  ASSERT_EQ(runner.Wait(), 0) << runner.Errors();
  const std::string out = runner.Output();
  for (const char* line :
       {"Structure: 2 dimensions, 3 x 2 = 6 cells, 1 species", "  DT   5E-06 s ", "  UT   25 ",
        "display refresh interval  (default)", "  GG2  -9.81 m/s2 ", "held temperature (WT < 0)",
        "The model is sound."}) {
    EXPECT_TRUE(Contains(out, line)) << line << "\n" << out;
  }
  // The step of 5e-06 s is well under the stable step of about 3.08e-05 s that JsonHoldsTheFacts
  // expects for this duct.
  EXPECT_FALSE(Contains(out, "Warning: DT"));
  // A real run would have put " 0 \r\n" here and so wiped out the stop request meant for the other
  // run.
  EXPECT_EQ(dir.Read("checkstop"), "1\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("tube_log")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("tube_out")));

  dir.Write("refused.gmt", Refused());
  // With --check the refusal is part of the report, so it is looked for on standard output, not
  // among the errors.
  Runner refused(dir, {"--check", "refused.gmt"});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_TRUE(Contains(refused.Output(),
                       "The model is refused: Cell 1 (coordinates 0) has the "
                       "temperature 0"))
      << refused.Output();
}

// What --set and --until give is in force and marked as coming from the command line; what they
// leave is the header's or the default as before.
TEST(RunnerCheck, MarksWhatTheCommandLineSets) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("DT0.000005:NT5:GG2;-9.81"));
  // The list covers the ways a value can come about: DT and NT replace the header's, NT through
  // --until; GG1 and SA are new; GG2 stays the header's and UT is left to its default.
  const std::vector<std::string> set = {"--set", "DT=4e-6", "--set", "GG1=2",   "--set",
                                        "SA=50", "--until", "8",     "tube.gmt"};
  Runner text(dir, Join({"--check"}, set));
  ASSERT_EQ(text.Wait(), 0) << text.Errors();
  const std::string out = text.Output();
  // Most of these strings run to the newline, so a missing or surplus mark fails too: the GG2 line
  // must end without one, since its value is from the header. The last line repeats the settings
  // as typed, 4e-6, where the table prints 4E-06.
  for (const char* line :
       {"  DT   4E-06 s            time step  (command line)\n",
        "  NT   8                  iterations of the run (negative: no limit)  (command line)\n",
        "  UT   25                 display refresh interval  (default)\n",
        "  GG1  2 m/s2             gravity along dimension 1  (command line)\n",
        "  GG2  -9.81 m/s2         gravity along dimension 2\n",
        "  set on the command line: DT=4e-6 GG1=2 SA=50\n"}) {
    EXPECT_TRUE(Contains(out, line)) << line << "\n" << out;
  }

  // The same settings go to both forms of the report, so that text and JSON are held to the same
  // facts.
  Runner json(dir, Join({"--check", "--json"}, set));
  ASSERT_EQ(json.Wait(), 0);
  const JsonValue facts = ParseOrFail(json.Output());
  EXPECT_EQ(facts["parameters"]["DT"]["value"].Number(), 4e-06);
  EXPECT_EQ(facts["parameters"]["DT"]["source"].String(), "command line");
  EXPECT_FALSE(facts["parameters"]["DT"]["default"].Bool());
  EXPECT_EQ(facts["parameters"]["NT"]["source"].String(), "command line");
  EXPECT_EQ(facts["parameters"]["ST"]["source"].String(), "default");
  // The array counts from 0: entry 0 is GG1 from the command line, entry 1 is GG2 from the header.
  EXPECT_EQ(facts["gravity"][0]["source"].String(), "command line");
  EXPECT_EQ(facts["gravity"][1]["source"].String(), "header");
  // Just the --set options are listed, in the order given; --until changed NT but adds no entry.
  ASSERT_EQ(facts["set"].Items().size(), 3u);
  EXPECT_EQ(facts["set"][2].String(), "SA=50");

  // A value the set-up refuses makes the model refused, for the command line's reason.
  Runner refused(dir, {"--check", "--set", "DT=0", "tube.gmt"});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_TRUE(Contains(refused.Output(),
                       "The model is refused: On the command line, the time "
                       "step \"DT\" is 0"))
      << refused.Output();
}

TEST(RunnerCheck, JsonHoldsTheFacts) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("DT0.00001:NT5:GG2;-9.81"));
  Runner runner(dir, {"--check", "--json", "tube.gmt"});
  ASSERT_EQ(runner.Wait(), 0);
  const JsonValue facts = ParseOrFail(runner.Output());
  EXPECT_TRUE(facts["sound"].Bool());
  // The key is there in a sound model too, as null; a refused one has the reason as a string.
  EXPECT_TRUE(facts["refusal"].IsNull());
  EXPECT_EQ(facts["structure"]["cells"].Number(), 6);
  EXPECT_EQ(facts["structure"]["sizes"][0].Number(), 3);
  EXPECT_EQ(facts["structure"]["sizes"][1].Number(), 2);
  // The amount is left open, as it is no property of the model's physics; it just has to be
  // reported.
  EXPECT_GT(facts["memoryBytes"].Number(), 0);
  EXPECT_EQ(facts["parameters"]["DT"]["value"].Number(), 1e-05);
  EXPECT_FALSE(facts["parameters"]["DT"]["default"].Bool());
  EXPECT_EQ(facts["parameters"]["NT"]["value"].Number(), 5);
  EXPECT_EQ(facts["parameters"]["ST"]["value"].Number(), 10000);
  EXPECT_TRUE(facts["parameters"]["ST"]["default"].Bool());
  EXPECT_EQ(facts["gravity"][1]["value"].Number(), -9.81);
  EXPECT_FALSE(facts["gravity"][1]["default"].Bool());
  EXPECT_TRUE(facts["gravity"][0]["default"].Bool());
  // Cells 3 and 6 close their upper face along dimension 1, cells 4 to 6 along dimension 2.
  EXPECT_EQ(facts["cells"]["walls"].Number(), 4);
  EXPECT_EQ(facts["cells"]["heldTemperature"].Number(), 1);
  EXPECT_EQ(facts["cells"]["prescribedFaces"].Number(), 1);
  EXPECT_EQ(facts["cells"]["rampedFaces"].Number(), 0);
  // 2-D cells of 0.01 m: 0.01 m / sqrt(101300 / 298.15 x 310 K) = 0.01 / 324.54 m/s, less a
  // little for the conduction.
  const JsonValue& step = facts["timeStep"];
  EXPECT_NEAR(step["soundSpeed"].Number(), 324.54, 0.01);
  EXPECT_NEAR(step["stable"].Number(), 3.0812e-05, 1e-09);
  // The ratio is the step in use over the stable one, here about 0.325; over 1 the step is warned
  // of.
  EXPECT_NEAR(step["ratio"].Number(), 1e-05 / 3.0812e-05, 1e-4);
  // The suggestion stays below the estimate of 3.08e-05 s. The warning for DT0.0004 further down
  // quotes the same number, so the two expectations change together.
  EXPECT_EQ(step["suggested"].Number(), 2.7e-05);
  EXPECT_EQ(step["fastestFlow"].Number(), 2);  // the prescribed face
  EXPECT_FALSE(step["exceeded"].Bool());
  EXPECT_TRUE(facts["warnings"].Items().empty());

  // A step over the estimate is warned of; one 1.5 times the estimate or more makes the model
  // unsound.
  struct Over {
    const char* dt;
    // This one flag decides three expectations: the exit status, 0 or 1, the "sound" fact and,
    // turned round, "unstable".
    bool sound;
    const char* warning;
  };
  // Against the estimate of 3.0812e-05 s the steps are 1.07, 1.62 and 13 times as long. The first
  // stays under the limit of 1.5 and is just warned of; the other two are past it, each tested for
  // a different part of the message.
  for (const Over& over : {Over{"DT0.000033", true, "may make the run unstable"},
                           Over{"DT0.00005", false, "will stop with a negative density"},
                           Over{"DT0.0004", false, "Use DT 2.7E-05 s or less."}}) {
    dir.Write("over.gmt", Tube(std::string(over.dt) + ":NT5"));
    Runner json(dir, {"--check", "--json", "over.gmt"});
    EXPECT_EQ(json.Wait(), over.sound ? 0 : 1) << over.dt;
    const JsonValue o = ParseOrFail(json.Output());
    EXPECT_EQ(o["sound"].Bool(), over.sound) << over.dt;
    // An unsound model is not a refused one: the set-up took it, and the verdict comes from the
    // time step alone.
    EXPECT_TRUE(o["refusal"].IsNull());
    EXPECT_TRUE(o["timeStep"]["exceeded"].Bool());
    EXPECT_EQ(o["timeStep"]["unstable"].Bool(), !over.sound);
    // This has to be an ASSERT_, because the next line reads the first warning.
    ASSERT_EQ(o["warnings"].Items().size(), 1u) << over.dt;
    EXPECT_TRUE(Contains(o["warnings"][0].String(), over.warning)) << o["warnings"][0].String();
    Runner text(dir, {"--check", "over.gmt"});
    EXPECT_EQ(text.Wait(), over.sound ? 0 : 1);
    EXPECT_TRUE(Contains(text.Output(), over.sound ? "The model is sound."
                                                   : "The model is unsound: its time step DT is"))
        << text.Output();
  }

  dir.Write("refused.gmt", Refused());
  Runner refused(dir, {"--check", "--json", "refused.gmt"});
  EXPECT_EQ(refused.Wait(), 1);
  const JsonValue no = ParseOrFail(refused.Output());
  EXPECT_FALSE(no["sound"].Bool());
  EXPECT_TRUE(Contains(no["refusal"].String(), "has the temperature 0 (\"TT\")"));
  // The report of a refused model still has the structure, here the three cells of the row, but
  // ends before the parameters.
  EXPECT_EQ(no["structure"]["cells"].Number(), 3);
  EXPECT_FALSE(no.Has("parameters"));

  // A file name with a tab, quotes, a backslash, a Latin-1 byte and UTF-8 stays valid JSON.
  const std::string odd = "a\tb \"c\" \\ caf\xe9 \xc3\xa9t\xc3\xa9.gmt";
  Runner missing(dir, {"--check", "--json", odd});
  EXPECT_EQ(missing.Wait(), 1);
  const JsonValue none = ParseOrFail(missing.Output());
  // The lone Latin-1 byte e9 comes back as the UTF-8 pair c3 a9, while the pairs that were UTF-8
  // already stay as they are and are not converted twice.
  EXPECT_EQ(none["model"].String(), "a\tb \"c\" \\ caf\xc3\xa9 \xc3\xa9t\xc3\xa9.gmt");
  // Nothing could be read from this file, so even the structure that a refused model reports is
  // left out.
  EXPECT_FALSE(none.Has("structure"));
}

TEST(RunnerProgress, JsonLinesFollowTheRunAndEndWithTheOutcome) {
  TempDir dir;
  dir.Write("tube.gmt", Tube("DT0.000005:NT7:UT2"));
  Runner runner(dir, {"--progress=json", "tube.gmt"});
  ASSERT_EQ(runner.Wait(), 0);
  const std::vector<JsonValue> lines = JsonLines(runner.Output());
  // Two progress lines and the end line are the least accepted; how many more there are is left
  // open.
  ASSERT_GE(lines.size(), 3u);
  // Starting from 0 makes the first reported iteration 1 or later, and the strict comparison below
  // rules out a repeated one.
  double last = 0;
  // The bound leaves out the last line, which is the end event and has other keys.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const JsonValue& p = lines[i];
    EXPECT_EQ(p["event"].String(), "progress");
    EXPECT_GT(p["iteration"].Number(), last);
    last = p["iteration"].Number();
    EXPECT_EQ(p["maxIteration"].Number(), 7);
    // Time is the iteration times DT: iteration 7 is at 7 x 5e-06 = 3.5e-05 s.
    EXPECT_NEAR(p["time"].Number(), last * 5e-06, 1e-11);
    EXPECT_GE(p["itPerSecond"].Number(), 0);
  }
  // The final iteration must have its own progress line before the end event, so a reader of the
  // lines sees the run reach its limit.
  EXPECT_EQ(last, 7);
  const JsonValue& end = lines.back();
  EXPECT_EQ(end["event"].String(), "end");
  EXPECT_EQ(end["outcome"].String(), "completed");
  EXPECT_EQ(end["exitStatus"].Number(), 0);
  EXPECT_EQ(end["iteration"].Number(), 7);

  dir.Write("refused.gmt", Refused());
  // The option is given here as two arguments and above with an equals sign; both forms have to
  // work.
  Runner refused(dir, {"--progress", "json", "refused.gmt"});
  EXPECT_EQ(refused.Wait(), 1);
  const std::vector<JsonValue> failed = JsonLines(refused.Output());
  // A run that never started sends the end event alone, with no progress line before it.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["outcome"].String(), "failed");
  EXPECT_EQ(failed[0]["exitStatus"].Number(), 1);
}

// The iteration count of a state file (its second line).
int SavedIteration(const TempDir& dir) {
  std::istringstream in(dir.Read("tube_state"));
  // With nothing to read, both extractions fail and -1 stays. The callers wait for a number above
  // 0, so they can poll before the first save.
  int cells = 0, iteration = -1;
  in >> cells >> iteration;
  return iteration;
}

TEST(RunnerSignals, Usr1SavesTheStateAndTheRunGoesOn) {
  TempDir dir;
  // The run has to last long enough for two requests to be served on the way; with a much smaller
  // NT it could end first.
  dir.Write("tube.gmt", Tube("DT0.000005:NT10000:UT1000"));
  Runner runner(dir, {"tube.gmt"});
  // The handlers are in place once the set-up has reset the stop request file.
  ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
  // Sent before the handler is in place, SIGUSR1 would end the process, which is the signal's
  // default action.
  runner.Signal(SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return SavedIteration(dir) > 0; }));
  const int first = SavedIteration(dir);
  // A second request shows that the handler still works after its first use, and the higher
  // iteration it saves shows that the run went on in between.
  runner.Signal(SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return SavedIteration(dir) > first; }));
  // A state of iteration 10000 would be that of the finished run and prove nothing about a save on
  // the way.
  EXPECT_LT(SavedIteration(dir), 10000);
  EXPECT_EQ(runner.Wait(), 0);
  EXPECT_TRUE(Contains(runner.Errors(), "was saved on request (SIGUSR1); the run goes on."));
}

}  // namespace
}  // namespace dravik
