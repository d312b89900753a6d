#include "chart_data/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "chart_data/file_lock.h"
#include "chart_data/number_text.h"

namespace chartfile {

namespace fs = std::filesystem;

std::string chartText(const TChart& chart, std::string_view decimalSeparator) {
  const TLineSeries& first = chart.series(0);
  std::string text;
  for (int p = 0; p < first.count(); ++p) {
    appendNumberText(text, first.xValue(p), decimalSeparator);
    text += ' ';
    for (int k = 0; k < chart.seriesCount(); ++k) {
      appendNumberText(text, chart.series(k).yValue(p), decimalSeparator);
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

namespace {

[[noreturn]] void cannotCreate(const fs::path& shown, int error) {
  throw std::runtime_error("Cannot create file \"" + shown.string() + "\". " + std::strerror(error));
}

[[noreturn]] void streamWriteError() { throw std::runtime_error("Stream write error"); }

// The name a chain of symbolic links ends at, existing or not, so that saving
// writes that file and leaves the links alone. A loop is left to stat() to
// report. As the kernel does, a link in a sticky directory that anyone may
// write is followed only when it belongs to us or to the directory's owner:
// another user's link in /tmp must not send the save elsewhere.
fs::path followLinks(fs::path path, const fs::path& shown) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {}, directory {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (::stat(path.parent_path().c_str(), &directory) == 0 && (directory.st_mode & S_ISVTX) &&
        (directory.st_mode & S_IWOTH) && info.st_uid != ::geteuid() && info.st_uid != directory.st_uid)
      cannotCreate(shown, EACCES);
    std::error_code ec;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) return path;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return path;
}

// An open file descriptor, closed at the end of the scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a late write error is seen.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) streamWriteError();
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Temporary files are named .<name>.<pid>.<n>.tmp beside the file they replace.
std::string temporaryPrefix(const fs::path& target) {
  std::string prefix(".");  // appended: g++ 12 warns falsely on "." + s
  return prefix.append(target.filename().native()).append(".");
}

bool isTemporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return false;
  name = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const std::size_t dot = name.find('.');
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dot != std::string_view::npos && digits(name.substr(0, dot)) && digits(name.substr(dot + 1));
}

// A save holds a lock on its temporary file until it is renamed, so one that
// can be locked was left by a process that no longer runs. Best effort.
void removeAbandonedTemporaries(const fs::path& directory, const fs::path& target) {
  const std::string prefix = temporaryPrefix(target);
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat named {};
    // Only regular files are opened: opening a device may do something.
    if (!isTemporaryName(path.filename().native(), prefix) || ::lstat(path.c_str(), &named) != 0 ||
        !S_ISREG(named.st_mode))
      continue;
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlink(path.c_str());
  }
}

// The extended attributes of a file (ACLs among them), by name.
std::optional<std::map<std::string, std::string>> attributesOf(int fd, const char* path) {
  const auto list = [&](char* buffer, std::size_t size) {
    return fd >= 0 ? ::flistxattr(fd, buffer, size) : ::listxattr(path, buffer, size);
  };
  const auto get = [&](const char* name, void* buffer, std::size_t size) {
    return fd >= 0 ? ::fgetxattr(fd, name, buffer, size) : ::getxattr(path, name, buffer, size);
  };
  std::map<std::string, std::string> attributes;
  std::string names;
  for (;;) {  // the list may grow between the two calls
    const ssize_t size = list(nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return attributes;
      return std::nullopt;
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = list(names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;  // each name ends in a NUL
    at += std::strlen(name) + 1;
    if (*name == '\0') continue;
    std::string value;
    for (;;) {
      const ssize_t size = get(name, nullptr, 0);
      if (size < 0) return std::nullopt;
      value.resize(static_cast<std::size_t>(size));
      const ssize_t got = get(name, value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        break;
      }
      if (errno != ERANGE) return std::nullopt;
    }
    attributes.emplace(name, std::move(value));
  }
  return attributes;
}

// Gives the new file the old one's owner, group, extended attributes and mode;
// false when any of it cannot be carried over exactly.
bool carryOver(int fd, const struct stat& old, const fs::path& target) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return false;
  const auto wanted = attributesOf(-1, target.c_str());
  const auto present = attributesOf(fd, nullptr);
  if (!wanted || !present) return false;
  for (const auto& [name, value] : *present)
    if (!wanted->contains(name) && ::fremovexattr(fd, name.c_str()) != 0) return false;
  for (const auto& [name, value] : *wanted) {
    const auto same = present->find(name);
    if (same != present->end() && same->second == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  // After the owner: a change of owner clears the setuid and setgid bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &made) != 0) return false;
  return (made.st_mode & 07777) == (old.st_mode & 07777) && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
}

void syncDirectory(const fs::path& directory) {
  const Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());  // best effort: the rename has happened either way
}

enum class Replaced { done, inPlaceInstead };

// Writes the text to a new file beside the target and renames it over the
// target, so that a failure leaves the old file whole. `old` is the target's
// status when it exists. Gives inPlaceInstead when the old file's owner, group,
// mode or attributes cannot be carried over (another user's file, in a sticky
// directory too), or no file can be made beside it.
Replaced replaceByRename(const fs::path& target, const fs::path& shown, const struct stat* old,
                         std::string_view text) {
  const fs::path directory = target.parent_path();
  const std::string prefix = temporaryPrefix(target) + std::to_string(::getpid()) + ".";
  static std::atomic<unsigned> counter = 0;
  fs::path temporary;
  std::optional<Descriptor> fd;
  for (int attempt = 0; !fd; ++attempt) {
    temporary = directory / (prefix + std::to_string(++counter) + ".tmp");
    const int made = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (made < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      if (old && (errno == EACCES || errno == EPERM || errno == EROFS)) return Replaced::inPlaceInstead;
      cannotCreate(shown, errno);
    }
    fd.emplace(made);
    // Locked while it lives; another save cleaning up may have taken it first,
    // and will remove it. Where files cannot be locked, there is no cleaning up.
    struct stat info {};
    const bool taken = ::flock(made, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (taken || ::fstat(made, &info) != 0 || info.st_nlink == 0) {
      fd.reset();
      if (attempt >= 100) cannotCreate(shown, EEXIST);
    }
  }
  struct Unlink {
    const fs::path& path;
    bool armed = true;
    ~Unlink() {
      if (armed) ::unlink(path.c_str());
    }
  } removeTemporary{temporary};

  writeAll(fd->get(), text);
  if (::fsync(fd->get()) != 0) streamWriteError();
  // After writing: a write clears the setuid and setgid bits and file capabilities.
  if (old && !carryOver(fd->get(), *old, target)) return Replaced::inPlaceInstead;
  if (::rename(temporary.c_str(), target.c_str()) != 0) cannotCreate(shown, errno);
  removeTemporary.armed = false;
  if (fd->close() != 0) streamWriteError();
  syncDirectory(directory);
  return Replaced::done;
}

// For a file that must stay the same file, the one `old` describes. Room for
// the whole text is made first, so that a full disk fails before a byte of the
// old text changes; a file system that cannot make room is written all the same.
void writeInPlace(const fs::path& target, const fs::path& shown, const struct stat& old, std::string_view text) {
  Descriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) cannotCreate(shown, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) cannotCreate(shown, errno);
  if (opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) cannotCreate(shown, EAGAIN);  // replaced meanwhile
  if (const int error = lockFile(fd.get(), LOCK_EX)) cannotCreate(shown, error);
  const auto length = static_cast<off_t>(text.size());
  if (length > 0 && ::fallocate(fd.get(), 0, 0, length) != 0 && errno != EOPNOTSUPP) streamWriteError();
  for (off_t at = 0; at < length;) {
    const ssize_t written = ::pwrite(fd.get(), text.data() + at, text.size() - static_cast<std::size_t>(at), at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) streamWriteError();
    at += written;
  }
  if (::ftruncate(fd.get(), length) != 0 || ::fsync(fd.get()) != 0 || fd.close() != 0) streamWriteError();
}

// A device, FIFO or socket takes the text as it is written. Opened without
// waiting, so that a FIFO nobody reads gives an error instead of a frozen window.
void writeToDevice(const fs::path& target, const fs::path& shown, std::string_view text) {
  Descriptor fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) cannotCreate(shown, errno);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  writeAll(fd.get(), text);
  if (fd.close() != 0) streamWriteError();
}

void replaceFile(const fs::path& file, std::string_view text) {
  std::error_code ec;
  fs::path shown = fs::absolute(file, ec);
  if (ec) shown = file;
  const fs::path target = followLinks(shown, shown);

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) cannotCreate(shown, errno);
  if (exists) {
    if (S_ISDIR(old.st_mode)) cannotCreate(shown, EISDIR);
    if (!S_ISREG(old.st_mode)) return writeToDevice(target, shown, text);
    // A read-only file stays protected, although a rename could replace it.
    if (::access(target.c_str(), W_OK) != 0) cannotCreate(shown, errno);
  }

  removeAbandonedTemporaries(target.parent_path(), target);
  // A second hard link would keep the old text under its other name.
  const bool renameKeepsAll = !exists || old.st_nlink == 1;
  if (renameKeepsAll && replaceByRename(target, shown, exists ? &old : nullptr, text) == Replaced::done) return;
  writeInPlace(target, shown, old, text);
}

}  // namespace

void saveChart(const TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  replaceFile(file, chartText(chart, decimalSeparator));
}

void writeWholeFile(const fs::path& file, std::string_view bytes) { replaceFile(file, bytes); }

}  // namespace chartfile
