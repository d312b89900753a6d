#include "chart_data/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "chart_data/number_text.h"

namespace chartfile {

namespace fs = std::filesystem;

std::string chartText(const TChart& chart, std::string_view decimalSeparator) {
  const TLineSeries& first = chart.series(0);
  std::string text;
  for (int p = 0; p < first.count(); ++p) {
    appendNumberText(text, first.xValue(p), decimalSeparator);
    text += ' ';
    for (int k = 0; k < chart.seriesCount(); ++k) {
      appendNumberText(text, chart.series(k).yValue(p), decimalSeparator);
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

namespace {

[[noreturn]] void cannotCreate(const fs::path& shown, int error) {
  throw std::runtime_error("Cannot create file \"" + shown.string() + "\". " + std::strerror(error));
}

[[noreturn]] void streamWriteError() { throw std::runtime_error("Stream write error"); }

// The file a chain of symbolic links ends at, so that saving replaces that file
// and leaves the links alone.
fs::path followLinks(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return path;
}

// Closes and, unless kept, removes a temporary file.
class TemporaryFile {
 public:
  TemporaryFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  int fd_;
  bool kept_ = false;
};

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) streamWriteError();
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The old way, for a writable file in a directory where no new file can be made.
void overwriteInPlace(const fs::path& target, const fs::path& shown, std::string_view text) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) cannotCreate(shown, errno);
  try {
    writeAll(fd, text);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) streamWriteError();
}

void syncDirectory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename has happened either way
  ::close(fd);
}

void replaceFile(const fs::path& file, std::string_view text) {
  std::error_code ec;
  fs::path shown = fs::absolute(file, ec);
  if (ec) shown = file;
  const fs::path target = followLinks(shown);

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) cannotCreate(shown, EISDIR);
    // A read-only file stays protected, although a rename could replace it.
    if (::access(target.c_str(), W_OK) != 0) cannotCreate(shown, errno);
  }

  const fs::path directory = target.parent_path();
  std::string prefix(".");
  prefix.append(target.filename().string()).append(".").append(std::to_string(::getpid())).append(".");
  static unsigned counter = 0;
  int fd = -1;
  fs::path temporary;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = directory / (prefix + std::to_string(++counter) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EEXIST && attempt < 100) continue;
    if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      overwriteInPlace(target, shown, text);
      return;
    }
    cannotCreate(shown, errno);
  }
  TemporaryFile temp(temporary, fd);
  if (exists) ::fchmod(fd, old.st_mode & 07777);

  writeAll(fd, text);
  if (::fsync(fd) != 0 || temp.close() != 0) streamWriteError();
  if (::rename(temp.path().c_str(), target.c_str()) != 0) cannotCreate(shown, errno);
  temp.keep();
  syncDirectory(directory);
}

}  // namespace

void saveChart(const TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  replaceFile(file, chartText(chart, decimalSeparator));
}

}  // namespace chartfile
