#pragma once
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
struct IoHooks {
  IoHook onRead = {};   // read() and pread()
  IoHook onWrite = {};  // write() and pwrite()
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
