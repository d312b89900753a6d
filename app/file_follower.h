#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace chartfile {

// Watches one file from construction until the object goes, and calls
// `changed` once it has changed on disk (written in place, replaced by a
// rename, or deleted and made again) and writes to it have been quiet for
// kQuietMs, or at the latest kLongestMs after the first change, so that a
// file that is written on and on still shows. The watch is on the path's own
// bytes, which need not be text in any character set.
class FileFollower : public QObject {
 public:
  static constexpr int kQuietMs = 200;
  static constexpr int kLongestMs = 1000;

  FileFollower(std::string path, std::function<void()> changed, QObject* parent = nullptr);
  ~FileFollower() override;

  const std::string& path() const { return path_; }
  // "" while the watch is set, else why it could not be:
  // "Cannot follow file "<path>". <system text>".
  const QString& failure() const { return failure_; }
  // Calls `changed` again after another quiet spell, for a caller that could
  // not act on this one.
  void retryLater();

 private:
  void readEvents();
  void watchFile();
  void noteChange();
  void fire();

  std::string path_;
  std::string directory_;
  std::string name_;
  std::function<void()> changed_;
  int inotify_ = -1;
  int directoryWatch_ = -1;
  int fileWatch_ = -1;  // follows a symbolic link to where the writes go
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer quiet_;
  QTimer longest_;  // from the first change the callback has not been told of
  QString failure_;
};

}  // namespace chartfile
