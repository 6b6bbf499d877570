// The exit dialog DK_einde, "You Called?": the only way to end the program from its windows. It
// is modeless, so the other windows stay usable while it is shown; its close box does nothing.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "shell/twips.h"

namespace dravik {

class ExitDialog final : public QWidget {
 public:
  explicit ExitDialog(const Twips& twips);

  QPushButton* Command1;  // "Save and Exit"
  QPushButton* Command2;  // "EXIT (no save)"
  QPushButton* Command3;  // "Cancel/Pause"

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace dravik
