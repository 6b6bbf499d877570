// dravik-run: the batch face of Dravik, for machines without a display and for scripts.
//
//   dravik-run [--recall] [--rad] [--vtk-every N] [--probe X1,X2..]... [--png] [--plot] MODEL.gmt
//
// Imports the model and runs it as "Recalc" does, with every end-of-iteration action; all files
// are written beside the model. Messages go to standard error prefixed "Dravik: ", questions take
// their default answer. A stop request (a 1 in "checkstop") or SIGINT/SIGTERM ends the run after
// the current iteration and saves the state; a second signal ends at once.
//
// Exit status: 0 the run reached its iteration limit; 1 bad arguments, or a model that could not
// be imported, recalled or set up; 2 stopped by request or signal (state saved); 3 stopped by a
// negative density.
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "model/text_format.h"
#include "outputs.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "shell/image_surface.h"

#ifndef DRAVIK_VERSION
#define DRAVIK_VERSION "0"
#endif

namespace {

volatile std::sig_atomic_t gSignals = 0;

// Qt's own notes (a missing runtime directory and the like) would read as the model's messages;
// only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "Dravik: Qt: %s\n", text.toLocal8Bit().constData());
  }
}

void OnSignal(int) {
  if (gSignals > 0) _exit(130);  // the second signal: no more waiting
  gSignals = gSignals + 1;
}

constexpr const char* kUsage =
    "usage: dravik-run [options] MODEL.gmt\n"
    "Runs a Dravik model without a display; every file is written beside the model.\n"
    "  --recall   recall MODEL_state and continue it instead of starting fresh\n"
    "  --rad      import the view factors of MODEL_rad before the run\n"
    "  --vtk-every N    write the cells' state for ParaView every N iterations and at the end:\n"
    "                   MODEL_0000100.vtu per snapshot, listed with its time in MODEL.pvd\n"
    "  --probe X1,X2..  record the cell at these 0-based coordinates at every display refresh\n"
    "                   in MODEL_probes.csv; may be repeated\n"
    "  --png      write the pictures as PNG instead of BMP\n"
    "  --plot     at the end, chart the probe series in MODEL_probes_QUANTITY.png\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 iteration limit reached, 1 bad arguments or model, 2 stopped by request or\n"
    "signal (state saved), 3 negative density.\n";

constexpr std::string_view kNegativeDensity = "Stopped because of negative density in point ";

class HeadlessPort : public dravik::UserPort {
 public:
  explicit HeadlessPort(dravik::Model& m) : model_(m), terminal_(isatty(STDERR_FILENO) != 0) {}

  void Message(std::string_view text) override {
    EndProgressLine();
    std::string line(text);
    for (std::size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) {
      line.replace(at, 2, "\n         ");
    }
    std::fprintf(stderr, "Dravik: %s\n", line.c_str());
    if (text.substr(0, kNegativeDensity.size()) == kNegativeDensity) negativeDensity_ = true;
  }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  // The main window's status text shows the iteration count at every display refresh.
  void SetStatusText(std::string_view text) override {
    if (outputs_ != nullptr) outputs_->DisplayRefreshed();
    if (model_.StopRun == 0 && !terminal_ && running_) Progress(true);
    (void)text;
  }
  void Yield() override {
    if (gSignals > 0 && model_.StopRun == 0) {
      model_.StopRun = 1;
      stopRequested_ = true;
    }
    if (terminal_ && running_) Progress(false);
  }
  // The exit dialog has no window here: a stop request means "Save and Exit".
  void ShowExitDialog() override { stopRequested_ = true; }
  dravik::Surface* Picture() override { return &surface_; }
  // The extra outputs of the options: snapshots and probe rows at the end of every iteration.
  void IterationEnded(dravik::Model& m) override {
    if (outputs_ != nullptr) outputs_->IterationEnded(m, *this);
  }
  void UseOutputs(dravik::RunOutputs& outputs) {
    outputs_ = &outputs;
    if (outputs.Options().png) surface_.SetFormat(dravik::ImageSurface::Format::kPng);
  }

  void StartRun() {
    running_ = true;
    startIter_ = model_.IterCount;
    start_ = last_ = std::chrono::steady_clock::now();
  }
  void EndRun() {
    if (running_) Progress(true);
    running_ = false;
    EndProgressLine();
  }
  bool StopRequested() const { return stopRequested_; }
  bool NegativeDensity() const { return negativeDensity_; }

 private:
  // "iteration 1200 of 5000 (24%), 310 it/s, 3.1e+07 cell-it/s, 12 s left".
  void Progress(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const int32_t done = model_.IterCount - startIter_;
    const double rate = seconds > 0 ? done / seconds : 0;
    std::string line = "iteration " + dravik::FormatWhole(model_.IterCount);
    if (model_.MaxIter >= 0) {
      const double share = model_.MaxIter > 0 ? 100.0 * model_.IterCount / model_.MaxIter : 100;
      line += " of " + dravik::FormatWhole(model_.MaxIter) + " (" +
              dravik::FormatWhole(static_cast<int64_t>(share)) + "%)";
    }
    char figures[160];
    std::snprintf(figures, sizeof figures, ", %.3g it/s, %.3g cell-it/s", rate,
                  rate * model_.nCells);
    line += figures;
    if (model_.MaxIter >= 0 && rate > 0) {
      const double left = (model_.MaxIter - model_.IterCount) / rate;
      std::snprintf(figures, sizeof figures, ", %.0f s left", left > 0 ? left : 0.0);
      line += figures;
    }
    if (terminal_) {
      std::fprintf(stderr, "\r%s\033[K", line.c_str());
      lineOpen_ = true;
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  void EndProgressLine() {
    if (lineOpen_) std::fputc('\n', stderr);
    lineOpen_ = false;
  }

  dravik::Model& model_;
  dravik::ImageSurface surface_;
  dravik::RunOutputs* outputs_ = nullptr;
  bool terminal_;
  bool running_ = false;
  bool lineOpen_ = false;
  bool stopRequested_ = false;
  bool negativeDensity_ = false;
  int32_t startIter_ = 0;
  std::chrono::steady_clock::time_point start_, last_;
};

struct Options {
  bool recall = false;
  bool rad = false;
  std::string model;
  dravik::OutputOptions outputs;
};

// Parses the arguments; returns an exit status when the program should end at once.
int ParseArguments(int argc, char** argv, Options& options) {
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("dravik-run %s\n", DRAVIK_VERSION);
      return 0;
    }
    if (arg == "--recall") {
      options.recall = true;
    } else if (arg == "--rad") {
      options.rad = true;
    } else if (const auto taken = dravik::ParseOutputOption(argc, argv, i, options.outputs, error);
               taken != dravik::OutputOption::kNotOurs) {
      if (taken == dravik::OutputOption::kBad) {
        std::fprintf(stderr, "Dravik: %s\n", error.c_str());
        return 1;
      }
    } else if (!arg.empty() && arg.front() == '-') {
      std::fprintf(stderr, "Dravik: unknown option %s\n%s", argv[i], kUsage);
      return 1;
    } else if (options.model.empty()) {
      options.model = arg;
    } else {
      std::fprintf(stderr, "Dravik: only one model can be run at a time\n%s", kUsage);
      return 1;
    }
  }
  if (options.model.empty()) {
    std::fprintf(stderr, "Dravik: no model given\n%s", kUsage);
    return 1;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseArguments(argc, argv, options); status >= 0) return status;

  // Always offscreen: a platform named in the environment (xcb, wayland) would need a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  QGuiApplication app(argc, argv);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  dravik::Model model;
  model.BatchMode = 1;
  HeadlessPort port(model);

  const std::filesystem::path path(options.model);
  std::string dir = path.parent_path().string();
  if (dir.empty()) dir = ".";
  if (!dravik::ReadGeometry(model, port, dir, path.filename().string())) return 1;
  if (options.rad && !dravik::ImportViewFactors(model, port)) return 1;
  if (options.recall && !dravik::RecallState(model, port)) return 1;

  dravik::RunOutputs outputs(options.outputs);
  if (!outputs.Begin(model, port, options.recall)) return 1;
  port.UseOutputs(outputs);

  port.StartRun();
  const bool ran =
      options.recall ? dravik::ContinueRun(model, port) : dravik::RunSimulation(model, port);
  port.EndRun();
  if (!ran) return 1;
  outputs.Finish(model, port);
  if (port.StopRequested() || gSignals > 0) {
    return dravik::SaveState(model, port) ? 2 : 1;
  }
  if (port.NegativeDensity()) return 3;
  return 0;
}
