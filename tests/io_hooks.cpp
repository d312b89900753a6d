/*
 * Puts hookable versions of the C library's file calls into the test program. Each function asks
 * the hook set for it in the one shared object and otherwise makes the system call itself, since
 * calling the library function by name would come back here. fstatvfs() works the other way round:
 * it calls the library first and lets the hook edit the answer. The hooks are read without a lock,
 * so they must be set and cleared while no other thread makes these calls.
 */
#include "io_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace chartfile::test {

IoHooks& ioHooks() {
  static IoHooks hooks;
  return hooks;
}

namespace {
template <typename Call>
ssize_t hooked(const IoHook& hook, int fd, off_t offset, std::size_t size, Call call) {
  if (hook && fd > 2) {
    // read() and write() pass -1, so the hook is told the descriptor's current position; on a FIFO
    // lseek() fails and the offset stays -1.
    if (offset < 0) offset = ::lseek(fd, 0, SEEK_CUR);
    if (const auto result = hook(fd, offset, size)) return *result;
  }
  // The hook may have lowered size through its reference: 100 cut to 10 makes a real transfer of
  // at most 10 bytes.
  return call(size);
}

// A hook that opens files itself reaches the real call.
thread_local bool inOpenHook = false;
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

extern "C" int openat(int directory, const char* name, int flags, ...) {
  mode_t mode = 0;
  // The caller passes a mode only with these flags, and va_arg() on a missing argument is
  // undefined. O_TMPFILE has several bits, one shared with O_DIRECTORY, so all of them are
  // compared.
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  using chartfile::test::inOpenHook;
  if (const auto& hook = chartfile::test::ioHooks().onOpen; hook && !inOpenHook) {
    inOpenHook = true;
    const auto result = hook(directory, name, flags);
    inOpenHook = false;
    if (result) return *result;
  }
  return static_cast<int>(::syscall(SYS_openat, directory, name, flags, mode));
}

extern "C" int fsync(int fd) {
  if (const auto& hook = chartfile::test::ioHooks().onFsync; hook && fd > 2)
    if (const auto result = hook(fd)) return *result;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (const auto& hook = chartfile::test::ioHooks().onFallocate; hook && fd > 2)
    if (const auto result = hook(fd, mode, offset, length)) return *result;
  return static_cast<int>(::syscall(SYS_fallocate, fd, mode, offset, length));
}

extern "C" int fstatvfs(int fd, struct statvfs* answer) {
  using Real = int (*)(int, struct statvfs*);
  // The next definition after this one is the library's own; Linux has no system call that fills
  // this struct.
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fstatvfs"));
  const int result = real(fd, answer);
  if (const auto& hook = chartfile::test::ioHooks().onStatvfs; hook && result == 0 && fd > 2) hook(fd, *answer);
  return result;
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  if (const auto& hook = chartfile::test::ioHooks().onIoctl; hook && fd > 2)
    if (const auto result = hook(fd, request, argument)) return *result;
  return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}
