#include "chart_data/save_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "chart_data/system_files.h"

namespace chartfile::saving {

namespace fs = std::filesystem;

[[noreturn]] void cannotCreate(const fs::path& shown, int error) {
  throw std::runtime_error(cannotCreateMessage(shown, error));
}

[[noreturn]] void streamWriteError() { throw std::runtime_error("Stream write error"); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

namespace {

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

}  // namespace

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

}  // namespace chartfile::saving
