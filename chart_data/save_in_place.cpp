#include "chart_data/save_in_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "chart_data/file_lock.h"
#include "chart_data/save_place.h"
#include "chart_data/system_files.h"

namespace chartfile::saving {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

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

}  // namespace chartfile::saving
