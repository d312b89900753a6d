#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Helpers over the system's file calls that saving and loading share.
namespace chartfile {

// An open file descriptor, closed at the end of the scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now, so that a late write error is seen.
  int close();
  // Closes now, if open; any error is of no use to anyone.
  void reset();

 private:
  int fd_;
};

// The path a message names: `file` made absolute, or as given where the
// current directory cannot be found.
std::filesystem::path shownPath(const std::filesystem::path& file);

// "Cannot create file "<shown>". <system text for error>"
std::string cannotCreateMessage(const std::filesystem::path& shown, int error);
// "Cannot open file "<shown>". <system text for error>"
std::string cannotOpenMessage(const std::filesystem::path& shown, int error);

// Writes all of `bytes` from the descriptor's offset on, however many calls it
// takes; false (errno set where the system set it) when a call fails or writes nothing.
bool writeAll(int fd, std::string_view bytes);

// One extended attribute of an open file, however large; nullopt with errno
// set when it cannot be read. A descriptor opened with O_PATH is read
// through its /proc/self/fd entry.
std::optional<std::string> extendedAttribute(int fd, const char* name);
// The names of a file's extended attributes (ACLs among them), each ended by a NUL.
std::optional<std::string> extendedAttributeNames(int fd);

}  // namespace chartfile
