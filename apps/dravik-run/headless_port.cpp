#include "headless_port.h"

#include <QGuiApplication>

namespace dravik::run {
namespace {

// Qt's own notes (a missing runtime directory and the like) would read as the model's messages;
// only its errors are shown.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "Dravik: Qt: %s\n", text.toLocal8Bit().constData());
  }
}

}  // namespace

std::unique_ptr<QGuiApplication> StartQt(int& argc, char** argv) {
  // Always offscreen: a platform named in the environment (xcb, wayland) would need a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  return std::make_unique<QGuiApplication>(argc, argv);
}

int FinishRun(Model& model, bool stopped, const std::function<bool()>& save) {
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
