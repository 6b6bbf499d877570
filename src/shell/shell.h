// The desktop program: the one model, the four windows and the user port through which the
// operations reach them. Every click calls one operation with the model and the port.
//
// A run yields to the Qt event loop at every stage and after every iteration, so clicks are
// handled in the middle of a run. Commands that would resize or rebuild the model under the
// running loop ("import geometry", "Recall", and "Recalc" or "Cont" pressed again) are not carried
// out there: they end the run at the end of its current iteration and run once it has returned,
// in the order they were clicked. A command clicked again while it is still waiting is not
// queued twice: it moves to the end of the queue. A double click on one of these commands is one
// click, wherever its first click went (started, queued or already running). As long as commands
// wait, every run ends at the end of its current iteration, also a run that one of them has just
// started, so nothing waits behind a whole run. "import rad" during a run is refused with a
// message. Every other command runs at once; "disp", a close request and a stop request end the
// run after its current iteration, and also every run still waiting then, at the end of its first
// iteration: a stop is not used up by the run it found and lost to the one queued behind it.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "model/model.h"
#include "model/user_port.h"
#include "shell/command_window.h"
#include "shell/display_window.h"
#include "shell/exit_dialog.h"
#include "shell/output_window.h"
#include "shell/prompter.h"
#include "shell/twips.h"

namespace dravik {

class Shell;

// The exit status of the program when a second request from outside ended it without saving, as
// a shell reports a process ended by SIGINT.
inline constexpr int kEndedUnsaved = 130;

// The user port of the desktop program: message and input boxes through the prompter, the status
// text in Text1 of DK_in, one pass of the Qt event loop as the yield, the picture of DK_out.
class ShellPort final : public UserPort {
 public:
  explicit ShellPort(Shell& shell) : shell_(shell) {}

  void Message(std::string_view text) override;
  std::string Ask(std::string_view prompt, std::string_view defaultAnswer) override;
  void SetStatusText(std::string_view text) override;
  void Yield() override;
  void Beep() override;
  Surface* Picture() override;
  void ShowExitDialog() override;

 private:
  Shell& shell_;
};

class Shell {
 public:
  // `prompter` shows the message and input boxes; `endProgram` ends the process at once with the
  // exit status it is given, without running any further handler (the exit dialog's two ways
  // out, and the requests from outside).
  Shell(std::unique_ptr<Prompter> prompter, std::function<void(int status)> endProgram);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The main window's load handler: Dir1 and File1 show `programDir`, the quantity list is filled,
  // and when `programName` marks a batch start (see IsBatchProgramName) the first "*.gmt" file
  // of the list is imported and run, without the structure summary, before DK_in is first shown.
  // With no geometry file there a message says so and the program waits for the user.
  //
  // A `modelFile` (a path, relative to the current directory or absolute) takes the place of the
  // first file: Dir1 shows its directory, File1 selects it, and it is imported as "import
  // geometry" imports it, once DK_in is shown (and run at once in a batch start). A file that
  // cannot be imported gets the import's own message, and the program waits for the user.
  void Start(const QString& programDir, const QString& programName,
             const QString& modelFile = QString());

  Model& model() { return m_; }
  UserPort& port() { return port_; }
  Prompter& prompter() { return *prompter_; }

  CommandWindow& DK_in() { return in_; }
  OutputWindow& DK_out() { return out_; }
  DisplayWindow& DK_dsp() { return dsp_; }
  // The exit dialog; null until it was first needed.
  ExitDialog* DK_einde() { return einde_.get(); }

  // Creates the exit dialog when it does not exist yet and shows it, modeless.
  void ShowExitDialog();

  // A request from outside to end the program (a signal): does what "Save and Exit" does, at
  // once, also in the middle of a run, but never waits for anyone: what the save has to say is
  // shown without waiting (Prompter::Notify). A model with nothing set up since its import (or
  // no model) has no state worth saving: the program ends at once and the state file stays as it
  // is. A save that fails keeps the program open, as "Save and Exit" does; a second request ends
  // it without saving, with status kEndedUnsaved.
  void EndOnRequest();

  // A run is going on (the loop is waiting in one of its yields).
  bool Running() const { return runs_ > 0; }
  // Runs begun since the program started.
  int RunsStarted() const { return runsStarted_; }
  // Commands clicked during a run and waiting for it to return.
  std::size_t Pending() const { return queue_.size(); }
  // Ends the current run after its current iteration and every run still waiting after its
  // first iteration.
  void StopRuns();
  // Ends the running loop at the end of its current iteration while commands wait for it, and
  // a run from the queue that a stop clicked while it waited has ended.
  void HoldQueuedStops();

 private:
  // A command that may only run while no other command is on the way.
  struct Deferred {
    enum Kind { kImport, kRecalc, kCont, kRecall } kind;
    std::string dir;  // kImport: Dir1 and File1 at the moment of the click
    std::string file;
    bool stopped = false;  // a stop came while it waited: as a run it ends after one iteration
    bool SameCommand(const Deferred& other) const {
      return kind == other.kind && dir == other.dir && file == other.file;
    }
  };

  void Connect();
  // Runs one handler; the outermost handler then carries out what was deferred meanwhile.
  void Handle(const std::function<void()>& action);
  // Carries the command out now when nothing else is, else defers it and ends the current run.
  void Request(Deferred command);
  void Execute(const Deferred& command);
  bool Import(const std::string& dir, const std::string& file);
  void Run(Deferred::Kind kind);
  // Points Dir1 and File1 at `modelFile` and gives the import of it.
  Deferred ImportOf(const QString& modelFile);
  // Imports and runs `model`, or the first geometry file of Dir1 when there is none.
  void BatchStart(const Deferred* model);

  void Disp();
  void ImportRad();
  void DisplayOk();
  void CloseRequest();
  void SaveAndExit();

  Model m_;
  std::unique_ptr<Prompter> prompter_;
  std::function<void(int)> endProgram_;
  Twips twips_;
  CommandWindow in_;
  OutputWindow out_;
  DisplayWindow dsp_;
  std::unique_ptr<ExitDialog> einde_;
  ShellPort port_;

  int handlers_ = 0;  // handlers on the stack
  int runs_ = 0;      // runs on the stack
  int runsStarted_ = 0;
  int endRequests_ = 0;    // requests from outside to end the program
  bool holdStop_ = false;  // the run from the queue was stopped while it waited
  std::deque<Deferred> queue_;
};

}  // namespace dravik
