/*
 * Turns command-line settings into header definitions and readies the output folder before a run.
 * ReadSetting only checks and rewrites one text; UseCommandLine then hands the collected
 * definitions to the model, and RunUntil appends one more to the same list. UseCommandLine
 * replaces that list, so it has to come before RunUntil, or the iteration limit is lost.
 */
#include "studies.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include "model/text_format.h"

namespace dravik::run {
namespace {

// The run parameters of the header that --set takes as CODE=VALUE, and those that take an index
// as CODEi=VALUE.
constexpr std::array<std::string_view, 11> kPlainCodes = {"DT", "NT", "UT", "ST", "FT", "LT",
                                                          "TR", "SA", "SI", "SW", "SD"};
constexpr std::array<std::string_view, 2> kIndexedCodes = {"GG", "GP"};
// The codes of a cell's properties, which the header gives the default cell.
constexpr std::array<std::string_view, 16> kCellCodes = {
    "TT", "PP", "RH", "CP", "LA", "ET", "RR", "HH", "CC", "WT", "WP", "WC", "WV", "VV", "DD", "FF"};
// Written out by hand, so a code added to kPlainCodes or kIndexedCodes has to be added here too.
constexpr std::string_view kTaken =
    "--set takes the header's run parameters DT, NT, UT, ST, FT, LT, TR, SA, SI, SW, SD, GGi "
    "and GPi";

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Empty text is refused explicitly, since all_of holds for it; otherwise "GG=9.81" would pass
// without an index.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A number in the form the header reads: digits, a point, signs and a decimal exponent, and
// nothing else (no "inf", no "nan").
bool IsNumber(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' ||
           ch == 'E';
  });
  return plain && ParseDataNumber(text).has_value();
}

}  // namespace

Setting ReadSetting(std::string_view text) {
  const auto refuse = [&](const std::string& why) {
    return Setting{"", "--set " + std::string(text) + ": " + why};
  };
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return refuse("give CODE=VALUE, as in DT=0.0001");
  std::string code(text.substr(0, equals));
  UpperCaseAscii(code);
  const std::string_view value = text.substr(equals + 1);
  // Both views point into `code`, which must not change from here on. The min keeps substr from
  // throwing on a code of one letter or none.
  const std::string_view name = std::string_view(code).substr(0, 2);
  const std::string_view index =
      std::string_view(code).substr(std::min<std::size_t>(2, code.size()));
  // Looks at the first two letters only and comes first, so that "TT=300" gets this reason instead
  // of the general one below.
  if (Among(kCellCodes, name)) {
    return refuse(std::string(name) +
                  " is a code of the cells, which the command line does not change; " +
                  std::string(kTaken) + ".");
  }
  const bool plain = Among(kPlainCodes, name) && index.empty();
  const bool indexed = Among(kIndexedCodes, name) && AllDigits(index);
  if (Among(kIndexedCodes, name) && !indexed) {
    return refuse(std::string(name) + " takes an index after the code, as in " + std::string(name) +
                  "2=" + std::string(value.empty() ? "1" : value) + ".");
  }
  if (!plain && !indexed) {
    return refuse(code + " is no run parameter of the header; " + std::string(kTaken) + ".");
  }
  if (!IsNumber(value)) return refuse("the value \"" + std::string(value) + "\" is no number.");
  // The semicolon keeps the index apart from the value: without it "GG2=9.81" would become
  // "GG29.81".
  return {code + (indexed ? ";" : "") + std::string(value), ""};
}

void UseCommandLine(const Options& options, Model& model) {
  model.OutDir = options.outputDir;
  model.HeaderOverrides = options.definitions;
}

bool MakeOutputFolder(const Options& options, const Peers& peers, UserPort& port) {
  bool made = true;
  if (!options.outputDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.outputDir, error);
    // The folder itself decides, because create_directories returns false for one that already
    // exists.
    made = std::filesystem::is_directory(options.outputDir);
    if (!made) {
      port.Message("The output folder " + options.outputDir + " could not be created" +
                   (error ? ": " + error.message() : std::string()) + ". No run was started.");
    }
  }
  // Reached with or without a folder name and after a failure too, so that every part takes part
  // in the agreement.
  return Agree(peers, port, made);
}

bool RunUntil(const Options& options, Model& model, UserPort& port, int32_t done) {
  if (!options.until) return true;
  if (*options.until <= done) {
    port.Message("--until " + FormatWhole(*options.until) + ": the run is at iteration " +
                 FormatWhole(done) + " already. No run was started; give an iteration after it.");
    return false;
  }
  // With --until 5000 after a recall at iteration 1200 this adds "NT3800".
  model.HeaderOverrides.push_back("NT" + FormatWhole(int64_t{*options.until} - done));
  return true;
}

}  // namespace dravik::run
