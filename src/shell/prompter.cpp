/*
 * Shows a message or question as a Qt dialog and blocks the caller until it is answered. exec runs
 * its own event loop, so timers and other events are still handled meanwhile.
 */
#include "shell/prompter.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>

#include "model/user_port.h"
#include "shell/qt_text.h"

namespace dravik {
namespace {

QString Title() {
  return ToQString(kAppTitle);
}

}  // namespace

void DialogPrompter::Message(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, Title(), ToQString(text), QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

std::string DialogPrompter::Ask(std::string_view prompt, std::string_view defaultAnswer) {
  QInputDialog dialog;
  dialog.setWindowTitle(Title());
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextValue(ToQString(defaultAnswer));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowModality(Qt::ApplicationModal);
  // An accepted empty text gives the caller the same result as Cancel.
  if (dialog.exec() != QDialog::Accepted) return {};
  return ToStdString(dialog.textValue());
}

}  // namespace dravik
