#include "chart_data/data_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "chart_data/file_lock.h"
#include "chart_data/number_text.h"
#include "chart_data/system_files.h"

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
  throw std::runtime_error(cannotCreateMessage(shown, error));
}

[[noreturn]] void streamWriteError() { throw std::runtime_error("Stream write error"); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file as a directory held open and a name in it. Everything after finding
// it works relative to the directory, so that a path longer than the system
// takes does not matter, and a directory on the way cannot be swapped meanwhile.
struct Place {
  Descriptor directory;
  std::string name;
  int at() const { return directory.get(); }
};

Descriptor openDirectory(int at, const fs::path& path, const fs::path& shown) {
  const char* name = path.empty() ? "." : path.c_str();
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // One we may search and write but not list is still a place to save in.
  if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) cannotCreate(shown, errno);
  return Descriptor(fd);
}

std::optional<std::string> linkText(const Place& place) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t size = ::readlinkat(place.at(), place.name.c_str(), text.data(), text.size());
    if (size < 0) return std::nullopt;
    if (static_cast<std::size_t>(size) < text.size()) return text.substr(0, static_cast<std::size_t>(size));
    text.resize(text.size() * 2);
  }
}

// Where a chain of symbolic links ends, existing or not, so that saving writes
// that file and leaves the links alone. As the kernel does, a link in a sticky
// directory that anyone may write is followed only when it belongs to us or
// to the directory's owner: another user's link in /tmp must not send the save
// elsewhere.
Place locate(const fs::path& file, const fs::path& shown) {
  Place place{openDirectory(AT_FDCWD, file.parent_path(), shown), file.filename().native()};
  for (int hops = 0;; ++hops) {
    if (place.name.empty()) place.name.push_back('.');  // a name ending in a slash: the directory
    struct stat info {}, directory {};
    if (::fstatat(place.at(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
      return place;
    if (hops == 40) cannotCreate(shown, ELOOP);
    if (::fstat(place.at(), &directory) == 0 && (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH) &&
        info.st_uid != ::geteuid() && info.st_uid != directory.st_uid)
      cannotCreate(shown, EACCES);
    const auto text = linkText(place);
    if (!text) return place;
    const fs::path link(*text);
    place = Place{openDirectory(link.is_absolute() ? AT_FDCWD : place.at(), link.parent_path(), shown),
                  link.filename().native()};
  }
}

// A broken pipe is a write error like any other, not the end of the program:
// SIGPIPE is held back in this thread while the text goes out, and one that
// the writing raised is taken away before it is let through again.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    // Pending already means the caller holds it back: that one is not ours.
    pendingBefore_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~SigpipeHeldBack() {
    sigset_t pending;
    if (!pendingBefore_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  sigset_t pipe_{}, before_{};
  bool pendingBefore_ = false;
};

// Temporary files are named .<name>.<pid>.<n>.tmp beside the file they replace.
std::string temporaryPrefix(const std::string& name) {
  std::string prefix(".");  // appended: g++ 12 warns falsely on "." + s
  return prefix.append(name).append(".");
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
void removeAbandonedTemporaries(const Place& place) {
  const std::string prefix = temporaryPrefix(place.name);
  Descriptor listing(::openat(place.at(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() < 0) return;
  DIR* const entries = ::fdopendir(listing.get());
  if (!entries) return;
  listing.release();
  while (const dirent* entry = ::readdir(entries)) {
    const char* name = entry->d_name;
    struct stat named {}, opened {};
    // Only regular files are opened: opening a device may do something.
    if (!isTemporaryName(name, prefix) || ::fstatat(place.at(), name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode))
      continue;
    const Descriptor fd(::openat(place.at(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstatat(place.at(), name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, opened))
      ::unlinkat(place.at(), name, 0);
  }
  ::closedir(entries);
}

// The extended attributes of a file (ACLs among them), by name.
std::optional<std::map<std::string, std::string>> attributesOf(int fd) {
  std::map<std::string, std::string> attributes;
  const auto names = extendedAttributeNames(fd);
  if (!names) {
    if (errno == ENOTSUP) return attributes;
    return std::nullopt;
  }
  for (std::size_t at = 0; at < names->size();) {
    const char* name = names->data() + at;  // each name ends in a NUL
    at += std::strlen(name) + 1;
    if (*name == '\0') continue;
    auto value = extendedAttribute(fd, name);
    if (!value) return std::nullopt;
    attributes.emplace(name, std::move(*value));
  }
  return attributes;
}

// The chattr flags a user may set and a new file may lack or get from its directory.
constexpr int kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                              FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL | FS_PROJINHERIT_FL |
                              FS_DAX_FL;

// A file's chattr flags: 0 where the file system has none, nullopt when they cannot be read.
std::optional<int> flagsOf(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags;
  if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return 0;
  return std::nullopt;
}

// The project (of project quotas) a file counts towards; nullopt where there are none.
std::optional<std::uint32_t> projectOf(int fd) {
  fsxattr attributes{};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) return std::nullopt;
  return attributes.fsx_projid;
}

// Gives the new file, while still empty (some flags take only then), the old
// one's flags and project; false when it cannot be done exactly.
bool carryFlags(int fd, int oldFd) {
  const auto wanted = flagsOf(oldFd);
  auto made = flagsOf(fd);
  if (!wanted || !made) return false;
  if ((*made & kCarriedFlags) != (*wanted & kCarriedFlags)) {
    int flags = (*made & ~kCarriedFlags) | (*wanted & kCarriedFlags);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0 || (made = flagsOf(fd), !made) ||
        (*made & kCarriedFlags) != (*wanted & kCarriedFlags))
      return false;
  }
  const auto project = projectOf(oldFd);
  if (project && projectOf(fd) != project) {
    fsxattr attributes{};
    if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) return false;
    attributes.fsx_projid = *project;
    if (::ioctl(fd, FS_IOC_FSSETXATTR, &attributes) != 0 || projectOf(fd) != project) return false;
  }
  return true;
}

// Gives the new file the old one's owner, group, extended attributes and mode;
// false when any of it cannot be carried over exactly.
bool carryOver(int fd, int oldFd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return false;
  const auto wanted = attributesOf(oldFd);
  const auto present = attributesOf(fd);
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

mode_t currentUmask() {
  // Read where the system shows it: setting it to read it would change it for
  // a moment under every other thread.
  const Descriptor status(::openat(AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC));
  char text[2048];
  const ssize_t size = status.get() >= 0 ? ::read(status.get(), text, sizeof text - 1) : -1;
  if (size > 0) {
    text[size] = '\0';
    if (const char* line = std::strstr(text, "\nUmask:"))
      return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
  }
  const mode_t mask = ::umask(0);  // kernels before 4.7
  ::umask(mask);
  return mask;
}

// The access ACL that a file created with `mode` gets from a directory's
// default ACL (raw form: a version word, then entries of tag, permissions, id).
std::string inheritedAcl(std::string acl, mode_t mode) {
  constexpr std::size_t header = 4, entry = 8;
  const auto permissionsAt = [&](std::size_t at) { return reinterpret_cast<unsigned char*>(acl.data() + at + 2); };
  std::optional<std::size_t> group, mask;
  for (std::size_t at = header; at + entry <= acl.size(); at += entry) {
    const unsigned tag = static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8;
    if (tag == 0x01) *permissionsAt(at) &= (mode >> 6) & 7;  // the owner
    if (tag == 0x04) group = at;
    if (tag == 0x10) mask = at;
    if (tag == 0x20) *permissionsAt(at) &= mode & 7;  // others
  }
  if (mask || group) *permissionsAt(mask ? *mask : *group) &= (mode >> 3) & 7;
  return acl;
}

// A new file ends with what creating it with 0666 would have given it: the
// directory's default ACL where it has one, else 0666 less the umask.
bool takeNewFileMode(int fd, int directory) {
  // The directory may be held only by its place (O_PATH).
  auto acl = extendedAttribute(directory, "system.posix_acl_default");
  if (acl && !acl->empty()) {
    const std::string access = inheritedAcl(std::move(*acl), 0666);
    return ::fsetxattr(fd, "system.posix_acl_access", access.data(), access.size(), 0) == 0;
  }
  return ::fchmod(fd, 0666 & ~currentUmask()) == 0;
}

// The chattr flags of the directory; 0 where it has none or they cannot be read.
int directoryFlags(int directory) { return flagsOf(directory).value_or(0); }

// A file mounted over the name (a single file bound into a container) cannot
// be renamed over.
bool isMountPoint(const Place& place, const struct stat& file) {
  struct statx info {};
  if (::statx(place.at(), place.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &info) == 0 &&
      (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
    return info.stx_attributes & STATX_ATTR_MOUNT_ROOT;
  struct stat directory {};
  return ::fstat(place.at(), &directory) == 0 && directory.st_dev != file.st_dev;
}

void syncDirectory(int directory) {
  ::fsync(directory);  // best effort: the rename has happened either way
}

enum class Replaced { done, inPlaceInstead };

// Writes the text to a new file beside the target and renames it over the
// target, so that a failure leaves the old file whole. The new file is the
// user's alone until its text is complete; only then does it take the old
// file's owner, group, attributes, ACL and mode (or a new file's). `old` is the
// target's status when it exists. Gives inPlaceInstead where a rename cannot
// replace the target or the temporary file could not be removed again, and
// where the old file's owner, group, mode, flags or attributes cannot be
// carried over (another user's file, in a sticky directory too).
Replaced replaceByRename(const Place& place, const fs::path& shown, const struct stat* old, std::string_view text) {
  const int at = place.at();
  if (directoryFlags(at) & FS_APPEND_FL) return Replaced::inPlaceInstead;
  Descriptor oldFd;
  if (old) {
    if (isMountPoint(place, *old)) return Replaced::inPlaceInstead;
    oldFd = Descriptor(::openat(at, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (oldFd.get() < 0 || ::fstat(oldFd.get(), &opened) != 0 || !sameFile(opened, *old))
      return Replaced::inPlaceInstead;
    const auto flags = flagsOf(oldFd.get());
    if (flags && (*flags & (FS_APPEND_FL | FS_IMMUTABLE_FL))) cannotCreate(shown, EPERM);
  }

  const std::string prefix = temporaryPrefix(place.name) + std::to_string(::getpid()) + ".";
  static std::atomic<unsigned> counter = 0;
  std::string temporary;
  std::optional<Descriptor> fd;
  for (int attempt = 0; !fd; ++attempt) {
    temporary = prefix + std::to_string(++counter) + ".tmp";
    const int made = ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      if (errno == ENAMETOOLONG || (old && (errno == EACCES || errno == EPERM || errno == EROFS)))
        return Replaced::inPlaceInstead;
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
    int at;
    const std::string& name;
    bool armed = true;
    ~Unlink() {
      if (armed) ::unlinkat(at, name.c_str(), 0);
    }
  } removeTemporary{at, temporary};

  if (old && !carryFlags(fd->get(), oldFd.get())) return Replaced::inPlaceInstead;
  if (!writeAll(fd->get(), text) || ::fsync(fd->get()) != 0) streamWriteError();
  // After writing: a write clears the setuid and setgid bits and file capabilities.
  if (old ? !carryOver(fd->get(), oldFd.get(), *old) : !takeNewFileMode(fd->get(), at)) {
    if (old) return Replaced::inPlaceInstead;
    cannotCreate(shown, errno);
  }
  if (::renameat(at, temporary.c_str(), at, place.name.c_str()) != 0) {
    if (old && (errno == EBUSY || errno == EPERM || errno == EXDEV)) return Replaced::inPlaceInstead;
    cannotCreate(shown, errno);
  }
  removeTemporary.armed = false;
  if (fd->close() != 0) streamWriteError();
  syncDirectory(at);
  return Replaced::done;
}

// Whether `length` bytes can be written over the file that `opened` describes
// without running out of room part way. Where the file system can reserve the
// room it is reserved (beyond the end, so that a failure changes nothing);
// elsewhere (ext2, ext3) the free blocks are counted.
bool makeRoom(int fd, const struct stat& opened, std::uint64_t length) {
  if (length == 0) return true;
  // Reserving beyond the end is not held to the file size limit, which would
  // stop the writing part way.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && length > limit.rlim_cur)
    return false;
  for (;;) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    break;
  }
  struct statvfs room {};
  if (::fstatvfs(fd, &room) != 0) return true;  // nothing to go by: as any editor, write
  const std::uint64_t block = room.f_frsize ? room.f_frsize : room.f_bsize;
  if (block < 4) return true;
  const std::uint64_t blocks = (length + block - 1) / block;
  // Indirect blocks: ext2 and ext3 map a file with one per block / 4 blocks, at up to three levels.
  const std::uint64_t needed = (blocks + blocks / (block / 4) + 3) * block;
  const auto held = static_cast<std::uint64_t>(opened.st_blocks) * 512;
  // Only what an ordinary user may take: root's reserve may be someone else's.
  return needed <= held || needed - held <= static_cast<std::uint64_t>(room.f_bavail) * block;
}

// For a file that must stay the same file, the one `old` describes, or a new
// one where no file can be renamed into place. The room for the whole text is
// made or found first, so that a full disk fails before a byte of the old
// text changes. Opened without following a link or waiting for a FIFO's
// reader: either would mean that something else has taken the file's place.
void writeInPlace(const Place& place, const fs::path& shown, const struct stat* old, std::string_view text) {
  Descriptor fd;
  struct stat opened {};
  if (old) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = Descriptor(::openat(place.at(), place.name.c_str(), flags));
    if (fd.get() < 0) cannotCreate(shown, errno == ELOOP || errno == ENXIO ? EAGAIN : errno);
    if (::fstat(fd.get(), &opened) != 0) cannotCreate(shown, errno);
    if (!S_ISREG(opened.st_mode) || !sameFile(opened, *old)) cannotCreate(shown, EAGAIN);  // replaced meanwhile
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  } else {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    fd = Descriptor(::openat(place.at(), place.name.c_str(), flags, 0666));
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0) cannotCreate(shown, errno);
  }
  // A new file that could not be written is removed again, where the directory lets it.
  struct Unlink {
    const Place& place;
    bool armed;
    ~Unlink() {
      if (armed) ::unlinkat(place.at(), place.name.c_str(), 0);
    }
  } removeNewFile{place, old == nullptr};

  if (const int error = lockFile(fd.get(), LOCK_EX)) cannotCreate(shown, error);
  if (!makeRoom(fd.get(), opened, text.size())) streamWriteError();
  // Freshly opened, the descriptor writes from the start.
  if (!writeAll(fd.get(), text) || ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 ||
      ::fsync(fd.get()) != 0 || fd.close() != 0)
    streamWriteError();
  removeNewFile.armed = false;
}

// A device, FIFO or socket takes the text as it is written. Opened without
// waiting, so that a FIFO nobody reads gives an error instead of a frozen window.
void writeToDevice(const Place& place, const fs::path& shown, const struct stat& old, std::string_view text) {
  Descriptor fd(::openat(place.at(), place.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) cannotCreate(shown, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) cannotCreate(shown, errno);
  if (!sameFile(opened, old)) cannotCreate(shown, EAGAIN);  // replaced meanwhile
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const SigpipeHeldBack noSigpipe;
  if (!writeAll(fd.get(), text) || fd.close() != 0) streamWriteError();
}

void replaceFile(const fs::path& file, std::string_view text) {
  const fs::path shown = shownPath(file);
  const Place place = locate(file, shown);

  struct stat old {};
  const bool exists = ::fstatat(place.at(), place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) cannotCreate(shown, errno);
  if (exists) {
    if (S_ISDIR(old.st_mode)) cannotCreate(shown, EISDIR);
    if (S_ISLNK(old.st_mode)) cannotCreate(shown, EAGAIN);  // put there after the links were followed
    if (!S_ISREG(old.st_mode)) return writeToDevice(place, shown, old, text);
    // A file the user may not write stays as it is, although a rename could
    // replace it. Root may write any file, here as with any other program, and
    // the file keeps its read-only mode.
    if (::faccessat(place.at(), place.name.c_str(), W_OK, 0) != 0) cannotCreate(shown, errno);
  }

  removeAbandonedTemporaries(place);
  // A second hard link would keep the old text under its other name.
  const bool renameKeepsAll = !exists || old.st_nlink == 1;
  if (renameKeepsAll && replaceByRename(place, shown, exists ? &old : nullptr, text) == Replaced::done) return;
  writeInPlace(place, shown, exists ? &old : nullptr, text);
}

}  // namespace

void saveChart(const TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  replaceFile(file, chartText(chart, decimalSeparator));
}

void writeWholeFile(const fs::path& file, std::string_view bytes) { replaceFile(file, bytes); }

}  // namespace chartfile
