/*
 * Lets the user walk the directory tree and pick a file by pattern. DirectoryList rebuilds its
 * entries whenever its path changes and then reports the new path through onChange, while FileList
 * lists one directory and rereads it when a file system watcher signals a change. The two classes
 * do not know each other, so the owner has to pass the path on.
 */
#include "shell/file_lists.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QListWidgetItem>

namespace dravik {
namespace {

// The full path is kept as item data, because the visible text is indented and holds only the last
// part of it.
constexpr int kPathRole = Qt::UserRole;
// Spaces per level of the directory list.
constexpr int kIndent = 2;

QListWidgetItem* DirectoryItem(const QString& path, const QString& name, int level) {
  auto* item = new QListWidgetItem(QString(level * kIndent, QChar(' ')) + name);
  item->setData(kPathRole, path);
  return item;
}

}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The path is taken out as a string of its own, since SetPath rebuilds the list and thereby
  // deletes the activated item.
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetPath(item->data(kPathRole).toString()); });
}

QString DirectoryList::Path() const {
  return QDir::toNativeSeparators(path_);
}

void DirectoryList::SetPath(const QString& path) {
  const QFileInfo info(path);
  if (!info.isDir()) return;
  const QString next = info.absoluteFilePath();
  if (next == path_) return;
  path_ = QDir::cleanPath(next);
  Rebuild();
  if (onChange) onChange(Path());
}

void DirectoryList::Rebuild() {
  clear();
  // The directories from the root down to the current one.
  QStringList chain;
  QDir dir(path_);
  // The body runs before the first test, so the root itself still gives one entry. For /home/a the
  // chain is /, /home, /home/a at levels 0, 1 and 2, and the subdirectories follow at level 3.
  do {
    chain.prepend(dir.absolutePath());
  } while (dir.cdUp());
  int level = 0;
  for (const QString& path : chain) {
    // The root has no directory name of its own, so its path is shown instead.
    const QString name =
        QDir(path).isRoot() ? QDir::toNativeSeparators(path) : QDir(path).dirName();
    addItem(DirectoryItem(path, name, level++));
  }
  // The last row is the current directory only until the subdirectories are added.
  setCurrentRow(count() - 1);
  // The directories inside the current one.
  const QFileInfoList inside =
      QDir(path_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& sub : inside) {
    addItem(DirectoryItem(sub.absoluteFilePath(), sub.fileName(), level));
  }
}

FileList::FileList(const QString& pattern, QWidget* parent)
    : QListWidget(parent), pattern_(pattern), watcher_(new QFileSystemWatcher(this)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Refresh(); });
}

void FileList::SetPath(const QString& path) {
  if (!path_.isEmpty()) watcher_->removePath(path_);
  path_ = path;
  // Dropping the selection first keeps Refresh from selecting a file of the same name in the new
  // directory.
  clearSelection();
  setCurrentRow(-1);
  Refresh();
  if (!path_.isEmpty()) watcher_->addPath(path_);
}

void FileList::Refresh() {
  // The name must be read before the list is cleared, as clearing removes the selection with the
  // items.
  const QString selected = FileName();
  clear();
  QDir dir(path_);
  dir.setNameFilters({pattern_});
  dir.setFilter(QDir::Files);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  addItems(dir.entryList());
  if (!selected.isEmpty()) SelectFile(selected);
}

QStringList FileList::FileNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << item(i)->text();
  return names;
}

QString FileList::FileName() const {
  const QList<QListWidgetItem*> chosen = selectedItems();
  return chosen.isEmpty() ? QString() : chosen.front()->text();
}

bool FileList::SelectFile(const QString& name) {
  const QList<QListWidgetItem*> found = findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return false;
  setCurrentItem(found.front());
  found.front()->setSelected(true);
  return true;
}

}  // namespace dravik
