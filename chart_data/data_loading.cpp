#include "chart_data/data_loading.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "chart/list_index_error.h"
#include "chart/stable_order.h"
#include "chart_data/file_lock.h"
#include "chart_data/number_text.h"

namespace chartfile {

namespace fs = std::filesystem;

DataFileError::DataFileError(const std::string& message, long long line, long long field, fs::path file)
    : std::runtime_error(message), line_(line), field_(field), file_(std::move(file)) {}

namespace {

// An open file, closed at the end of the scope.
class OpenFile {
 public:
  // Opened without waiting, so that a FIFO with no writer reads as empty
  // instead of freezing the window; a regular file is held under a shared lock,
  // so that a save of another copy of the program in place is never seen half
  // done. Throws "Cannot open file "<shown>". <system text>".
  OpenFile(const fs::path& file, const fs::path& shown)
      : fd_(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) cannotOpen(shown, errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) cannotOpen(shown, errno);
    if (S_ISDIR(info.st_mode)) cannotOpen(shown, EISDIR);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    if (S_ISREG(info.st_mode)) {
      if (const int error = lockFile(fd_, LOCK_SH)) cannotOpen(shown, error);
      size_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
      regular_ = true;
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // The size of a regular file when it was opened: what is read of it.
  std::optional<std::size_t> size() const { return regular_ ? std::optional(size_) : std::nullopt; }

 private:
  [[noreturn]] void cannotOpen(const fs::path& shown, int error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("Cannot open file \"" + shown.string() + "\". " + std::strerror(error));
  }

  int fd_;
  std::size_t size_ = 0;
  bool regular_ = false;
};

// Reading the file failed: not a fault of any field.
class StreamReadError : public std::runtime_error {
 public:
  StreamReadError() : std::runtime_error("Stream read error") {}
};

// Hands out the lines of a file, read a block at a time so that only the
// current block stays in memory (and in cache) however large the file: a line
// ends at CR LF, LF or CR; a NUL ends the text; a line end at the very end adds
// no empty line. A line stays valid until the next call. Reads `limit` bytes
// at most, or up to the end when there is no limit.
class LineReader {
 public:
  // A small file gets a buffer of its own size.
  LineReader(int fd, std::optional<std::size_t> limit)
      : fd_(fd),
        left_(limit.value_or(SIZE_MAX)),
        capacity_(std::clamp<std::size_t>(limit.value_or(kBlock) + 1, 4096, kBlock)),
        buffer_(new char[capacity_]) {
    p_ = end_ = buffer_.get();
  }

  // Bytes of the text handed out as lines so far.
  std::size_t consumed() const { return read_ - static_cast<std::size_t>(end_ - p_); }
  // The length of the whole text once its end has been read, else none.
  std::optional<std::size_t> knownLength() const {
    if (!atEnd_) return std::nullopt;
    return consumed() + static_cast<std::size_t>(end_ - p_);
  }

  bool next(std::string_view& line) {
    for (;;) {
      if (lf_ == nullptr || lf_ < p_) {
        const void* lf = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        lf_ = lf ? static_cast<const char*>(lf) : end_;
      }
      const char* cr = static_cast<const char*>(std::memchr(p_, '\r', static_cast<std::size_t>(lf_ - p_)));
      const char* stop = cr ? cr : lf_;
      // A CR at the end of the block may be the first half of CR LF.
      const bool complete = stop < end_ && !(cr && stop + 1 == end_ && !atEnd_);
      if (complete || atEnd_) {
        if (p_ == end_) return false;
        line = std::string_view(p_, static_cast<std::size_t>(stop - p_));
        p_ = stop == end_ ? end_ : stop + 1;
        if (cr && p_ < end_ && *p_ == '\n') ++p_;  // CR LF is one line end
        return true;
      }
      readMore();
    }
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  void readMore() {
    const auto kept = static_cast<std::size_t>(end_ - p_);
    if (kept == capacity_) {  // a line longer than the buffer
      std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
      std::memcpy(larger.get(), p_, kept);
      buffer_ = std::move(larger);
      capacity_ *= 2;
    } else {
      std::memmove(buffer_.get(), p_, kept);
    }
    p_ = buffer_.get();
    end_ = p_ + kept;
    lf_ = nullptr;
    ssize_t got = 0;
    const std::size_t wanted = std::min(capacity_ - kept, left_);
    if (wanted > 0) {
      do {
        got = ::read(fd_, const_cast<char*>(end_), wanted);
      } while (got < 0 && errno == EINTR);
    }
    if (got < 0) throw StreamReadError();
    if (got == 0) atEnd_ = true;
    left_ -= static_cast<std::size_t>(got);
    const void* nul = std::memchr(end_, '\0', static_cast<std::size_t>(got));
    if (nul) {
      end_ = static_cast<const char*>(nul);  // the text ends here; the rest is never read
      atEnd_ = true;
    } else {
      end_ += got;
    }
    read_ += static_cast<std::size_t>(end_ - p_) - kept;
  }

  int fd_;
  std::size_t left_;
  std::size_t read_ = 0;  // bytes of text taken into the buffer, up to a NUL
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  const char* p_;
  const char* end_;
  const char* lf_ = nullptr;  // the next LF at or after p_, or end_; found again once passed
  bool atEnd_ = false;
};

// The text before the first space (empty when there is none), and the cut: the
// first space and everything before it leave `s`.
std::string_view takeHead(std::string_view& s) {
  const std::size_t space = s.find(' ');
  if (space == std::string_view::npos) return {};
  const std::string_view head = s.substr(0, space);
  s.remove_prefix(space + 1);
  return head;
}

// Points gathered per series and handed over in blocks, so that a file whose X
// values are not ascending costs a merge per block rather than an insert per
// point. Blocks out of order grow as they go, which keeps the merges to
// O(n log n) in all.
class PointBlocks {
 public:
  explicit PointBlocks(std::vector<TLineSeries*> series)
      : series_(std::move(series)),
        ys_(series_.size()),
        blockLines_(std::max<std::size_t>(1, (std::size_t{1} << 16) / std::max<std::size_t>(1, series_.size()))) {}

  void addX(double x) { xs_.push_back(x); }
  void addY(std::size_t k, double y) { ys_[k].push_back(y); }
  bool full() const { return xs_.size() >= blockLines_; }

  void flush() {
    // All series share the block's X, so it is sorted once for all of them.
    const bool ascending = std::is_sorted(xs_.begin(), xs_.end());
    if (!ascending) {
      order_ = stableOrder(xs_);
      sortedX_.resize(xs_.size());
      for (std::size_t i = 0; i < xs_.size(); ++i) sortedX_[i] = xs_[order_[i]];
    }
    for (std::size_t k = 0; k < series_.size(); ++k) {
      std::vector<double>& ys = ys_[k];
      const auto colour = static_cast<TColor>(255 + k);
      if (ascending || ys.size() != xs_.size()) {
        // A line cut short by an error leaves some series one point behind.
        series_[k]->addXYs(std::span(xs_).first(ys.size()), ys, colour);
      } else {
        sortedY_.resize(ys.size());
        for (std::size_t i = 0; i < ys.size(); ++i) sortedY_[i] = ys[order_[i]];
        series_[k]->addXYs(sortedX_, sortedY_, colour);
      }
      ys.clear();
    }
    if (!ascending) blockLines_ *= 2;  // small blocks stay in cache while X ascends
    xs_.clear();
  }

 private:
  std::vector<TLineSeries*> series_;
  std::vector<double> xs_;
  std::vector<std::vector<double>> ys_;
  std::size_t blockLines_;
  std::vector<std::uint32_t> order_;
  std::vector<double> sortedX_;
  std::vector<double> sortedY_;
};

// Y + k formed in extended precision and stored as a double. With k/1024 <= |Y|
// < 2^62 the exact sum spans at most 64 bits, so the extended sum is exact and
// its one rounding is the double sum's: the slow x87 path is not needed.
double raised(double y, std::size_t k) {
  const auto offset = static_cast<double>(k);
  if (k == 0 || (std::fabs(y) * 1024 >= offset && std::fabs(y) < 0x1p62)) return y + offset;
  return static_cast<double>(static_cast<long double>(y) + static_cast<long double>(k));
}

// Room for as many lines as the text holds if they are like those read so far,
// so that the series do not grow and copy several times over. Estimated from
// what has been read, never from a size alone, which may be that of a sparse
// file; and never more in all than a valid text of that size could hold (a
// field takes two bytes at least).
void reserveForTheRest(const std::vector<TLineSeries*>& series, long long linesRead, const LineReader& lines,
                       std::optional<std::size_t> fileSize) {
  const std::size_t consumed = lines.consumed();
  const std::size_t total = lines.knownLength().value_or(fileSize.value_or(0));
  if (consumed == 0 || total <= consumed) return;
  const double expectedLines =
      static_cast<double>(linesRead) * (static_cast<double>(total) / static_cast<double>(consumed));
  const double validAtMost = static_cast<double>(total) / static_cast<double>(2 * series.size()) + 1;
  const int expected = static_cast<int>(std::min({expectedLines + 1, validAtMost, double(1 << 30)}));
  for (TLineSeries* s : series) s->reserve(expected);
}

}  // namespace

void loadChart(TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  while (chart.seriesCount() > 0) chart.freeSeries(0);

  std::error_code ec;
  fs::path shown = fs::absolute(file, ec);
  if (ec) shown = file;
  const OpenFile opened(file, shown);
  LineReader lines(opened.fd(), opened.size());
  std::string_view line;
  if (!lines.next(line)) throw EmptyDataFileError(shown);

  // One series per field after the X field of the first line.
  std::vector<TLineSeries*> series;
  std::string_view rest = line;
  takeHead(rest);
  while (rest.find(' ') != std::string_view::npos) {
    takeHead(rest);
    chart.attach(std::make_unique<TLineSeries>());
    TLineSeries& added = chart.series(static_cast<int>(series.size()));
    added.clear();
    series.push_back(&added);
  }

  PointBlocks blocks(series);
  long long lineNumber = 1;
  std::size_t field = 0;
  bool reserved = series.empty();
  // Whatever stops the load, the points read before it stay.
  const auto keepWhatWasRead = [&] {
    try {
      blocks.flush();
    } catch (...) {  // out of memory again: the series keep what they hold
    }
  };
  try {
    do {
      std::string_view s = line;
      field = 1;
      blocks.addX(takeNumberField(s, decimalSeparator));
      for (std::size_t k = 0; k < series.size(); ++k) {
        field = k + 2;
        blocks.addY(k, raised(takeNumberField(s, decimalSeparator), k));
      }
      if (blocks.full()) {
        if (!reserved) {
          reserveForTheRest(series, lineNumber, lines, opened.size());
          reserved = true;
        }
        blocks.flush();
      }
      ++lineNumber;
    } while (lines.next(line));
  } catch (const InvalidNumberText& e) {
    keepWhatWasRead();
    throw DataFileError(e.what(), lineNumber, static_cast<long long>(field), shown);
  } catch (const FloatingPointOverflow& e) {
    keepWhatWasRead();
    throw DataFileError(e.what(), lineNumber, static_cast<long long>(field), shown);
  } catch (...) {
    keepWhatWasRead();
    throw;
  }
  blocks.flush();
}

}  // namespace chartfile
