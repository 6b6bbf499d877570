// The command line of dravik-run: one table of options (options.cpp) filling one Options value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/threads.h"
#include "output/run_outputs.h"

namespace dravik::run {

enum class ProgressFormat { kText, kJson };

struct Options {
  std::string model;  // MODEL.gmt
  bool recall = false;
  bool rad = false;
  int threads = AvailableCores();  // every core this process may run on
  bool threadsGiven = false;       // --threads was on the command line
  bool check = false;
  bool json = false;
  ProgressFormat progress = ProgressFormat::kText;
  OutputOptions outputs;  // field output, probes, PNG pictures and charts
  // Parameter studies (studies.h).
  std::vector<std::string> settings;     // the --set values as given, CODE=VALUE
  std::vector<std::string> definitions;  // the same as header definitions, in order
  std::string outputDir;                 // --output-dir; empty: beside the model
  std::optional<int32_t> until;          // --until: the iteration the run ends at
  std::optional<int32_t> spectrum;       // --spectrum: the points of the spectrum at the end
};

// Where the model file lies: its directory ("." for a bare file name) and its file name.
struct ModelLocation {
  std::string dir;
  std::string file;
};
ModelLocation LocateModel(const Options& options);

// Reads the arguments into `options`. Returns the exit status when the program should end at
// once: 0 after --help (the option table on standard output) or --version, 1 after an unknown or
// malformed option or a missing or extra model (a message naming it on standard error). Whether
// a probe lies inside the model is only known once the model is read (RunOutputs::Begin).
std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options);

// Makes the engine's parallel passes use options.threads threads.
void ApplyThreads(const Options& options);

}  // namespace dravik::run
