#pragma once
// What the hardware can do with a data file: read it, split it at spaces and
// line ends, and std::from_chars every field into four columns; on one thread,
// and on one thread a core over ranges of whole lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace chartfile::bench {

using FourColumns = std::vector<double>[4];

// Whole lines of X and three Y fields, each field followed by a space.
inline void fromCharsFields(const char* p, const char* end, FourColumns& columns) {
  int column = 0;
  while (p < end) {
    if (*p == '\r' || *p == '\n') {
      ++p;
      column = 0;
      continue;
    }
    const char* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    double v;
    std::from_chars(p, space, v);
    columns[column++ & 3].push_back(v);
    p = space + 1;
  }
}

inline void readAt(int fd, char* to, std::size_t bytes, std::size_t offset) {
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::pread(fd, to + got, bytes - got, static_cast<off_t>(offset + got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
}

// A block that starts a page. File bytes are read into it as far into a page
// as they lie in theirs, as the loader reads them: the system copies them
// several times slower to a few bytes further on, where a big block from new
// starts (16 bytes into its page).
constexpr std::size_t kPage = 4096;
struct PageFree {
  void operator()(char* p) const { ::operator delete(p, std::align_val_t{kPage}); }
};
inline std::unique_ptr<char, PageFree> pageBlock(std::size_t bytes) {
  return std::unique_ptr<char, PageFree>(static_cast<char*>(::operator new(bytes, std::align_val_t{kPage})));
}

// One read of the whole file, then one pass. Returns the values of the last column.
inline std::size_t fromCharsOneThread(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  const std::size_t size = std::filesystem::file_size(file);
  const auto bytes = pageBlock(size);
  readAt(fd, bytes.get(), size, 0);
  ::close(fd);
  FourColumns columns;
  fromCharsFields(bytes.get(), bytes.get() + size, columns);
  return columns[3].size();
}

// hardware_concurrency() threads, each reading its own range with pread and
// parsing the lines that start in it into columns of its own; nothing is
// joined. Lines must be shorter than 4 KB and hold four fields. Returns the values of the last columns.
inline std::size_t fromCharsPool(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  const std::size_t size = std::filesystem::file_size(file);
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t slack = 4096;
  std::vector<FourColumns> columns(threads);
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      const std::size_t begin = size * i / threads, end = size * (i + 1) / threads;
      // One byte before the range tells whether a line starts at its first byte.
      const std::size_t from = begin > 0 ? begin - 1 : 0;
      const std::size_t to = std::min(size, end + slack);
      const auto block = pageBlock(from % kPage + (to - from));
      char* const bytes = block.get() + from % kPage;
      readAt(fd, bytes, to - from, from);
      // The first line start at or after `at` (a file offset), as a pointer.
      const char* first = bytes;
      const char* last = first + (to - from);
      const auto lineStart = [&](std::size_t at) -> const char* {
        if (at == 0) return first;
        if (at >= size) return last;
        const char* before = first + (at - 1 - from);
        const auto* nl = static_cast<const char*>(std::memchr(before, '\n', static_cast<std::size_t>(last - before)));
        return nl ? nl + 1 : last;
      };
      // A line of four fields takes 8 bytes at least, so the columns never
      // grow: growing on every thread at once measures page faults, not parsing.
      for (std::vector<double>& c : columns[i]) c.reserve((to - from) / 8);
      fromCharsFields(lineStart(begin), lineStart(end), columns[i]);
    });
  }
  for (std::thread& t : pool) t.join();
  ::close(fd);
  std::size_t values = 0;
  for (const FourColumns& c : columns) values += c[3].size();
  return values;
}

// The pass a load is measured against: `threads` threads (the loader's
// count), each over its own range of whole lines, read in pieces of 1 MB
// with pread and parsed with from_chars into columns of its own, every value
// kept; nothing is joined or sorted. Lines must be shorter than 4 KB and hold
// four fields. Returns the values of the last columns.
inline std::size_t fromCharsPieces(const std::filesystem::path& file, std::size_t threads) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  const std::size_t size = std::filesystem::file_size(file);
  constexpr std::size_t kPiece = std::size_t{1} << 20, kSlack = 4096;
  // The first line start at or after `at`.
  const auto lineStart = [&](std::size_t at) -> std::size_t {
    if (at == 0 || at >= size) return std::min(at, size);
    char bytes[kSlack];
    const std::size_t got = std::min(kSlack, size - (at - 1));
    readAt(fd, bytes, got, at - 1);
    const void* nl = std::memchr(bytes, '\n', got);
    return nl ? at + static_cast<std::size_t>(static_cast<const char*>(nl) - bytes) : size;
  };
  std::vector<FourColumns> columns(threads);
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      const std::size_t from = lineStart(size * i / threads), to = lineStart(size * (i + 1) / threads);
      for (std::vector<double>& c : columns[i]) c.reserve((to - from) / 8);
      // Each piece goes as far into a page as it lies in the file's, the
      // start of a line carried from the piece before just before it.
      const auto block = pageBlock(kSlack + kPage + kPiece);
      const char* carried = nullptr;
      std::size_t carry = 0;
      for (std::size_t at = from; at < to;) {
        const std::size_t n = std::min(kPiece, to - at);
        char* const piece = block.get() + kSlack + at % kPage;
        char* const start = piece - carry;
        if (carry > 0) std::memmove(start, carried, carry);
        readAt(fd, piece, n, at);
        at += n;
        const std::size_t total = carry + n;
        std::size_t cut = total;
        if (at < to) {
          const char* last = static_cast<const char*>(::memrchr(start, '\n', total));
          cut = static_cast<std::size_t>(last - start) + 1;
        }
        fromCharsFields(start, start + cut, columns[i]);
        carry = total - cut;
        carried = start + cut;
      }
    });
  }
  for (std::thread& t : pool) t.join();
  ::close(fd);
  std::size_t values = 0;
  for (const FourColumns& c : columns) values += c[3].size();
  return values;
}

}  // namespace chartfile::bench
