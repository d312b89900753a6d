#include "app/file_follower.h"

#include <QFileInfo>

namespace chartfile {

FileFollower::FileFollower(QString path, std::function<void()> changed, QObject* parent)
    : QObject(parent), path_(std::move(path)), changed_(std::move(changed)) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  connect(&quiet_, &QTimer::timeout, this, [this] { changed_(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { onFileChanged(); });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { onDirectoryChanged(); });
  // The directory tells when a file that is gone comes back.
  watcher_.addPath(QFileInfo(path_).absolutePath());
  watchFile();
}

void FileFollower::onFileChanged() {
  // A save that renames a new file over the old one leaves the watch on the
  // old file: watch the path afresh each time.
  watchFile();
  quiet_.start();
}

void FileFollower::onDirectoryChanged() {
  // Other files come and go there too; only the file's return matters, as
  // its own watch reports every other change.
  if (watcher_.files().contains(path_) || !QFileInfo::exists(path_)) return;
  watchFile();
  quiet_.start();
}

void FileFollower::watchFile() {
  if (watcher_.files().contains(path_)) watcher_.removePath(path_);
  if (QFileInfo::exists(path_)) watcher_.addPath(path_);
}

}  // namespace chartfile
