// The modal message box and input box of the desktop program, behind an interface so that the
// tests of the windows answer them without anything waiting for a person.
#pragma once

#include <string>
#include <string_view>

namespace dravik {

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A modal message with an OK button only and the application title.
  virtual void Message(std::string_view text) = 0;
  // A modal question with a default answer and the application title; Cancel gives "".
  virtual std::string Ask(std::string_view prompt, std::string_view defaultAnswer) = 0;
  // A message that waits for no one: shown, modeless, and the caller goes on at once.
  virtual void Notify(std::string_view text) = 0;
};

// QMessageBox and QInputDialog, titled "Dravik", modal to the whole application; a notice is a
// modeless QMessageBox that is also written to standard error, for a program nobody watches.
class DialogPrompter final : public Prompter {
 public:
  void Message(std::string_view text) override;
  std::string Ask(std::string_view prompt, std::string_view defaultAnswer) override;
  void Notify(std::string_view text) override;
};

}  // namespace dravik
