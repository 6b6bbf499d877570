// dravik-run: the batch face of Dravik, for machines without a display and for scripts.
//
//   dravik-run [options] MODEL.gmt      (options.cpp holds the table; --help lists it)
//
// Imports the model and runs it as "Recalc" does, with every end-of-iteration action; all files
// are written beside the model. Messages go to standard error prefixed "Dravik: ", questions take
// their default answer; a file that cannot be written is told once per run, and the run goes on.
// A stop request (a 1 in "checkstop"), SIGINT, SIGTERM or SIGHUP ends the run after the current
// iteration and saves the state; a second signal ends at once, removing this run's temporary
// files. SIGXFSZ is ignored, so a file-size limit fails a save like a full disk does. SIGUSR1
// saves the state at the end of the current iteration and the run goes on. --check looks at the
// model without running it (check.cpp). Field snapshots, probe series, PNG pictures and charts
// are written as the options ask (outputs.cpp).
//
// Exit status: 0 the run reached its iteration limit; 1 bad arguments, or a model that could not
// be imported, recalled or set up, or a probe outside it; 2 stopped by request or signal (state
// saved); 3 stopped by a negative density; 4 the run ended, but at least one save failed (also a
// stop whose final save failed).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QGuiApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "model/text_format.h"
#include "outputs.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "shell/image_surface.h"

#include "check.h"
#include "options.h"
#include "progress.h"

namespace {

using enum dravik::run::ExitStatus;

// Set by the handler of the stop signals; the only state it writes.
volatile std::sig_atomic_t gSignals = 0;
volatile std::sig_atomic_t gLastSignal = 0;
// Set by the handler of SIGUSR1, cleared by the save it asks for.
volatile std::sig_atomic_t gSaveRequested = 0;
// Set once before the run, read by the handler: the model directory and the part of a temporary
// file's name that marks it as this process's (".tmp.<pid>.").
int gModelDir = -1;
char gOwnMark[32] = {};

// Qt's own notes (a missing runtime directory and the like) would read as the model's messages;
// only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "Dravik: Qt: %s\n", text.toLocal8Bit().constData());
  }
}

bool HasOwnMark(const char* name) {
  for (const char* at = name; *at != '\0'; ++at) {
    std::size_t i = 0;
    while (gOwnMark[i] != '\0' && at[i] == gOwnMark[i]) ++i;
    if (gOwnMark[i] == '\0') return true;
  }
  return false;
}

// Removes this process's temporary files from the model directory, with system calls only, as
// a signal handler may.
void RemoveOwnTemporaries() {
  if (gModelDir < 0 || gOwnMark[0] == '\0') return;
  struct Entry {  // the head of struct linux_dirent64
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  lseek(gModelDir, 0, SEEK_SET);
  for (;;) {
    const long n = syscall(SYS_getdents64, gModelDir, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      if (HasOwnMark(entry->name)) unlinkat(gModelDir, entry->name, 0);
      at += entry->length;
    }
  }
}

void OnSignal(int sig) {
  if (gSignals > 0) {  // the second signal: no more waiting
    RemoveOwnTemporaries();
    _exit(kHardStop);
  }
  gLastSignal = sig;
  gSignals = gSignals + 1;
}

void OnSaveRequest(int) {
  gSaveRequested = 1;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;  // a save under way goes on; the run ends after the iteration
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnSaveRequest;
  sigaction(SIGUSR1, &action, nullptr);
  // A write beyond a file-size limit then fails with EFBIG and is told like any failed save,
  // instead of killing the run in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Lets the handler find this process's temporary files in `dir`.
void WatchTemporaries(const std::string& dir) {
  gModelDir = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string mark = ".tmp." + std::to_string(getpid()) + ".";
  if (mark.size() < sizeof gOwnMark) std::memcpy(gOwnMark, mark.c_str(), mark.size() + 1);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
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
    if (outputs_ != nullptr) outputs_->DisplayRefreshed();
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
  // The extra outputs of the options (snapshots, probe rows), then a save asked for by SIGUSR1.
  void IterationEnded(dravik::Model& m) override {
    if (outputs_ != nullptr) outputs_->IterationEnded(m, *this);
    if (gSaveRequested != 0) {
      gSaveRequested = 0;
      SaveOnRequest(m);
    }
  }
  void UseOutputs(dravik::RunOutputs& outputs) {
    outputs_ = &outputs;
    if (outputs.Options().png) surface_.SetFormat(dravik::ImageSurface::Format::kPng);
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
  dravik::RunOutputs* outputs_ = nullptr;
  bool stopRequested_ = false;
  bool negativeDensity_ = false;
};

// After the run: the final save of a stop, what was lost, and the exit status.
int FinishRun(dravik::Model& model, HeadlessPort& port) {
  int status = kLimitReached;
  const int sig = gLastSignal;
  if (port.StopRequested() || gSignals > 0) {
    status = kStopped;
    const std::string by = gSignals > 0 ? SignalName(sig) : "request";
    const std::string at = dravik::FormatWhole(model.IterCount);
    const std::string path = dravik::StateFilePath(model);
    if (dravik::SaveState(model, port)) {
      std::fprintf(stderr, "Dravik: stopped by %s after iteration %s; the state is saved in %s\n",
                   by.c_str(), at.c_str(), path.c_str());
    } else {
      std::fprintf(stderr,
                   "Dravik: stopped by %s after iteration %s, but the final save to %s failed\n",
                   by.c_str(), at.c_str(), path.c_str());
    }
  } else if (port.NegativeDensity()) {
    status = kDensityStop;
  }
  if (model.Notices.saveFailed) {
    std::string files;
    for (const std::string& file : model.Notices.failedFiles) {
      files += (files.empty() ? "" : ", ") + file;
    }
    std::fprintf(stderr, "Dravik: the run ended, but these files could not be written: %s\n",
                 files.c_str());
    status = kSaveFailed;
  }
  return status;
}

// Imports the model and runs it; returns the exit status.
int RunModel(int& argc, char** argv, const dravik::run::Options& options, dravik::Model& model,
             dravik::run::ProgressReport& progress) {
  // Always offscreen: a platform named in the environment (xcb, wayland) would need a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  QGuiApplication app(argc, argv);

  InstallSignalHandlers();

  model.BatchMode = 1;
  HeadlessPort port(model, progress);

  const dravik::run::ModelLocation where = dravik::run::LocateModel(options);
  WatchTemporaries(where.dir);
  if (!dravik::ReadGeometry(model, port, where.dir, where.file)) return kBadInput;
  if (options.rad && !dravik::ImportViewFactors(model, port)) return kBadInput;
  if (options.recall && !dravik::RecallState(model, port)) return kBadInput;

  dravik::RunOutputs outputs(options.outputs);
  if (!outputs.Begin(model, port, options.recall)) return kBadInput;
  port.UseOutputs(outputs);

  port.StartRun();
  const bool ran =
      options.recall ? dravik::ContinueRun(model, port) : dravik::RunSimulation(model, port);
  port.EndRun();
  if (!ran) return kBadInput;
  outputs.Finish(model, port);
  return FinishRun(model, port);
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
