/*
 * Opens without blocking, lets fstat tell what was opened, and only for a regular file restores
 * blocking mode, takes the shared lock and records a size; a failed step throws with the shown
 * path.
 */
#include "chart_data/opened_data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "chart_data/file_lock.h"

namespace chartfile {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void cannotOpen(const fs::path& shown, int error) {
  throw std::runtime_error(cannotOpenMessage(shown, error));
}
}  // namespace

OpenedDataFile::OpenedDataFile(const fs::path& file, const fs::path& shown)
    : fd_(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
  if (fd_.get() < 0) cannotOpen(shown, errno);
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) cannotOpen(shown, errno);
  // Opening a directory read-only succeeds, so it is refused here instead of at the first read.
  if (S_ISDIR(info.st_mode)) cannotOpen(shown, EISDIR);
  if (S_ISREG(info.st_mode)) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (const int error = lockFile(fd_.get(), LOCK_SH)) cannotOpen(shown, error);
    // The size once locked: a save that held the lock may have changed it.
    if (::fstat(fd_.get(), &info) != 0) cannotOpen(shown, errno);
    // An empty regular file gets 0, while a stream leaves this unset.
    size_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  }
  fifo_ = S_ISFIFO(info.st_mode);
}

}  // namespace chartfile
