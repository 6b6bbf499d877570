// The one way the model, input, engine, display and file code reach the person using the
// program. The desktop shell, the headless runner and the tests each implement it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class Surface;
struct Model;

// A local calendar date and time, as the clock of the port gives it.
struct LocalDateTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The application title of every message box and input box.
inline constexpr std::string_view kAppTitle = "Dravik";

class UserPort {
 public:
  virtual ~UserPort() = default;

  // A modal message with an OK button only; returns when the user has dismissed it.
  virtual void Message(std::string_view text) = 0;
  // A question with a default answer; Cancel gives an empty answer.
  virtual std::string Ask(std::string_view prompt, std::string_view defaultAnswer) = 0;
  // Replaces the status text of the main window (its text box Text1).
  virtual void SetStatusText(std::string_view text) = 0;
  // Lets the user-interface event loop run once; commands may run inside it.
  virtual void Yield() = 0;
  // The system beep.
  virtual void Beep() {}
  // Shows the exit dialog ("Save and Exit", "EXIT (no save)", "Cancel/Pause") without waiting
  // for the user's choice; a stop request brings it up.
  virtual void ShowExitDialog() {}
  // The current local date and time.
  virtual LocalDateTime Now() const;
  // The picture surface of the output window; null where there is none.
  virtual Surface* Picture() { return nullptr; }
  // Called once at the very end of every iteration of a run, after the stop poll, with the
  // model as a save would write it and the derived quantities of the last stage. Front ends hang
  // their own per-iteration work here (extra outputs, a save on request); the default does
  // nothing.
  virtual void IterationEnded(Model&) {}
};

// A port that shows nothing: it keeps the messages, gives every question its default answer and
// ignores the rest. Every part of a shared model but the first talks through one, and so does a
// look at a model that reports what it found in its own way.
class QuietPort : public UserPort {
 public:
  void Message(std::string_view text) override { messages.emplace_back(text); }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
  // The last message, or an empty text.
  std::string LastMessage() const { return messages.empty() ? std::string() : messages.back(); }

  std::vector<std::string> messages;
};

}  // namespace dravik
