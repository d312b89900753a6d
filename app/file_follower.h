#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace chartfile {

// Calls `changed` once a file has changed on disk and writes to it have been
// quiet for kQuietMs: written in place, replaced by a rename, or deleted and
// made again. Watching starts with follow() and ends with the object.
class FileFollower : public QObject {
 public:
  static constexpr int kQuietMs = 200;

  FileFollower(QString path, std::function<void()> changed, QObject* parent = nullptr);

  const QString& path() const { return path_; }
  // Calls `changed` again after another quiet spell, for a caller that could
  // not act on this one.
  void retryLater() { quiet_.start(); }

 private:
  void onFileChanged();
  void onDirectoryChanged();
  void watchFile();

  QString path_;
  std::function<void()> changed_;
  QFileSystemWatcher watcher_;
  QTimer quiet_;
};

}  // namespace chartfile
