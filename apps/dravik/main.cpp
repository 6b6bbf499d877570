// dravik: the desktop program. Started under a name that ends in "_" (dravik_, which the build
// makes beside it), it imports the first geometry file of its own directory and runs it at once.
// A geometry file named on the command line is imported at start instead (and run at once by
// dravik_). --help and --version answer on standard output without opening a window.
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
#include <string>
#include <string_view>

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

#ifndef DRAVIK_VERSION
#define DRAVIK_VERSION "0"
#endif

constexpr std::string_view kUsage =
    "Usage: dravik [MODEL.gmt]\n"
    "       dravik --help | --version\n"
    "\n"
    "The desktop program of Dravik. Its directory list starts at the program's own\n"
    "directory; given MODEL.gmt, at the model's directory, and the model is imported\n"
    "as \"import geometry\" imports it. Started under a name that ends in \"_\"\n"
    "(dravik_), it runs the model at once: the one given, else the first geometry\n"
    "file of its directory.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and end\n"
    "  --version   show the version and end\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n";

// What the command line asks for besides the windows.
struct Arguments {
  QString model;      // empty: none given
  std::string error;  // not empty: the line is refused, for this reason
};

// --help and --version need no window system, so they are answered before Qt starts; returns
// true when one of them was.
bool AnsweredAtOnce(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return true;
    }
    if (arg == "--version") {
      std::puts("dravik " DRAVIK_VERSION);
      return true;
    }
  }
  return false;
}

// Reads what is left of the command line once Qt has taken its own options out of it.
Arguments ReadArguments(int argc, char** argv) {
  Arguments read;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg.front() == '-') {
      read.error = "unknown option " + std::string(arg);
      return read;
    } else if (!read.model.isEmpty()) {
      read.error = "one model at most; " + std::string(arg) + " is one too many";
      return read;
    } else {
      read.model = QString::fromLocal8Bit(argv[i]);
    }
  }
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredAtOnce(argc, argv)) return 0;
  QApplication app(argc, argv);
  const Arguments arguments = ReadArguments(argc, argv);
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "dravik: %s (see dravik --help)\n", arguments.error.c_str());
    return 1;
  }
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
  shell.Start(where.dir, where.name, arguments.model);
  return QApplication::exec();
}
