/*
 * Wraps the system calls that saving relies on: writing whole buffers, reading extended
 * attributes, closing descriptors and wording errors. Failed reads and writes come back as nullopt
 * or false, with the cause in errno, so a caller must look at errno before making another call.
 * Both attribute readers share one retry loop.
 */
#include "chart_data/system_files.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace chartfile {

namespace fs = std::filesystem;

fs::path shownPath(const fs::path& file) {
  std::error_code ec;
  fs::path shown = fs::absolute(file, ec);
  return ec ? file : shown;
}

namespace {
std::string fileMessage(std::string_view what, const fs::path& shown, int error) {
  std::string message(what);
  return message.append(" file \"").append(shown.string()).append("\". ").append(std::strerror(error));
}

// Asks for the size first, then reads; the value may grow between the two calls.
template <typename Get>
std::optional<std::string> probedValue(Get get) {
  std::string value;
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      // The value may also have shrunk since its size was asked.
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    // ERANGE means the value outgrew the buffer, so the size is asked again.
    if (errno != ERANGE) return std::nullopt;
  }
}

// `name` null: the list of names.
std::optional<std::string> attributeOf(int fd, const char* name) {
  auto value = probedValue([&](char* buffer, std::size_t size) {
    return name ? ::fgetxattr(fd, name, buffer, size) : ::flistxattr(fd, buffer, size);
  });
  // A descriptor opened with O_PATH gives EBADF here; its /proc path reaches the same file.
  if (value || errno != EBADF) return value;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return probedValue([&](char* buffer, std::size_t size) {
    return name ? ::getxattr(path.c_str(), name, buffer, size) : ::listxattr(path.c_str(), buffer, size);
  });
}
}  // namespace

// Released first, so that the descriptor is not closed twice, even when close reports an error.
int Descriptor::close() { return ::close(release()); }

void Descriptor::reset() {
  if (fd_ >= 0) ::close(release());
}

std::string cannotCreateMessage(const fs::path& shown, int error) { return fileMessage("Cannot create", shown, error); }

std::string cannotOpenMessage(const fs::path& shown, int error) { return fileMessage("Cannot open", shown, error); }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop might never end.
    if (written <= 0) return false;
    // After a short write, say 4 of 10 bytes, the remaining 6 go out next.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> extendedAttribute(int fd, const char* name) { return attributeOf(fd, name); }

std::optional<std::string> extendedAttributeNames(int fd) { return attributeOf(fd, nullptr); }

}  // namespace chartfile
