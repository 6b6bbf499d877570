#include "shell/shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <cstdlib>
#include <optional>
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

// Makes a double click on a button one click. The window system delivers a double click as a
// click followed by a double-click press and its release; dropping that press leaves the button
// up, so the release clicks nothing. A command that waits for a run, or has just started one
// from the queue, is then not asked for a second time by the same gesture.
class OneClickPerDoubleClick final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    return QObject::eventFilter(watched, event);
  }
};

// The port of a request from outside to end the program: it waits for no one. Messages are
// shown without waiting, questions take their default answer; the rest is the desktop's port.
class NoWaitPort final : public UserPort {
 public:
  NoWaitPort(UserPort& port, Prompter& prompter) : port_(port), prompter_(prompter) {}

  void Message(std::string_view text) override { prompter_.Notify(text); }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  void SetStatusText(std::string_view text) override { port_.SetStatusText(text); }
  void Yield() override { port_.Yield(); }
  void Beep() override { port_.Beep(); }
  void ShowExitDialog() override { port_.ShowExitDialog(); }
  LocalDateTime Now() const override { return port_.Now(); }
  Surface* Picture() override { return port_.Picture(); }

 private:
  UserPort& port_;
  Prompter& prompter_;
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
  shell_.HoldQueuedStops();
}

void ShellPort::Beep() {
  QApplication::beep();
}

Surface* ShellPort::Picture() {
  return &shell_.DK_out().Surface();
}

void ShellPort::ShowExitDialog() {
  // The stop poll calls this when a stop is asked for: the stop holds for the runs that wait too.
  shell_.ShowExitDialog();
  shell_.StopRuns();
}

Shell::Shell(std::unique_ptr<Prompter> prompter, std::function<void(int)> endProgram)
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
  auto* oneClick = new OneClickPerDoubleClick(&in_);
  for (QPushButton* queued : {in_.Command1, in_.Command2, in_.Command5, in_.Command7}) {
    queued->installEventFilter(oneClick);
  }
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

void Shell::Start(const QString& programDir, const QString& programName, const QString& modelFile) {
  in_.Dir1->SetPath(programDir);
  dsp_.SetQuantityList(QuantityList());
  m_.BatchMode = IsBatchProgramName(ToStdString(programName)) ? 1 : 0;
  std::optional<Deferred> model;
  if (!modelFile.isEmpty()) model = ImportOf(modelFile);
  if (m_.BatchMode == 1) Handle([this, &model] { BatchStart(model ? &*model : nullptr); });
  in_.show();
  if (m_.BatchMode == 0 && model) Request(*model);
}

Shell::Deferred Shell::ImportOf(const QString& modelFile) {
  const QFileInfo info(modelFile);
  const QString dir = QDir::toNativeSeparators(info.absolutePath());
  // A directory that does not exist leaves Dir1 as it is; the import then says what is wrong.
  in_.Dir1->SetPath(dir);
  in_.File1->SelectFile(info.fileName());
  return {Deferred::kImport, ToStdString(dir), ToStdString(info.fileName())};
}

void Shell::BatchStart(const Deferred* model) {
  std::string dir = ToStdString(in_.Dir1->Path());
  std::string file;
  if (model != nullptr) {
    dir = model->dir;
    file = model->file;
  } else {
    const QStringList files = in_.File1->FileNames();
    if (files.isEmpty()) {
      port_.Message("There is no geometry file (*.gmt) in " + dir + " to run.");
      return;
    }
    in_.File1->SelectFile(files.front());
    file = ToStdString(files.front());
  }
  port_.SetStatusText("Batch run of " + file);
  if (Import(dir, file)) Run(Deferred::kRecalc);
}

void Shell::Handle(const std::function<void()>& action) {
  const Nesting handler(handlers_);
  action();
  if (handlers_ > 1) return;
  while (!queue_.empty()) {
    const Deferred next = std::move(queue_.front());
    queue_.pop_front();
    holdStop_ = next.stopped;
    Execute(next);
    holdStop_ = false;
  }
}

void Shell::Request(Deferred command) {
  if (handlers_ > 0) {
    // A repeated click (an impatient user) is carried out once, at the place of its last click,
    // which came after any stop that the earlier one waited through.
    std::erase_if(queue_, [&](const Deferred& waiting) { return waiting.SameCommand(command); });
    queue_.push_back(std::move(command));
    m_.StopRun = 1;
    return;
  }
  Handle([this, &command] { Execute(command); });
}

void Shell::HoldQueuedStops() {
  // A run started from the queue has reset StopRun; what still waits behind it, or a stop that
  // came while it waited, ends it again.
  if (!queue_.empty() || holdStop_) m_.StopRun = 1;
}

void Shell::StopRuns() {
  m_.StopRun = 1;
  for (Deferred& waiting : queue_) waiting.stopped = true;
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
  const Nesting run(runs_);
  ++runsStarted_;
  if (kind == Deferred::kCont) {
    ContCommand(m_, port_);
  } else {
    RunSimulation(m_, port_);
  }
}

void Shell::Disp() {
  StopRuns();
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
  StopRuns();
}

void Shell::ShowExitDialog() {
  if (!einde_) {
    einde_ = std::make_unique<ExitDialog>(twips_);
    const auto onClick = [](QPushButton* button, auto action) {
      QObject::connect(button, &QPushButton::clicked, button, action);
    };
    onClick(einde_->Command1, [this] { Handle([this] { SaveAndExit(); }); });
    onClick(einde_->Command2, [this] { endProgram_(EXIT_SUCCESS); });
    onClick(einde_->Command3, [this] { einde_->hide(); });
  }
  einde_->show();
  einde_->raise();
}

void Shell::EndOnRequest() {
  if (++endRequests_ > 1) {
    endProgram_(kEndedUnsaved);
    return;
  }
  // With no model there is nothing to save, and right after an import every value is still
  // zero: a save would replace a state saved before with nothing.
  if (m_.RunState == kNothingImported || m_.RunState == kImported) {
    endProgram_(EXIT_SUCCESS);
    return;
  }
  Handle([this] {
    NoWaitPort port(port_, *prompter_);
    if (SaveState(m_, port)) {
      endProgram_(EXIT_SUCCESS);
      return;
    }
    port.Message(
        "Dravik stays open, as the state was not saved; a second signal ends it without "
        "saving.");
  });
}

void Shell::SaveAndExit() {
  // A failed save of a loaded model keeps the program open, so its state is not thrown away
  // unnoticed; the save has said what went wrong. Without a geometry there is nothing to keep.
  if (SaveState(m_, port_) || m_.nDim == 0) endProgram_(EXIT_SUCCESS);
}

}  // namespace dravik
