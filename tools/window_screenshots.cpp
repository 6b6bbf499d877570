// Screenshots of the four windows of the desktop program, for the README. Run on an X display
// (scripts/screenshots starts a virtual one):
//
//   dravik_window_screenshots OUT_DIR
//
// Writes a small model (a room with a radiator under a window) into a scratch directory, where
// the run also writes its files, imports it, clicks "Recalc", clicks "disp" after 200 iterations
// (which ends the run and opens the display settings), closes the output window (which brings up
// the exit dialog) and saves each window, with its frame when a window manager draws one, as
// OUT_DIR/window_<name>.png.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// A room 30 cells wide and 20 high with walls all round: a radiator held at 60 degrees low on
// the left, a window held at 5 degrees on the right, a shelf in the middle, gravity downwards.
std::string RoomModel() {
  constexpr int kCols = 30;
  constexpr int kRows = 20;
  const auto line = [](const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i > 0 ? "\t" : "") + fields[i];
    return text + "\r\n";
  };
  std::vector<std::string> fields(kCols);
  fields[0] = "DT0.00002:NT100000:UT50:SW1:SI5:SA60:GG2;9.81:DD0;0.02";
  fields[1] = "TT293";
  std::string text = line(fields);
  fields.assign(kCols, "");
  fields[0] = "L";
  text += line(fields);
  for (int row = 0; row < kRows; ++row) {
    std::vector<std::string> cells(kCols);
    for (int col = 0; col < kCols; ++col) {
      std::string& cell = cells[static_cast<std::size_t>(col)];
      if (col == 0 || col == kCols - 1 || row == 0 || row == kRows - 1) cell = "WV0;2";
      if (col == 1 && row >= 12 && row <= 17) cell = "TT333:WT-1";
      if (col == kCols - 2 && row >= 3 && row <= 14) cell = "TT278:WT-1";
      if (row == 9 && col >= 10 && col <= 19) cell = "WV0;2";
    }
    text += line(cells);
  }
  fields.assign(kCols, "");
  fields[0] = "L";
  return text + line(fields);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dravik_window_screenshots OUT_DIR\n");
    return 1;
  }
  const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString geometry = QStringLiteral("room.gmt");

  QTemporaryDir scratch;
  const QString models = scratch.path() + QStringLiteral("/models");
  QDir().mkpath(models);
  QFile model(models + QLatin1Char('/') + geometry);
  if (!model.open(QIODevice::WriteOnly)) return 1;
  model.write(QByteArray::fromStdString(RoomModel()));
  model.close();
  QDir::setCurrent(scratch.path());

  int ends = 0;
  dravik::Shell shell(std::make_unique<ConsolePrompter>(), [&](int) { ++ends; });
  // Free places on the screen for the two windows the system would place.
  shell.DK_dsp().move(18, 470);
  shell.Start(models, QStringLiteral("dravik"));
  if (!shell.DK_in().File1->SelectFile(geometry)) {
    std::fprintf(stderr, "%s is not listed\n", qPrintable(geometry));
    return 1;
  }
  shell.DK_in().Command1->click();

  QTimer disp;
  disp.setInterval(0);
  QObject::connect(&disp, &QTimer::timeout, [&] {
    if (shell.model().IterCount < 200) return;
    disp.stop();
    shell.DK_in().Command4->click();
  });
  disp.start();
  shell.DK_in().Command2->click();

  shell.DK_out().close();
  shell.DK_einde()->move(230, 30);
  Settle(500);

  bool ok = Save(shell.DK_in(), outDir + QStringLiteral("/window_commands.png"));
  ok = Save(shell.DK_out(), outDir + QStringLiteral("/window_output.png")) && ok;
  ok = Save(shell.DK_dsp(), outDir + QStringLiteral("/window_display.png")) && ok;
  ok = Save(*shell.DK_einde(), outDir + QStringLiteral("/window_exit.png")) && ok;
  return ok && ends == 0 ? 0 : 1;
}
