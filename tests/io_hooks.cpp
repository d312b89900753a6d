#include "io_hooks.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace chartfile::test {

IoHooks& ioHooks() {
  static IoHooks hooks;
  return hooks;
}

namespace {
template <typename Call>
ssize_t hooked(const std::function<std::optional<ssize_t>(int, off_t)>& hook, int fd, off_t offset, Call call) {
  if (hook && fd > 2) {
    if (offset < 0) offset = ::lseek(fd, 0, SEEK_CUR);
    if (const auto result = hook(fd, offset)) return *result;
  }
  return call();
}
}  // namespace

}  // namespace chartfile::test

// These take the place of the C library's functions for all code linked into
// the test program.
extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onRead, fd, -1,
                                 [&] { return ::syscall(SYS_read, fd, buffer, size); });
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onRead, fd, offset,
                                 [&] { return ::syscall(SYS_pread64, fd, buffer, size, offset); });
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onWrite, fd, -1,
                                 [&] { return ::syscall(SYS_write, fd, buffer, size); });
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onWrite, fd, offset,
                                 [&] { return ::syscall(SYS_pwrite64, fd, buffer, size, offset); });
}
