#pragma once
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace chartfile::test {

// A pipe that a load opens by path(), as it would a FIFO, and that gives
// `pieces`: the first at once, each other once the reader has taken all
// before it and then `pause` has passed. After the last, or once the object
// goes, the pipe has no writer: the reader sees the end. Gives up after ten
// seconds.
class PipeWriter {
 public:
  explicit PipeWriter(std::vector<std::string> pieces, std::chrono::milliseconds pause = {}) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
    // Room for the largest piece, up to a megabyte: the first is there before
    // a reader, and each other comes in one write, not as the reader takes it.
    std::size_t largest = 0;
    for (const std::string& piece : pieces) largest = std::max(largest, piece.size());
    if (largest > 65536) ::fcntl(write_, F_SETPIPE_SZ, static_cast<int>(largest));
    ::fcntl(write_, F_SETFL, O_NONBLOCK);  // what does not fit is missing, not waited for
    if (!pieces.empty()) write(pieces.front());
    ::fcntl(write_, F_SETFL, 0);
    if (pieces.size() <= 1) {  // the end is there before the reader comes
      ::close(write_);
      return;
    }
    thread_ = std::thread([this, pieces = std::move(pieces), pause] {
      for (std::size_t i = 1; i < pieces.size(); ++i) {
        waitUntilTaken();
        std::this_thread::sleep_for(pause);
        write(pieces[i]);
      }
      ::close(write_);
    });
  }
  ~PipeWriter() {
    done_ = true;  // a reader that stopped early takes no more
    if (thread_.joinable()) thread_.join();
    ::close(read_);
  }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(read_); }

 private:
  void write(const std::string& piece) {
    for (std::size_t done = 0; done < piece.size() && !late();) {
      const ssize_t written = ::write(write_, piece.data() + done, piece.size() - done);
      if (written <= 0) return;
      done += static_cast<std::size_t>(written);
    }
  }
  void waitUntilTaken() {
    int unread = 0;
    while (::ioctl(write_, FIONREAD, &unread) == 0 && unread > 0 && !late())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool late() const { return done_ || std::chrono::steady_clock::now() > giveUp_; }

  int read_ = -1, write_ = -1;
  std::atomic<bool> done_{false};
  std::chrono::steady_clock::time_point giveUp_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::thread thread_;
};

}  // namespace chartfile::test
