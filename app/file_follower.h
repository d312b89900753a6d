#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "chart_data/appended_lines.h"

namespace chartfile {

// Watches one file from construction until the object goes, and calls
// `changed` once it has changed on disk (written in place, replaced by a
// rename, or deleted and made again) and writes to it have been quiet for
// kQuietMs, or, while they go on, kEveryMs after the last call at the
// latest (never sooner than kQuietMs after the first change), so that a file
// written on and on still shows. Each call starts a read: the caller says
// readEnded() once it is over, and no call comes before; a change meanwhile
// gets one call after it. The watch is on the path's own bytes, which need
// not be text in any character set. Where the file system tells of no change
// (a network mount), or while the file's directory is gone, the file is looked
// at every kPollMs instead.
// While a change is known and not yet read, and while a read runs, the
// system's events wait unheard (a logger writing every millisecond would wake
// the window as often): they are taken at the end of the quiet time, which
// the file's own change time then carries on from, and at readEnded().
class FileFollower : public QObject {
 public:
  static constexpr int kQuietMs = 50;
  static constexpr int kEveryMs = 200;
  static constexpr int kPollMs = 1000;

  enum class Watch { automatic, polling };

  FileFollower(std::string path, std::function<void()> changed, QObject* parent = nullptr,
               Watch watch = Watch::automatic);
  ~FileFollower() override;

  const std::string& path() const { return path_; }
  // "" while the watch is set, else why it could not be:
  // "Cannot follow file "<path>". <system text>".
  const QString& failure() const { return failure_; }
  bool polling() const { return poll_.isActive(); }
  // The read that `changed` started is over.
  void readEnded();
  // The read could not start: `changed` comes again after another quiet spell.
  void retryLater();
  // Calls of `changed` so far.
  int reads() const { return reads_; }
  // Times the system's events woke the follower.
  int wakeups() const { return wakeups_; }

 private:
  void readEvents();
  // Takes the events that came: whether one was of the file.
  bool takeEvents();
  void listen(bool on);
  void quietEnded();
  void watchFile();
  void noteChange();
  void fire();
  void pollFile();
  bool watchDirectory();
  void lostDirectory();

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
  QTimer poll_;
  std::string polled_;  // what the last look at the file saw
  bool pollsAlways_ = false;  // else only while the directory is gone
  QElapsedTimer sinceRead_;  // from the start of the last read
  bool reading_ = false;
  bool changedDuringRead_ = false;
  int reads_ = 0;
  int wakeups_ = 0;
  QString failure_;
};

// Reads what was appended to a followed file on a thread of its own, and hands
// it to `done` on this thread, from the event loop, unless the object has
// gone first. Going, it waits for the read, which is short: only the bytes added.
class AppendRead : public QObject {
 public:
  using Read = std::function<AppendedLines()>;
  using Done = std::function<void(AppendedLines)>;
  AppendRead(QObject* parent, Read read, Done done);
  ~AppendRead() override;
  AppendRead(const AppendRead&) = delete;
  AppendRead& operator=(const AppendRead&) = delete;

 private:
  Done done_;
  std::thread worker_;
};

}  // namespace chartfile
