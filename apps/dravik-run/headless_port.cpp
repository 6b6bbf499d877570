#include "headless_port.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <algorithm>
#include <iterator>

#include "persistence/state_text.h"

#include "input/model_check.h"

namespace dravik::run {
namespace {

// Qt's own notes (a missing runtime directory and the like) would read as the model's messages;
// only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "Dravik: Qt: %s\n", text.toLocal8Bit().constData());
  }
}

// A size in bytes in words, to three significant digits: "812 kB", "770 MB", "1.92 GB".
std::string SizeInWords(double bytes) {
  const char* const units[] = {"bytes", "kB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  while (bytes >= 999.5 && unit + 1 < std::size(units)) {
    bytes /= 1000;
    ++unit;
  }
  return FormatGeneral(bytes, 3) + " " + units[unit];
}

// How large the state file of `m` will be: the size of the last one (a state of the same model
// differs only in its values' digits), else the most that its cells and blocks can take (16
// characters for a value with its tab, a line end closing each row and each block).
std::string ExpectedStateSize(const Model& m) {
  struct stat info {};
  if (stat(StateFilePath(m).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    return "about " + SizeInWords(static_cast<double>(info.st_size)) + ", as the last save";
  }
  const double cells = WholeCells(m);
  const double rows = cells / std::max<int32_t>(1, WholeDimSize(m, 1));
  const double blocks = StateBlockCount(m);
  return "up to " + SizeInWords(blocks * (cells * 16 + rows * 2 + 2) + 64);
}

// A time in seconds, to four significant digits.
std::string Seconds(double value) {
  return FormatGeneral(value, 4) + " s";
}

// After the messages of a stop for a negative density: where it began, and how DT compares with
// the stable step estimate of the state the run started from.
std::string NegativeDensityHint(const Model& model) {
  const RunOutcome& o = model.Outcome;
  std::string hint = "Dravik: the first cell with a negative density is at (" +
                     WholeCoordinates(model, o.firstNegativeCell) + "); DT " + Seconds(model.DT) +
                     " is ";
  // Above the estimate, a step inside it; within it, the flow may have outgrown the speeds the
  // run started with: half the step.
  double target = model.DT * 0.5;
  if (o.stableStep > 0) {
    hint += FormatGeneral(model.DT / o.stableStep, 4) + " times the stable estimate of " +
            Seconds(o.stableStep);
    if (model.DT > o.stableStep) target = o.stableStep;
  } else {
    hint += "more than the model allows (no stable estimate is known)";
  }
  return hint + ": try DT " + Seconds(SuggestedStep(target)) + " or less";
}

}  // namespace

void HeadlessPort::TellSignalStop() {
  if (toldStop_ || StopSignals() == 0) return;
  toldStop_ = true;
  Message(std::string(SignalName(LastStopSignal())) + ": stopping after iteration " +
          FormatWhole(model_.IterCount) + " and saving the state in " + StateFilePath(model_) +
          " (" + ExpectedStateSize(model_) + ")");
}

std::unique_ptr<QGuiApplication> StartQt(int& argc, char** argv) {
  // Always offscreen: a platform named in the environment (xcb, wayland) would need a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  return std::make_unique<QGuiApplication>(argc, argv);
}

int FinishRun(Model& model, bool stopped, const std::function<bool()>& save) {
  if (model.Outcome.negativeDensity) {
    std::fprintf(stderr, "%s\n", NegativeDensityHint(model).c_str());
  }
  const int sig = LastStopSignal();
  if (stopped) {
    const std::string by = StopSignals() > 0 ? SignalName(sig) : "request";
    const std::string at = FormatWhole(model.IterCount);
    const std::string path = StateFilePath(model);
    if (save()) {
      std::fprintf(stderr, "Dravik: stopped by %s after iteration %s; the state is saved in %s\n",
                   by.c_str(), at.c_str(), path.c_str());
    } else {
      std::fprintf(stderr,
                   "Dravik: stopped by %s after iteration %s, but the final save to %s failed\n",
                   by.c_str(), at.c_str(), path.c_str());
    }
  }
  if (model.Outcome.saveFailed) {
    std::string files;
    for (const std::string& file : model.Notices.failedFiles) {
      files += (files.empty() ? "" : ", ") + file;
    }
    std::fprintf(stderr, "Dravik: the run ended, but these files could not be written: %s\n",
                 files.c_str());
  }
  return RunExitStatus(model.Outcome, stopped);
}

}  // namespace dravik::run
