/*
 * Routes clicks in the windows to model operations and keeps commands that replace the model from
 * running inside one another. Connect sends such commands to Request and the others to Handle or
 * straight to their action; a run reaches the event loop through ShellPort::Yield, where new
 * clicks can re-enter these methods. handlers_ tells Request whether it was entered that way,
 * queue_ keeps what must wait, and StopRun asks the running loop to end so that the outermost
 * Handle can drain the queue.
 */
#include "shell/shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <utility>

#include "display/render.h"
#include "display/settings.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "input/radiation_links.h"
#include "persistence/picture.h"
#include "persistence/spectrum.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "shell/qt_text.h"
#include "shell/startup.h"

namespace dravik {
namespace {

// Counts a level of nesting for as long as it lives.
class Nesting {
 public:
  // Counting down in the destructor keeps handlers_ and runs_ right on an early return or an
  // exception too.
  explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  int& depth_;
};

}  // namespace

void ShellPort::Message(std::string_view text) {
  shell_.prompter().Message(text);
}

std::string ShellPort::Ask(std::string_view prompt, std::string_view defaultAnswer) {
  return shell_.prompter().Ask(prompt, defaultAnswer);
}

void ShellPort::SetStatusText(std::string_view text) {
  shell_.DK_in().Text1->setPlainText(ToQString(text));
}

void ShellPort::Yield() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Every stage of an iteration yields, so a run started from the queue is held to one
  // iteration from its first yield on.
  shell_.HoldStopWhilePending();
}

void ShellPort::Beep() {
  QApplication::beep();
}

Surface* ShellPort::Picture() {
  return &shell_.DK_out().Surface();
}

void ShellPort::ShowExitDialog() {
  shell_.ShowExitDialog();
}

Shell::Shell(std::unique_ptr<Prompter> prompter, std::function<void()> endProgram)
    : prompter_(std::move(prompter)),
      endProgram_(std::move(endProgram)),
      twips_(Twips::ForScreen()),
      in_(twips_),
      out_(twips_),
      dsp_(twips_),
      port_(*this) {
  Connect();
}

Shell::~Shell() = default;

void Shell::Connect() {
  const auto onClick = [](QPushButton* button, auto action) {
    QObject::connect(button, &QPushButton::clicked, button, action);
  };
  onClick(in_.Command1, [this] {
    Request({Deferred::kImport, ToStdString(in_.Dir1->Path()), ToStdString(in_.File1->FileName())});
  });
  onClick(in_.Command2, [this] { Request({Deferred::kRecalc, {}, {}}); });
  onClick(in_.Command5, [this] { Request({Deferred::kCont, {}, {}}); });
  onClick(in_.Command4, [this] { Handle([this] { Disp(); }); });
  onClick(in_.Command6, [this] { Handle([this] { SaveState(m_, port_); }); });
  onClick(in_.Command7, [this] { Request({Deferred::kRecall, {}, {}}); });
  onClick(in_.Command8, [this] { Handle([this] { ImportRad(); }); });
  in_.Dir1->onChange = [this](const QString& path) { in_.File1->SetPath(path); };
  in_.onCloseRequest = [this] { CloseRequest(); };
  out_.onCloseRequest = [this] { CloseRequest(); };

  dsp_.onQuantity = [this](int index) {
    SelectQuantity(m_, index);
    dsp_.FillComponents(ComponentList(m_));
  };
  onClick(dsp_.Command1, [this] { Handle([this] { DisplayOk(); }); });
  onClick(dsp_.Command2, [this] { Handle([this] { ExportPicture(m_, port_, 1); }); });
  onClick(dsp_.Command3, [this] { Handle([this] { AskTitle(m_, port_); }); });
  onClick(dsp_.Command4, [this] { Handle([this] { ComputeSpectrum(m_, port_); }); });
}

void Shell::Start(const QString& programDir, const QString& programName) {
  in_.Dir1->SetPath(programDir);
  dsp_.SetQuantityList(QuantityList());
  m_.BatchMode = IsBatchProgramName(ToStdString(programName)) ? 1 : 0;
  if (m_.BatchMode == 1) Handle([this] { BatchStart(); });
  in_.show();
}

void Shell::BatchStart() {
  const QStringList files = in_.File1->FileNames();
  const std::string dir = ToStdString(in_.Dir1->Path());
  if (files.isEmpty()) {
    port_.Message("There is no geometry file (*.gmt) in " + dir + " to run.");
    return;
  }
  in_.File1->SelectFile(files.front());
  const std::string file = ToStdString(files.front());
  port_.SetStatusText("Batch run of " + file);
  if (Import(dir, file)) Run(Deferred::kRecalc);
}

// Example: Recalc clicked during a run calls Request with handlers_ at 1, which queues it; the run
// returns to its own Handle, which then executes the Recalc. A nested Handle leaves the queue
// alone, because the handler below it is still on the stack.
void Shell::Handle(const std::function<void()>& action) {
  const Nesting handler(handlers_);
  action();
  if (handlers_ > 1) return;
  while (!queue_.empty()) {
    // The command is taken off before it runs, because clicks during it may change the queue. The
    // outermost Handle still counts, so those commands are queued and picked up by this same loop.
    const Deferred next = std::move(queue_.front());
    queue_.pop_front();
    Execute(next);
  }
}

void Shell::Request(Deferred command) {
  if (handlers_ > 0) {
    // A repeated click (a double click, an impatient user) is carried out once, at the place of
    // its last click.
    std::erase(queue_, command);
    // Equality covers the directory and file too, so imports of two different files both stay
    // queued. Recalc, import, Recalc leaves import, Recalc.
    queue_.push_back(std::move(command));
    m_.StopRun = 1;
    return;
  }
  Handle([this, &command] { Execute(command); });
}

void Shell::HoldStopWhilePending() {
  // A run started from the queue has reset StopRun; what still waits behind it ends it again.
  if (!queue_.empty()) m_.StopRun = 1;
}

void Shell::Execute(const Deferred& command) {
  switch (command.kind) {
    case Deferred::kImport:
      Import(command.dir, command.file);
      break;
    case Deferred::kRecalc:
    case Deferred::kCont:
      Run(command.kind);
      break;
    case Deferred::kRecall:
      RecallState(m_, port_);
      break;
  }
}

// The links are checked against the newly read geometry; a failed read returns before that, and
// BatchStart then starts no run.
bool Shell::Import(const std::string& dir, const std::string& file) {
  if (!ReadGeometry(m_, port_, dir, file)) return false;
  DropLinksOutsideModel(m_, port_);
  return true;
}

void Shell::Run(Deferred::Kind kind) {
  // ImportRad tests this count through Running(), since its click can arrive while this call is
  // still on the stack.
  const Nesting run(runs_);
  if (kind == Deferred::kCont) {
    ContCommand(m_, port_);
  } else {
    RunSimulation(m_, port_);
  }
}

void Shell::Disp() {
  // Disp does not wait in the queue: the form is filled from the model as it stands, even in the
  // middle of a run.
  m_.StopRun = 1;
  dsp_.Fill(FillDisplayForm(m_));
  dsp_.show();
  dsp_.raise();
  dsp_.activateWindow();
}

void Shell::ImportRad() {
  if (Running()) {
    port_.Message(
        "The view factors cannot be imported while a run is going on; click import rad again "
        "when it has stopped.");
    return;
  }
  ImportViewFactors(m_, port_);
}

void Shell::DisplayOk() {
  ApplyDisplayChoice(m_, dsp_.Choice());
  // Without a geometry the choice is still applied and the form hidden, but nothing is cleared or
  // drawn.
  if (m_.nDim > 0) {
    port_.Picture()->Clear();
    RenderSlice(m_, port_);
  }
  dsp_.hide();
}

void Shell::CloseRequest() {
  ShowExitDialog();
  m_.StopRun = 1;
}

void Shell::ShowExitDialog() {
  // The dialog is built and wired once; later calls reuse it, as connecting again would run each
  // action twice per click.
  if (!einde_) {
    einde_ = std::make_unique<ExitDialog>(twips_);
    const auto onClick = [](QPushButton* button, auto action) {
      QObject::connect(button, &QPushButton::clicked, button, action);
    };
    onClick(einde_->Command1, [this] { Handle([this] { SaveAndExit(); }); });
    onClick(einde_->Command2, [this] { endProgram_(); });
    onClick(einde_->Command3, [this] { einde_->hide(); });
  }
  einde_->show();
  einde_->raise();
}

void Shell::EndOnRequest() {
  if (ending_) {
    endProgram_();
    return;
  }
  // The save may wait in a message box whose event loop delivers a second request; ending_ then
  // sends that one straight to endProgram_. It is reset afterwards so that a request after a
  // failed save tries to save again.
  ending_ = true;
  Handle([this] { SaveAndExit(); });
  ending_ = false;
}

void Shell::SaveAndExit() {
  // A failed save of a loaded model keeps the program open, so its state is not thrown away
  // unnoticed; the save has said what went wrong. Without a geometry there is nothing to keep.
  if (SaveState(m_, port_) || m_.nDim == 0) endProgram_();
}

}  // namespace dravik
