// dravik: the desktop program. Started under a name that ends in "_" (dravik_, which the build
// makes beside it), it imports the first geometry file of its own directory and runs it at once.
// SIGINT, SIGTERM and SIGHUP end it as "Save and Exit" of the exit dialog does, without waiting
// for a click; a second one ends it without saving, with exit status 130.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/prompter.h"
#include "shell/shell.h"

namespace {

// The write end of the pipe through which the signal handler wakes the event loop.
int gSignalPipe = -1;

// Only writes one byte: the work is done on the user-interface thread, which reads the pipe.
void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(gSignalPipe, &byte, 1);
  errno = saved;
}

// Returns the read end of the signal pipe, or -1 when there is none; the signals then keep their
// default action.
int CatchEndSignals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  gSignalPipe = ends[1];
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  return ends[0];
}

// The directory and file name the program was started under. The name comes from the command
// line, not from the resolved executable, so that a link named dravik_ starts a batch run; a
// link placed in a model's directory points the lists at that directory.
struct StartedAs {
  QString dir;
  QString name;
};

StartedAs ProgramLocation(const char* argv0) {
  const QString invoked = QString::fromLocal8Bit(argv0 != nullptr ? argv0 : "");
  const QFileInfo info(invoked);
  StartedAs where{QCoreApplication::applicationDirPath(), info.fileName()};
  if (invoked.contains(QLatin1Char('/'))) where.dir = info.absolutePath();
  if (where.name.isEmpty())
    where.name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return where;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Dravik"));
  // Windows are never closed (their close requests bring up the exit dialog); the program ends
  // only through the exit dialog or a signal.
  QApplication::setQuitOnLastWindowClosed(false);

  // Ends at once: no file stays open between operations, and no further handler, destructor or
  // exit hook may run. Only buffered output is written out first.
  dravik::Shell shell(std::make_unique<dravik::DialogPrompter>(), [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  });

  // A signal is carried out at the next pass of the event loop, also in a run's yields.
  std::unique_ptr<QSocketNotifier> endSignals;
  if (const int pipe = CatchEndSignals(); pipe >= 0) {
    endSignals = std::make_unique<QSocketNotifier>(pipe, QSocketNotifier::Read);
    QObject::connect(endSignals.get(), &QSocketNotifier::activated, endSignals.get(),
                     [&shell, pipe] {
                       char bytes[16];
                       while (read(pipe, bytes, sizeof bytes) > 0) {
                       }
                       shell.EndOnRequest();
                     });
  }

  const StartedAs where = ProgramLocation(argc > 0 ? argv[0] : nullptr);
  shell.Start(where.dir, where.name);
  return QApplication::exec();
}
