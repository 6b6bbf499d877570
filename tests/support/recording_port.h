// A user port that records everything the core shows and answers questions from a queue, so
// tests can check the exact texts and nothing ever blocks.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/user_port.h"

namespace dravik::testing {

class RecordingPort : public UserPort {
 public:
  void Message(std::string_view text) override { messages.emplace_back(text); }
  std::string Ask(std::string_view prompt, std::string_view defaultAnswer) override {
    prompts.emplace_back(prompt);
    if (answers.empty()) return std::string(defaultAnswer);
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void SetStatusText(std::string_view text) override { status.emplace_back(text); }
  void Yield() override {
    ++yields;
    if (onYield) onYield();  // acts like the user clicking while a run yields
  }
  void Beep() override { ++beeps; }
  void ShowExitDialog() override { ++exitDialogs; }
  LocalDateTime Now() const override { return clock; }
  Surface* Picture() override { return picture; }

  // The status text as the user sees it now.
  std::string StatusNow() const { return status.empty() ? std::string() : status.back(); }

  std::vector<std::string> messages;
  std::vector<std::string> prompts;
  std::deque<std::string> answers;
  std::vector<std::string> status;
  int yields = 0;
  int beeps = 0;
  int exitDialogs = 0;
  LocalDateTime clock{2026, 12, 18, 9, 30, 5};
  Surface* picture = nullptr;  // the output window's picture, when a test gives one
  std::function<void()> onYield;
};

}  // namespace dravik::testing
