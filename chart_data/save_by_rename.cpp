#include "chart_data/save_by_rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>  // renameat2
#include <optional>

#include "chart_data/save_carry_over.h"
#include "chart_data/save_place.h"
#include "chart_data/system_files.h"

namespace chartfile::saving {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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
  // A new file replaces nothing: one that another program made meanwhile is theirs.
  int renamed = old ? ::renameat(at, temporary.c_str(), at, place.name.c_str())
                    : ::renameat2(at, temporary.c_str(), at, place.name.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && !old && errno == EINVAL)  // a file system without the flag
    renamed = ::renameat(at, temporary.c_str(), at, place.name.c_str());
  if (renamed != 0) {
    if (!old && errno == EEXIST) return Replaced::madeMeanwhile;
    if (old && (errno == EBUSY || errno == EPERM || errno == EXDEV)) return Replaced::inPlaceInstead;
    cannotCreate(shown, errno);
  }
  removeTemporary.armed = false;
  if (fd->close() != 0) streamWriteError();
  syncDirectory(at);
  return Replaced::done;
}

}  // namespace chartfile::saving
