#pragma once
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace chartfile::test {

// Stand-ins for read(), pread(), write() and pwrite() in the test program, so
// that a test can make a call fail or act between two calls of the code under
// test. A hook sees the call's file descriptor, file offset and size, which
// it may make smaller, and returns what the call is to return (with errno
// set), or nothing to let the call through. Descriptors 0 to 2 are never
// hooked. Hooks may be called from several threads at once.
using IoHook = std::function<std::optional<ssize_t>(int fd, off_t offset, std::size_t& size)>;
// openat(): sees the directory, name and flags before the call, and may change
// the file system meanwhile.
using OpenHook = std::function<std::optional<int>(int directory, const char* name, int flags)>;
using FsyncHook = std::function<std::optional<int>(int fd)>;
using FallocateHook = std::function<std::optional<int>(int fd, int mode, off_t offset, off_t length)>;
// fstatvfs(): sees what the system answered and may change it.
using StatvfsHook = std::function<void(int fd, struct statvfs& answer)>;
using IoctlHook = std::function<std::optional<int>(int fd, unsigned long request, void* argument)>;
struct IoHooks {
  IoHook onRead = {};   // read() and pread()
  IoHook onWrite = {};  // write() and pwrite()
  OpenHook onOpen = {};
  FsyncHook onFsync = {};
  FallocateHook onFallocate = {};
  StatvfsHook onStatvfs = {};
  IoctlHook onIoctl = {};
};
IoHooks& ioHooks();

// Sets the hooks for the life of the scope.
class ScopedIoHooks {
 public:
  explicit ScopedIoHooks(IoHooks hooks) { ioHooks() = std::move(hooks); }
  ~ScopedIoHooks() { ioHooks() = {}; }
  ScopedIoHooks(const ScopedIoHooks&) = delete;
  ScopedIoHooks& operator=(const ScopedIoHooks&) = delete;
};

}  // namespace chartfile::test
