// The main command window DK_in, "Commands": the directory and file lists and the commands that
// import a geometry, run, continue, open the display settings, save, recall and import view
// factors. It only lays out its controls; the shell connects them to the operations.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "shell/file_lists.h"
#include "shell/twips.h"

namespace dravik {

class CommandWindow final : public QWidget {
 public:
  explicit CommandWindow(const Twips& twips);

  QPushButton* Command1;  // "import geometry"
  QPushButton* Command2;  // "Recalc"
  QPushButton* Command4;  // "disp"
  QPushButton* Command5;  // "Cont"
  QPushButton* Command6;  // "Save"
  QPushButton* Command7;  // "Recall"
  QPushButton* Command8;  // "import rad"
  QPlainTextEdit* Text1;  // status output
  DirectoryList* Dir1;
  FileList* File1;  // the "*.gmt" files of Dir1's directory

  // Called for every close request; the window refuses them all and stays open.
  std::function<void()> onCloseRequest;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace dravik
