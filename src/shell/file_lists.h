// The directory list and the file list of the main window.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

class QFileSystemWatcher;

namespace dravik {

// Shows the current directory with the directories above it and, indented below it, the
// directories it holds. Activating an entry (double click or Enter) makes it the current
// directory and reports the change.
class DirectoryList final : public QListWidget {
 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  // The current directory, absolute, with the platform's separators.
  QString Path() const;
  // Makes `path` the current directory; reports a change when it differs from the last one.
  // A path that is not an existing directory is ignored.
  void SetPath(const QString& path);

  std::function<void(const QString&)> onChange;

 private:
  void Rebuild();

  QString path_;
};

// The files of one directory that match a pattern, in name order, one of which may be selected.
// The list follows the directory's contents while it shows it.
class FileList final : public QListWidget {
 public:
  FileList(const QString& pattern, QWidget* parent = nullptr);

  QString Path() const { return path_; }
  void SetPath(const QString& path);
  // Reads the directory again, keeping the selected file when it is still there.
  void Refresh();
  // The names of the listed files, in list order.
  QStringList FileNames() const;
  // The selected file's name, or an empty name when none is selected.
  QString FileName() const;
  // Selects the file of that name; false when it is not listed.
  bool SelectFile(const QString& name);

 private:
  QString pattern_;
  QString path_;
  QFileSystemWatcher* watcher_;
};

}  // namespace dravik
