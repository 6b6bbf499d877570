#include "headless_port.h"

#include <QGuiApplication>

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
