#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/threads.h"
#include "studies.h"

#ifndef DRAVIK_VERSION
#define DRAVIK_VERSION "0"
#endif

namespace dravik::run {
namespace {

constexpr const char* kUsage = "usage: dravik-run [options] MODEL.gmt\n";
constexpr const char* kPurpose =
    "Runs a Dravik model without a display; every file is written beside the model\n"
    "unless --output-dir names another folder.\n";

constexpr const char* kFooter =
    "--check estimates the largest stable time step from each cell's size, speed of\n"
    "sound c = sqrt(Rgas x T), flow speed, conduction and viscosity (in 2-D about\n"
    "DD / c).\n"
    "A 1 written into the file checkstop, SIGINT or SIGTERM ends the run after the\n"
    "current iteration and saves the state; SIGUSR1 saves the state and the run goes\n"
    "on.\n"
    "Exit status: 0 iteration limit reached (or a sound model checked), 1 bad\n"
    "arguments or model, 2 stopped by request or signal (state saved), 3 negative\n"
    "density, 4 the run ended but at least one save failed (also a stop whose final\n"
    "save failed).";

constexpr std::size_t kNameColumn = 24;
constexpr std::size_t kHelpWidth = 80;
// Joins the words of a default, so that the help text never breaks it apart.
constexpr char kUnbroken = '\x1f';

// Breaks a text into lines of at most `width` characters at its spaces.
std::string Wrap(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t lineLength = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The extra 1 is the space before the word: at width 74 a line of 70 still takes a word of 3,
    // but not one of 4. A word longer than the width stays whole on a line of its own, and the
    // test for a non-empty line keeps a blank line from appearing before it.
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
  }
  // The joiners become spaces only now that every break is set; each counted as one character, so
  // the line lengths still hold.
  std::replace(out.begin(), out.end(), kUnbroken, ' ');
  return out;
}

// The help text: the usage line and the program's purpose, then every option with the name of
// its value only, and its description wrapped beside it.
class HelpFormat : public CLI::Formatter {
 public:
  HelpFormat() { column_width(kNameColumn); }
  std::string make_usage(const CLI::App*, std::string) const override {
    return std::string(kUsage) + kPurpose;
  }
  // The value's name is what option_text() set, such as N; flags and the model set none and show
  // nothing here.
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_option_text().empty() ? "" : " " + opt->get_option_text();
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    return Wrap(opt->get_description(), kHelpWidth - kNameColumn);
  }
};

// "(default: VALUE)"; "(default:" and the first word of the value stay on one line.
std::string Default(std::string_view text) {
  const std::size_t space = text.find(' ');
  std::string joined = " (default:";
  joined += kUnbroken;
  joined.append(text.substr(0, space));
  std::replace(joined.begin() + 1, joined.end(), ' ', kUnbroken);
  if (space != std::string_view::npos) joined.append(text.substr(space));
  return joined + ")";
}

// The option table: one entry per option, each with its default in its help text. The --probe
// values are read after the parse (ReadProbes).
void DeclareOptions(CLI::App& app, Options& o, std::string& progressText,
                    std::vector<std::string>& probeTexts, int32_t& until, int32_t& spectrum) {
  constexpr int kMaxWhole = std::numeric_limits<int32_t>::max();
  app.set_help_flag("-h,--help", "show this text and end");
  app.set_version_flag("--version", "dravik-run " DRAVIK_VERSION, "show the version and end");

  app.add_option("MODEL.gmt", o.model, "the geometry file of the model")->required();
  app.add_flag("--recall", o.recall,
               "continue the run saved in MODEL_state instead of starting afresh" + Default("off"));
  app.add_flag("--rad", o.rad,
               "import the radiation view factors of MODEL_rad before the run" + Default("off"));
  // More threads than this would only wait on each other, and too many could not be started.
  constexpr int kMaxThreads = 1024;
  app.add_option("--threads", o.threads,
                 "threads of the engine's passes over the cells, a whole number from 1 to " +
                     std::to_string(kMaxThreads) +
                     Default(std::to_string(o.threads) +
                             ", every core; under mpirun the cores of a machine shared among "
                             "its processes"))
      ->option_text("N")
      ->check(CLI::Range(1, kMaxThreads));
  CLI::Option* check = app.add_flag(
      "--check", o.check,
      "import and set the model up without running it and without writing a file, then show "
      "its structure, the run parameters in force, the cells of each kind, the memory it needs "
      "and the largest stable time step; exit 0 for a sound model, 1 for a refused one or a "
      "time step 1.5 times the stable one or more" +
          Default("off"));
  app.add_flag("--json", o.json, "with --check: the facts as one JSON object" + Default("off"))
      ->needs(check);
  check->excludes("--recall");
  app.add_option("--progress", progressText,
                 "progress as text lines on standard error, or as one JSON object per line on "
                 "standard output, with a last object for the outcome" +
                     Default("text"))
      ->option_text("text|json")
      ->check(CLI::IsMember({"text", "json"}));

  OutputOptions& out = o.outputs;
  app.add_option("--vtk-every", out.vtkEvery,
                 "write the cells' state for ParaView every N iterations and at the end: "
                 "MODEL_0000100.vtr per snapshot (.vtu where the cells do not make a "
                 "rectilinear grid), listed with its time in MODEL.pvd; 0 for never" +
                     Default("0"))
      ->option_text("N")
      ->check(CLI::Range(0, kMaxWhole));
  app.add_flag_callback(
      "--vtk-uncompressed", [&out] { out.vtkFormat.compress = false; },
      "write the snapshots' arrays as raw bytes instead of compressing them with zlib" +
          Default("compressed"));
  app.add_option("--probe", probeTexts,
                 "record the cell at these 0-based coordinates at every display refresh in "
                 "MODEL_probes.csv; may be given more than once" +
                     Default("none"))
      ->option_text("X1,X2,...")
      ->allow_extra_args(false);
  app.add_flag("--png", out.png, "write the pictures as PNG instead of BMP" + Default("off"));
  app.add_flag("--plot", out.plot,
               "at the end, chart the probe series in MODEL_probes_QUANTITY.png, the "
               "totals in MODEL_totals_QUANTITY.png and the spectrum of --spectrum in "
               "MODEL_spectrum.png" +
                   Default("off"));

  app.add_option("--set", o.settings,
                 "set a run parameter of the header as if CODE and VALUE stood at the end of "
                 "the header: DT, NT, UT, ST, FT, LT, TR, SA, SI, SW, SD, or GGi and GPi with "
                 "their index (GG2=-9.81); may be given more than once, the last one wins; "
                 "--check marks it as set on the command line" +
                     Default("none"))
      ->option_text("CODE=VALUE")
      ->allow_extra_args(false);
  app.add_option("--output-dir", o.outputDir,
                 "write every output of the run (state, display table, run log, pictures, "
                 "snapshots, probes, spectrum) into DIR, made when missing, and --recall reads "
                 "the state from there; the model and MODEL_rad are read where they lie, and "
                 "checkstop stays in the current folder" +
                     Default("beside the model"))
      ->option_text("DIR");
  app.add_option("--until", until,
                 "run until iteration N, also after --recall, instead of NT iterations more; N "
                 "must lie beyond the iteration the run starts from" +
                     Default("NT iterations"))
      ->option_text("N");
  app.add_option("--spectrum", spectrum,
                 "at the end, write the velocity spectrum of N + 1 random wave vectors to "
                 "DK_spectrum, as the desktop's Spectrum command does" +
                     Default("none"))
      ->option_text("N")
      ->check(CLI::Range(0, kMaxWhole));
}

// The header definitions of the --set values, which are refused when they are no run parameter
// of the header or no number, or when --until gives the run's length too.
void ReadSettings(Options& o) {
  for (const std::string& text : o.settings) {
    const Setting setting = ReadSetting(text);
    if (setting.definition.empty()) throw CLI::ValidationError(setting.refusal);
    if (o.until && setting.definition.starts_with("NT")) {
      throw CLI::ValidationError("--until and --set " + text +
                                 " both give the end of the run; give one of them");
    }
    o.definitions.push_back(setting.definition);
  }
}

// The probes of the --probe values; a value that is no list of whole numbers is refused.
void ReadProbes(const std::vector<std::string>& probeTexts, OutputOptions& out) {
  for (const std::string& text : probeTexts) {
    const std::optional<ProbePoint> probe = ParseProbePoint(text);
    if (!probe) {
      // A ValidationError is a ParseError, so ParseOptions reports a bad probe just as it reports
      // the library's own errors, with status 1.
      throw CLI::ValidationError(
          "--probe takes 0-based cell coordinates separated by commas (3,0,1), not " + text);
    }
    out.probes.push_back(*probe);
  }
}

// The message of a refused command line, and its exit status.
int RefuseArguments(const CLI::ParseError& error) {
  std::fprintf(stderr, "Dravik: %s\n%s(dravik-run --help lists every option)\n", error.what(),
               kUsage);
  return 1;
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options) {
  options = Options{};
  CLI::App app;
  app.name("dravik-run");
  app.formatter(std::make_shared<HelpFormat>());
  app.footer(kFooter);
  std::string progressText = "text";
  std::vector<std::string> probeTexts;
  int32_t until = 0;
  int32_t spectrum = 0;
  DeclareOptions(app, options, progressText, probeTexts, until, spectrum);
  try {
    app.parse(argc, argv);
    options.threadsGiven = app.count("--threads") > 0;
    if (app.count("--until") > 0) options.until = until;
    if (app.count("--spectrum") > 0) options.spectrum = spectrum;
    ReadProbes(probeTexts, options.outputs);
    ReadSettings(options);
  } catch (const CLI::CallForHelp&) {
    std::string help = app.help();
    if (help.empty() || help.back() != '\n') help += '\n';
    std::fputs(help.c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return 0;
  } catch (const CLI::RequiredError& error) {
    // An argument that looks like an option is never taken as the model, so an unknown one such
    // as -dash.gmt leaves the model missing; it is named as every unknown option is. A model
    // whose name starts with '-' is given after "--".
    const std::vector<std::string> unknown = app.remaining();
    if (unknown.empty()) return RefuseArguments(error);
    return RefuseArguments(CLI::ExtrasError(unknown));
  } catch (const CLI::ParseError& error) {
    return RefuseArguments(error);
  }
  options.progress = progressText == "json" ? ProgressFormat::kJson : ProgressFormat::kText;
  return std::nullopt;
}

ModelLocation LocateModel(const Options& options) {
  const std::filesystem::path path(options.model);
  // "runs/a.gmt" gives "runs" and "a.gmt"; a bare "a.gmt" has no parent path and gives "." as a
  // usable directory.
  return {path.has_parent_path() ? path.parent_path().string() : ".", path.filename().string()};
}

void ApplyThreads(const Options& options) {
  SetEngineThreads(options.threads);
}

}  // namespace dravik::run
