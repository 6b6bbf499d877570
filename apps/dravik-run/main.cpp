// dravik-run: the batch face of Dravik, for machines without a display and for scripts.
//
//   dravik-run [--recall] [--rad] [--threads N] MODEL.gmt
//
// Imports the model and runs it as "Recalc" does, with every end-of-iteration action; all files
// are written beside the model. Messages go to standard error prefixed "Dravik: ", questions take
// their default answer; a file that cannot be written is told once per run, and the run goes on.
// A stop request (a 1 in "checkstop"), SIGINT, SIGTERM or SIGHUP ends the run after the current
// iteration and saves the state; a second signal ends at once, removing this run's temporary
// files. SIGXFSZ is ignored, so a file-size limit fails a save like a full disk does.
//
// Exit status: 0 the run reached its iteration limit; 1 bad arguments, or a model that could not
// be imported, recalled or set up; 2 stopped by request or signal (state saved); 3 stopped by a
// negative density; 4 the run ended, but at least one save failed (also a stop whose final save
// failed).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QGuiApplication>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "model/text_format.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "shell/image_surface.h"

#ifndef DRAVIK_VERSION
#define DRAVIK_VERSION "0"
#endif

namespace {

// Exit status of the runner.
enum ExitStatus : int {
  kLimitReached = 0,
  kBadInput = 1,
  kStopped = 2,
  kDensityStop = 3,
  kSaveFailed = 4,
  kHardStop = 130,  // a second signal
};

// Set by the signal handler; the only state it writes.
volatile std::sig_atomic_t gSignals = 0;
volatile std::sig_atomic_t gLastSignal = 0;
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

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;  // a save under way goes on; the run ends after the iteration
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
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

// The number of threads a run uses when --threads is not given.
int DefaultThreads() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

std::string Usage() {
  return "usage: dravik-run [options] MODEL.gmt\n"
         "Runs a Dravik model without a display; every file is written beside the model.\n"
         "  --recall     recall MODEL_state and continue it instead of starting fresh\n"
         "  --rad        import the view factors of MODEL_rad before the run\n"
         "  --threads N  run on N threads (default: " +
         std::to_string(DefaultThreads()) +
         ", the cores of this machine)\n"
         "  --help       show this text\n"
         "  --version    show the version\n"
         "Exit status: 0 iteration limit reached, 1 bad arguments or model, 2 stopped by request\n"
         "or signal (state saved), 3 negative density, 4 the run ended but at least one save\n"
         "failed (also a stop whose final save failed).\n";
}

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
  int threads = 0;  // 0: DefaultThreads()
  std::string model;
};

// A whole number of at least 1, or 0.
int ThreadCount(std::string_view text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && n >= 1 ? n : 0;
}

// Parses the arguments; returns an exit status when the program should end at once.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage().c_str(), stdout);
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
    } else if (arg == "--threads" || arg.starts_with("--threads=")) {
      const bool joined = arg.size() > 9;
      const std::string_view value =
          joined ? arg.substr(10) : (i + 1 < argc ? std::string_view(argv[++i]) : "");
      options.threads = ThreadCount(value);
      if (options.threads == 0) {
        const std::string shown = value.empty() ? "" : ", not \"" + std::string(value) + "\"";
        std::fprintf(stderr, "Dravik: --threads needs a whole number of at least 1%s\n%s",
                     shown.c_str(), Usage().c_str());
        return 1;
      }
    } else if (!arg.empty() && arg.front() == '-') {
      std::fprintf(stderr, "Dravik: unknown option %s\n%s", argv[i], Usage().c_str());
      return 1;
    } else if (options.model.empty()) {
      options.model = arg;
    } else {
      std::fprintf(stderr, "Dravik: only one model can be run at a time\n%s", Usage().c_str());
      return 1;
    }
  }
  if (options.model.empty()) {
    std::fprintf(stderr, "Dravik: no model given\n%s", Usage().c_str());
    return 1;
  }
  return -1;
}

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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseArguments(argc, argv, options); status >= 0) return status;
  InstallSignalHandlers();
#ifdef _OPENMP
  omp_set_num_threads(options.threads > 0 ? options.threads : DefaultThreads());
#endif

  // Always offscreen: a platform named in the environment (xcb, wayland) would need a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  QGuiApplication app(argc, argv);

  dravik::Model model;
  model.BatchMode = 1;
  HeadlessPort port(model);

  const std::filesystem::path path(options.model);
  std::string dir = path.parent_path().string();
  if (dir.empty()) dir = ".";
  WatchTemporaries(dir);
  if (!dravik::ReadGeometry(model, port, dir, path.filename().string())) return kBadInput;
  if (options.rad && !dravik::ImportViewFactors(model, port)) return kBadInput;
  if (options.recall && !dravik::RecallState(model, port)) return kBadInput;

  port.StartRun();
  const bool ran =
      options.recall ? dravik::ContinueRun(model, port) : dravik::RunSimulation(model, port);
  port.EndRun();
  if (!ran) return kBadInput;
  return FinishRun(model, port);
}
