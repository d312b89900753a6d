#include "chart_data/save_carry_over.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "chart_data/system_files.h"

namespace chartfile::saving {

namespace {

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

}  // namespace

// A file's chattr flags: 0 where the file system has none, nullopt when they cannot be read.
std::optional<int> flagsOf(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags;
  if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) return 0;
  return std::nullopt;
}

namespace {

// The project (of project quotas) a file counts towards; nullopt where there are none.
std::optional<std::uint32_t> projectOf(int fd) {
  fsxattr attributes{};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) return std::nullopt;
  return attributes.fsx_projid;
}

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace chartfile::saving
