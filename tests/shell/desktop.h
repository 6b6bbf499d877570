// The desktop program for tests: the real windows on Qt's offscreen platform, with message and
// input boxes that record what they show and answer from a queue, an end of the program that is
// only counted, and a way to act in the middle of a run, as a user clicking between iterations.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/prompter.h"
#include "shell/shell.h"
#include "support/current_dir.h"
#include "support/temp_dir.h"

namespace dravik::testing {

class RecordingPrompter final : public Prompter {
 public:
  void Message(std::string_view text) override {
    messages.emplace_back(text);
    if (onMessage) onMessage(messages.back());
  }
  std::string Ask(std::string_view prompt, std::string_view defaultAnswer) override {
    prompts.emplace_back(prompt);
    if (answers.empty()) return std::string(defaultAnswer);
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }

  void Notify(std::string_view text) override { notices.emplace_back(text); }

  std::vector<std::string> messages;
  std::vector<std::string> notices;  // shown without waiting
  std::vector<std::string> prompts;
  std::deque<std::string> answers;
  std::function<void(const std::string&)> onMessage;
};

struct Desktop {
  TempDir dir;
  CurrentDir cwd{dir.Path()};  // the stop request file lands in the test's own directory
  RecordingPrompter* prompter = new RecordingPrompter;
  int ends = 0;     // times the program was ended
  int status = -1;  // the exit status it was last ended with
  Shell shell{std::unique_ptr<Prompter>(prompter), [this](int code) {
                ++ends;
                status = code;
              }};
  QObject timers;

  Model& m() { return shell.model(); }
  CommandWindow& in() { return shell.DK_in(); }
  DisplayWindow& dsp() { return shell.DK_dsp(); }
  OutputWindow& out() { return shell.DK_out(); }

  // Started as the desktop program (not in batch mode) in the test's directory, with the model
  // file given on the command line, if any.
  void Start(const std::string& programName = "dravik", const std::string& modelFile = "") {
    shell.Start(QString::fromStdString(dir.Path()), QString::fromStdString(programName),
                QString::fromStdString(modelFile));
  }

  // Writes the geometry `file`, starts the program and imports it.
  void StartWith(const std::string& file, const std::string& text) {
    dir.Write(file, text);
    Start();
    Import(file);
  }

  // Selects `file` in File1 (reading the directory again first) and clicks "import geometry".
  void Import(const std::string& file) {
    in().File1->Refresh();
    in().File1->SelectFile(QString::fromStdString(file));
    in().Command1->click();
  }

  // Runs `action` once, at the first yield of the event loop at which `when` holds: from inside
  // a run, the moment a click would be handled between two stages or iterations.
  void When(std::function<bool()> when, std::function<void()> action) {
    auto* timer = new QTimer(&timers);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, when, action] {
      if (!when()) return;
      timer->stop();
      action();
    });
    timer->start();
  }
  void AtIteration(int iteration, std::function<void()> action) {
    When([this, iteration] { return m().IterCount >= iteration; }, std::move(action));
  }
};

}  // namespace dravik::testing
