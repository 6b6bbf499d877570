// The user port of the headless runner: messages on standard error prefixed "Dravik: ",
// questions answered with their default, the progress report at refreshes and yields, a stop
// signal turned into a stop of the run, and the runner's extra outputs at the end of every
// iteration.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/simulation.h"
#include "io/stop_file.h"
#include "model/text_format.h"
#include "output/run_outputs.h"
#include "persistence/state_file.h"
#include "progress.h"
#include "qtgui/image_surface.h"
#include "signals.h"

class QGuiApplication;

namespace dravik::run {

// The Qt application of the pictures, on Qt's offscreen platform.
std::unique_ptr<QGuiApplication> StartQt(int& argc, char** argv);

class HeadlessPort : public dravik::UserPort {
 public:
  HeadlessPort(dravik::Model& m, dravik::run::ProgressReport& progress)
      : model_(m), progress_(progress) {}

  void Message(std::string_view text) override {
    progress_.EndLine();
    std::string line(text);
    for (std::size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) {
      line.replace(at, 2, "\n         ");
    }
    std::fprintf(stderr, "Dravik: %s\n", line.c_str());
  }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  // The main window's status text shows the iteration count at every display refresh.
  void SetStatusText(std::string_view text) override {
    refreshed_ = true;
    progress_.AtRefresh(model_);
    (void)text;
  }
  void Yield() override {
    if (StopSignals() > 0 && model_.StopRun == 0) RequestStop(model_);
    if (running_) TellSignalStop();
    progress_.AtYield(model_);
  }
  dravik::Surface* Picture() override { return &surface_; }
  // The extra outputs of the options (snapshots, probe rows) and a save asked for by SIGUSR1.
  void IterationEnded(dravik::Model& m) override {
    if (outputs_ != nullptr) outputs_->IterationEnded(m, *this, TakeRefreshed(), TakeSaveRequest());
  }
  // A refresh before the run (the iteration count a recall shows) owes no probe row.
  void UseOutputs(dravik::RunOutputs& outputs) {
    outputs_ = &outputs;
    TakeRefreshed();
    if (outputs.Options().png) UsePng();
  }
  void UsePng() { surface_.SetFormat(dravik::ImageSurface::Format::kPng); }
  // Whether the display was refreshed since the last call.
  bool TakeRefreshed() { return std::exchange(refreshed_, false); }

  void StartRun() {
    running_ = true;
    progress_.StartRun(model_);
  }
  void EndRun() {
    running_ = false;
    progress_.EndRun(model_);
  }
  // Once a stop signal has come, says once that the run stops after the current iteration and
  // saves the state, and how large the state file will be: under mpirun the processes are killed
  // a fixed time after the signal (Open MPI's odls_base_sigkill_timeout), and what is told before
  // the kill is all the user learns of a save cut short.
  void TellSignalStop();

 private:
  dravik::Model& model_;
  dravik::run::ProgressReport& progress_;
  dravik::ImageSurface surface_;
  dravik::RunOutputs* outputs_ = nullptr;
  bool refreshed_ = false;
  bool running_ = false;  // between StartRun and EndRun
  bool toldStop_ = false;
};

// The port of every part of a shared model but the first: quiet, but taking its share of the
// extra outputs at the end of every iteration, on part 0's word.
class QuietRunPort : public dravik::QuietPort {
 public:
  void UseOutputs(dravik::RunOutputs& outputs) { outputs_ = &outputs; }
  void IterationEnded(dravik::Model& m) override {
    if (outputs_ != nullptr) outputs_->IterationEnded(m, *this, false, false);
  }

 private:
  dravik::RunOutputs* outputs_ = nullptr;
};

// Whether the run was stopped by a request (the stop request file, or a signal the port turned
// into a stop) or by a signal that came after the run's last yield.
inline bool StopWasAsked(const Model& model) {
  return model.Outcome.stopRequested || StopSignals() > 0;
}

// After the run: the final save of a stop (made by `save`; a stop asked for means "Save and
// Exit"), what was lost, and the exit status (RunExitStatus of the model's record). `stopped` is
// StopWasAsked as the caller found it, so that a signal that comes later makes no save that the
// caller has not prepared for.
int FinishRun(Model& model, bool stopped, const std::function<bool()>& save);

}  // namespace dravik::run
