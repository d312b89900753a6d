#include "chart_data/save_to_device.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "chart_data/save_place.h"
#include "chart_data/system_files.h"

namespace chartfile::saving {

namespace fs = std::filesystem;

namespace {

// A broken pipe is a write error like any other, not the end of the program:
// SIGPIPE is held back in this thread while the text goes out, and one that
// the writing raised is taken away before it is let through again.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    // Pending already means the caller holds it back: that one is not ours.
    pendingBefore_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~SigpipeHeldBack() {
    sigset_t pending;
    if (!pendingBefore_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  sigset_t pipe_{}, before_{};
  bool pendingBefore_ = false;
};

}  // namespace

// A device, FIFO or socket takes the text as it is written. Opened without
// waiting, so that a FIFO nobody reads gives an error instead of a frozen window.
void writeToDevice(const Place& place, const fs::path& shown, const struct stat& old, std::string_view text) {
  Descriptor fd(::openat(place.at(), place.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) cannotCreate(shown, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) cannotCreate(shown, errno);
  if (!sameFile(opened, old)) cannotCreate(shown, EAGAIN);  // replaced meanwhile
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const SigpipeHeldBack noSigpipe;
  if (!writeAll(fd.get(), text) || fd.close() != 0) streamWriteError();
}

}  // namespace chartfile::saving
