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
ssize_t hooked(const std::function<std::optional<ssize_t>(int)>& hook, int fd, Call call) {
  if (hook && fd > 2) {
    if (const auto result = hook(fd)) return *result;
  }
  return call();
}
}  // namespace

}  // namespace chartfile::test

// These take the place of the C library's functions for all code linked into
// the test program.
extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onRead, fd,
                                 [&] { return ::syscall(SYS_read, fd, buffer, size); });
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onWrite, fd,
                                 [&] { return ::syscall(SYS_write, fd, buffer, size); });
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return chartfile::test::hooked(chartfile::test::ioHooks().onWrite, fd,
                                 [&] { return ::syscall(SYS_pwrite64, fd, buffer, size, offset); });
}
