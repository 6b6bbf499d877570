// dravik: the desktop program. Started under a name that ends in "_" (dravik_, which the build
// makes beside it), it imports the first geometry file of its own directory and runs it at once.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/prompter.h"
#include "shell/shell.h"

namespace {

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
  // only through the exit dialog.
  QApplication::setQuitOnLastWindowClosed(false);

  // Ends at once: no file stays open between operations, and no further handler, destructor or
  // exit hook may run. Only buffered output is written out first.
  dravik::Shell shell(std::make_unique<dravik::DialogPrompter>(), [] {
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
  });
  const StartedAs where = ProgramLocation(argc > 0 ? argv[0] : nullptr);
  shell.Start(where.dir, where.name);
  return QApplication::exec();
}
