/*
 * Shows texts in Qt boxes, converting them to QString on the way in and answers back to UTF-8 on
 * the way out; two calls block in a nested event loop, one returns at once.
 */
#include "shell/prompter.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <cstdio>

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

void DialogPrompter::Notify(std::string_view text) {
  // A string_view need not end in a null, so the length is passed explicitly.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  // On the heap because the box outlives this call; with no parent, WA_DeleteOnClose is what frees
  // it.
  auto* box = new QMessageBox(QMessageBox::NoIcon, Title(), ToQString(text), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

std::string DialogPrompter::Ask(std::string_view prompt, std::string_view defaultAnswer) {
  QInputDialog dialog;
  dialog.setWindowTitle(Title());
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextValue(ToQString(defaultAnswer));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Cancel and an accepted empty field both return "", so callers cannot tell them apart.
  if (dialog.exec() != QDialog::Accepted) return {};
  return ToStdString(dialog.textValue());
}

}  // namespace dravik
