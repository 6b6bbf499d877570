// dravik-run: the batch face of Dravik, for machines without a display and for scripts.
//
//   dravik-run [options] MODEL.gmt      (options.cpp holds the table; --help lists it)
//
// Imports the model and runs it as "Recalc" does, with every end-of-iteration action; all files
// are written beside the model. Messages go to standard error prefixed "Dravik: ", questions take
// their default answer. A stop request (a 1 in "checkstop") or SIGINT/SIGTERM ends the run after
// the current iteration and saves the state; a second signal ends at once. SIGUSR1 saves the state
// at the end of the current iteration and the run goes on. --check looks at the model without
// running it (check.cpp).
//
// Exit status: 0 the run reached its iteration limit; 1 bad arguments, or a model that could not
// be imported, recalled or set up; 2 stopped by request or signal (state saved); 3 stopped by a
// negative density.
#include <unistd.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "model/text_format.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "shell/image_surface.h"

#include "check.h"
#include "options.h"
#include "progress.h"
#include "save_request.h"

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

constexpr std::string_view kNegativeDensity = "Stopped because of negative density in point ";

class HeadlessPort : public dravik::UserPort {
 public:
  HeadlessPort(dravik::Model& m, dravik::run::ProgressReport& progress)
      : model_(m), progress_(progress) {}

  void Message(std::string_view text) override {
    progress_.EndLine();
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
    progress_.AtRefresh(model_);
    (void)text;
  }
  void Yield() override {
    if (gSignals > 0 && model_.StopRun == 0) {
      model_.StopRun = 1;
      stopRequested_ = true;
    }
    progress_.AtYield(model_);
  }
  // The exit dialog has no window here: a stop request means "Save and Exit".
  void ShowExitDialog() override { stopRequested_ = true; }
  dravik::Surface* Picture() override { return &surface_; }
  void IterationEnded(dravik::Model& m) override {
    if (dravik::run::TakeSaveRequest()) SaveOnRequest(m);
  }

  void StartRun() { progress_.StartRun(model_); }
  void EndRun() { progress_.EndRun(model_); }
  bool StopRequested() const { return stopRequested_; }
  bool NegativeDensity() const { return negativeDensity_; }

 private:
  // A save asked for by SIGUSR1; SaveState reports its own failure.
  void SaveOnRequest(dravik::Model& m) {
    if (dravik::SaveState(m, *this)) {
      Message("The state of iteration " + dravik::FormatWhole(m.IterCount) +
              " was saved on request (SIGUSR1); the run goes on.");
    }
  }

  dravik::Model& model_;
  dravik::run::ProgressReport& progress_;
  dravik::ImageSurface surface_;
  bool stopRequested_ = false;
  bool negativeDensity_ = false;
};

// Imports the model and runs it; returns the exit status.
int RunModel(int& argc, char** argv, const dravik::run::Options& options, dravik::Model& model,
             dravik::run::ProgressReport& progress) {
  // Always offscreen: a platform named in the environment (xcb, wayland) would need a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  QGuiApplication app(argc, argv);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  dravik::run::InstallSaveRequest();

  model.BatchMode = 1;
  HeadlessPort port(model, progress);

  const std::filesystem::path path(options.model);
  std::string dir = path.parent_path().string();
  if (dir.empty()) dir = ".";
  if (!dravik::ReadGeometry(model, port, dir, path.filename().string())) return 1;
  if (options.rad && !dravik::ImportViewFactors(model, port)) return 1;
  if (options.recall && !dravik::RecallState(model, port)) return 1;

  port.StartRun();
  const bool ran =
      options.recall ? dravik::ContinueRun(model, port) : dravik::RunSimulation(model, port);
  port.EndRun();
  if (!ran) return 1;
  if (port.StopRequested() || gSignals > 0) {
    return dravik::SaveState(model, port) ? 2 : 1;
  }
  if (port.NegativeDensity()) return 3;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  dravik::run::Options options;
  if (const std::optional<int> status = dravik::run::ParseOptions(argc, argv, options)) {
    return *status;
  }
  dravik::run::ApplyThreads(options);
  if (options.check) return dravik::run::CheckCommand(options);

  dravik::Model model;
  dravik::run::ProgressReport progress(options.progress);
  const int status = RunModel(argc, argv, options, model, progress);
  progress.Outcome(model, status);
  return status;
}
