/*
 * Builds the fixed-size command window from a layout converted to pixels by Twips, and turns the
 * window's close box into a callback.
 */
#include "shell/command_window.h"

#include <QCloseEvent>

#include "shell/window_style.h"

namespace dravik {

CommandWindow::CommandWindow(const Twips& twips) {
  setWindowTitle(QStringLiteral("Commands"));
  SetWindowFont(*this);
  setFixedSize(twips.Size(2640, 5370));
  move(twips.Point(270, 450));

  const auto button = [&](const char* caption, int left, int top, int width, int height) {
    return AddButton(*this, twips, caption, left, top, width, height);
  };
  // Neighbouring buttons overlap by 15 layout units: \"Recalc\" covers 0 to 855 and \"Cont\"
  // starts at 840. Keep the overlap when moving one of them.
  Command1 = button("import geometry", 0, 0, 1695, 495);
  Command2 = button("Recalc", 0, 480, 855, 495);
  Command5 = button("Cont", 840, 480, 855, 495);
  Command4 = button("disp", 0, 960, 855, 495);
  Command8 = button("import rad", 840, 960, 855, 495);

  Text1 = new QPlainTextEdit(this);
  Text1->setGeometry(twips.Rect(0, 1440, 1695, 855));
  Text1->setLineWrapMode(QPlainTextEdit::NoWrap);

  Dir1 = new DirectoryList(this);
  Dir1->setGeometry(twips.Rect(0, 2400, 2175, 990));
  File1 = new FileList(QStringLiteral("*.gmt"), this);
  File1->setGeometry(twips.Rect(0, 3600, 2175, 1260));

  Command6 = button("Save", 0, 4920, 735, 375);
  Command7 = button("Recall", 720, 4920, 735, 375);
}

void CommandWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event stops Qt from hiding the window, so what happens next is up to the
  // callback, which may be unset.
  event->ignore();
  if (onCloseRequest) onCloseRequest();
}

}  // namespace dravik
