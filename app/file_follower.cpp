#include "app/file_follower.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

#include "app/error_box.h"

namespace chartfile {

namespace {

// What the directory tells of the file: written, or a file of that name made,
// renamed there, gone. Opening and reading are not changes: the reload itself
// does both.
// The directory's own removal or move ends its watch.
constexpr std::uint32_t kDirectoryEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                           IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose changes made on another machine inotify never hears of.
bool tellsOfNoRemoteChange(const std::string& directory) {
  struct statfs info {};
  if (::statfs(directory.c_str(), &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
      return true;
    default:
      return false;
  }
}

// What a look at the file tells of it: which file, its size and times.
std::string lookAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' + std::to_string(info.st_size) + ' ' +
         std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + ' ' +
         std::to_string(info.st_ctim.tv_sec) + '.' + std::to_string(info.st_ctim.tv_nsec);
}

// Milliseconds since the file last changed, by its own times; none where it
// cannot be looked at (gone, say).
std::optional<qint64> msSinceChanged(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const timespec& changed =
      info.st_ctim.tv_sec > info.st_mtim.tv_sec ||
              (info.st_ctim.tv_sec == info.st_mtim.tv_sec && info.st_ctim.tv_nsec > info.st_mtim.tv_nsec)
          ? info.st_ctim
          : info.st_mtim;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<qint64>(now.tv_sec - changed.tv_sec) * 1000 + (now.tv_nsec - changed.tv_nsec) / 1000000;
}

}  // namespace

FileFollower::FileFollower(std::string path, std::function<void()> changed, QObject* parent, Watch watch)
    : QObject(parent), path_(std::move(path)), changed_(std::move(changed)) {
  const auto slash = path_.rfind('/');
  directory_ = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path_.substr(0, slash);
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  quiet_.setSingleShot(true);
  quiet_.setInterval(kQuietMs);
  longest_.setSingleShot(true);
  connect(&quiet_, &QTimer::timeout, this, [this] { quietEnded(); });
  connect(&longest_, &QTimer::timeout, this, [this] { fire(); });
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, [this] { pollFile(); });
  if (watch == Watch::polling || tellsOfNoRemoteChange(directory_)) {
    pollsAlways_ = true;
    polled_ = lookAt(path_);
    poll_.start();
  }
  if (watch == Watch::polling) return;

  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 || !watchDirectory()) {
    const int error = errno;  // before any other call
    failure_ = QStringLiteral("Cannot follow file \"%1\". %2")
                   .arg(decodeSystemText(path_), decodeSystemText(std::strerror(error)));
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
  watchFile();
}

FileFollower::~FileFollower() {
  notifier_.reset();
  if (inotify_ >= 0) ::close(inotify_);
}

void FileFollower::readEnded() {
  reading_ = false;
  if (takeEvents() || changedDuringRead_) {
    changedDuringRead_ = false;
    noteChange();
    return;
  }
  listen(true);
}

void FileFollower::retryLater() {
  reading_ = false;
  changedDuringRead_ = false;
  takeEvents();  // the read to come reads them
  listen(false);
  quiet_.start(kQuietMs);
}

void FileFollower::listen(bool on) {
  if (notifier_) notifier_->setEnabled(on);
}

void FileFollower::quietEnded() {
  // Changes heard of only now: the quiet time runs from the last of them.
  if (takeEvents()) {
    const std::optional<qint64> since = msSinceChanged(path_);
    // A change time ahead of the clock (another machine's, a touch -d) is long ago.
    if (since && *since >= 0 && *since < kQuietMs) {
      quiet_.start(static_cast<int>(kQuietMs - *since));
      return;
    }
  }
  fire();
}

void FileFollower::pollFile() {
  if (directoryWatch_ < 0 && inotify_ >= 0 && watchDirectory()) {
    // The directory is back: events tell from now on, as before it went.
    watchFile();
    if (!pollsAlways_) poll_.stop();
  }
  std::string seen = lookAt(path_);
  if (seen == polled_) return;
  polled_ = std::move(seen);
  noteChange();
}

bool FileFollower::watchDirectory() {
  directoryWatch_ = ::inotify_add_watch(inotify_, directory_.c_str(), kDirectoryEvents);
  return directoryWatch_ >= 0;
}

void FileFollower::lostDirectory() {
  // Removed or moved away: nothing tells of a directory of that name made
  // again, so the path is looked at until it is there.
  if (directoryWatch_ >= 0) ::inotify_rm_watch(inotify_, directoryWatch_);
  directoryWatch_ = -1;
  if (!poll_.isActive()) {
    polled_ = lookAt(path_);
    poll_.start();
  }
}

void FileFollower::watchFile() {
  if (fileWatch_ >= 0) ::inotify_rm_watch(inotify_, fileWatch_);
  // Missing now, it is watched again when the directory tells of its return.
  fileWatch_ = ::inotify_add_watch(inotify_, path_.c_str(), kFileEvents);
}

void FileFollower::readEvents() {
  ++wakeups_;
  if (takeEvents()) noteChange();
}

bool FileFollower::takeEvents() {
  if (inotify_ < 0) return false;
  alignas(inotify_event) char buffer[16 * 1024];
  bool changed = false;
  bool replaced = false;
  for (;;) {
    const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // A save that renames a new file over the old one leaves the watch on
      // the old file, and where the old one is still open elsewhere it tells
      // only of a change of its links: watch the path afresh after any event
      // on the file, as after a lost queue.
      if ((event->mask & IN_Q_OVERFLOW) || event->wd == fileWatch_) {
        changed = replaced = true;
      } else if (event->wd == directoryWatch_) {
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          lostDirectory();
          changed = true;
          continue;
        }
        if (event->len == 0 || std::strcmp(event->name, name_.c_str()) != 0) continue;
        changed = true;
        replaced = replaced || (event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO));
      }
    }
  }
  if (replaced) watchFile();
  return changed;
}

void FileFollower::noteChange() {
  listen(false);
  if (reading_) {
    changedDuringRead_ = true;
    return;
  }
  quiet_.start(kQuietMs);
  if (longest_.isActive()) return;
  const qint64 since = sinceRead_.isValid() ? sinceRead_.elapsed() : kEveryMs;
  longest_.start(static_cast<int>(std::max<qint64>(kQuietMs, kEveryMs - since)));
}

void FileFollower::fire() {
  quiet_.stop();
  longest_.stop();
  takeEvents();  // of what the read reads; those after it count as a change during it
  listen(false);
  reading_ = true;
  ++reads_;
  sinceRead_.start();
  changed_();
}

AppendRead::AppendRead(QObject* parent, Read read, Done done) : QObject(parent), done_(std::move(done)) {
  worker_ = std::thread([this, read = std::move(read)] {
    auto lines = std::make_shared<AppendedLines>();
    try {
      *lines = read();
    } catch (...) {  // out of memory: a whole load says so
      lines->outcome = AppendedLines::Outcome::reload;
    }
    // Queued to this object: dropped with it if it goes first.
    QMetaObject::invokeMethod(this, [this, lines] { done_(std::move(*lines)); }, Qt::QueuedConnection);
  });
}

AppendRead::~AppendRead() {
  if (worker_.joinable()) worker_.join();
}

}  // namespace chartfile
