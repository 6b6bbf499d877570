// Screenshots of the four windows of the desktop program, for the README. Run on an X display
// (scripts/screenshots starts a virtual one):
//
//   dravik_window_screenshots MODEL.gmt OUT_DIR
//
// Copies the model (one of the examples) into a scratch directory, where the run also writes its
// files, imports it, clicks "Recalc" and lets the run go to its end, clicks "disp" (which opens
// the display settings), closes the output window (which brings up the exit dialog) and saves
// each window, with its frame when a window manager draws one, as OUT_DIR/window_<name>.png.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "shell/prompter.h"
#include "shell/shell.h"

namespace {

// Messages go to standard error; questions take their default answer.
class ConsolePrompter final : public dravik::Prompter {
 public:
  void Message(std::string_view text) override {
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  void Notify(std::string_view text) override { Message(text); }
};

// Lets the window manager and the X server catch up.
void Settle(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

bool Save(QWidget& window, const QString& path) {
  window.raise();
  window.activateWindow();
  Settle(400);
  QScreen* screen = window.screen();
  const QRect frame = window.frameGeometry();
  const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (!shot.save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  std::fprintf(stderr, "wrote %s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: dravik_window_screenshots MODEL.gmt OUT_DIR\n");
    return 1;
  }
  const QFileInfo source(QString::fromLocal8Bit(argv[1]));
  const QString outDir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  const QString geometry = source.fileName();

  QTemporaryDir scratch;
  const QString models = scratch.path() + QStringLiteral("/models");
  QDir().mkpath(models);
  if (!QFile::copy(source.absoluteFilePath(), models + QLatin1Char('/') + geometry)) {
    std::fprintf(stderr, "could not copy %s\n", qPrintable(source.filePath()));
    return 1;
  }
  QDir::setCurrent(scratch.path());

  int ends = 0;
  dravik::Shell shell(std::make_unique<ConsolePrompter>(), [&](int) { ++ends; });
  // Free places on the screen for the two windows the system would place.
  shell.DK_dsp().move(18, 470);
  // As "dravik MODEL.gmt" imports it.
  shell.Start(models, QStringLiteral("dravik"), models + QLatin1Char('/') + geometry);
  if (shell.model().nDim == 0) {
    std::fprintf(stderr, "%s was not imported\n", qPrintable(geometry));
    return 1;
  }
  shell.DK_in().Command2->click();
  shell.DK_in().Command4->click();
  shell.DK_out().close();
  shell.DK_einde()->move(230, 30);
  Settle(500);

  bool ok = Save(shell.DK_in(), outDir + QStringLiteral("/window_commands.png"));
  ok = Save(shell.DK_out(), outDir + QStringLiteral("/window_output.png")) && ok;
  ok = Save(shell.DK_dsp(), outDir + QStringLiteral("/window_display.png")) && ok;
  ok = Save(*shell.DK_einde(), outDir + QStringLiteral("/window_exit.png")) && ok;
  return ok && ends == 0 ? 0 : 1;
}
