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
ssize_t hooked(const IoHook& hook, int fd, off_t offset, std::size_t size, Call call) {
  if (hook && fd > 2) {
    if (offset < 0) offset = ::lseek(fd, 0, SEEK_CUR);
    if (const auto result = hook(fd, offset, size)) return *result;
  }
  return call(size);
}
}  // namespace

}  // namespace chartfile::test

// These take the place of the C library's functions for all code linked into
// the test program.
extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onRead, fd, -1, size,
                                 [&](std::size_t n) { return ::syscall(SYS_read, fd, buffer, n); });
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onRead, fd, offset, size,
                                 [&](std::size_t n) { return ::syscall(SYS_pread64, fd, buffer, n, offset); });
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onWrite, fd, -1, size,
                                 [&](std::size_t n) { return ::syscall(SYS_write, fd, buffer, n); });
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onWrite, fd, offset, size,
                                 [&](std::size_t n) { return ::syscall(SYS_pwrite64, fd, buffer, n, offset); });
}
