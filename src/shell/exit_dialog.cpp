/*
 * Builds the three-button exit dialog at a fixed size and ignores requests to close it.
 */
#include "shell/exit_dialog.h"

#include <QCloseEvent>

#include "shell/window_style.h"

namespace dravik {

ExitDialog::ExitDialog(const Twips& twips) {
  setWindowTitle(QStringLiteral("You Called?"));
  SetWindowFont(*this);
  SetBackground(*this, QColor(192, 255, 192));
  setFixedSize(twips.Size(2775, 2070));

  const auto button = [&](const char* caption, int top) {
    // The buttons share one left edge and width; tops 600 apart and heights of 495 leave gaps of
    // 105.
    return AddButton(*this, twips, caption, 240, top, 1335, 495);
  };
  Command1 = button("Save and Exit", 120);
  Command2 = button("EXIT (no save)", 720);
  Command3 = button("Cancel/Pause", 1320);
}

void ExitDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
}

}  // namespace dravik
