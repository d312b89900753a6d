#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace chartfile {

// Reading the file failed: not a fault of any field.
class StreamReadError : public std::runtime_error {
 public:
  StreamReadError() : std::runtime_error("Stream read error") {}
};

// Bytes that grow without being cleared first, from the start of a page.
// The system copies a file's bytes several times faster to where they lie as
// far into a page as in the file's than to a few bytes further on.
class ByteBuffer {
 public:
  static constexpr std::size_t kPageBytes = 4096;  // x86-64's

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  // Room for `capacity` bytes, keeping the first size() bytes.
  void reserve(std::size_t capacity);
  void resize(std::size_t size) { size_ = size; }  // within the capacity

 private:
  struct Free {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kPageBytes}); }
  };
  std::unique_ptr<char[], Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Cuts the text of a file into chunks of whole lines, each about `chunkBytes`
// long or one line when a line is longer: a chunk ends just after a line end
// (CR LF, LF or CR; CR LF is never cut apart) or at the end of the text. A NUL
// ends the text; it is looked for only where a line goes on without a line
// end, which keeps a line of zeros from growing without end, and is otherwise
// left to the chunk's reader. For what is not a regular file: it reads to the
// end; a descriptor without O_NONBLOCK waits in read(), one with it in poll().
// Throws StreamReadError.
class ChunkReader {
 public:
  // Called while reading goes on without giving a chunk: a read that waits
  // for data that does not come (a FIFO), every few tenths of a second, or a
  // line that grows without end, after every read. It may throw to stop.
  using Waiting = std::function<void()>;

  ChunkReader(int fd, std::size_t chunkBytes, Waiting waiting = {});

  // The next chunk into `chunk`, replacing what it held; false at the end.
  bool next(ByteBuffer& chunk);

  // Bytes of the text handed out in chunks so far.
  std::size_t consumed() const { return consumed_; }

 private:
  // Appends what one read gives; false at the end of the file.
  bool readInto(ByteBuffer& chunk);
  // Ends the chunk just past a NUL after `from`, if there is one.
  static bool endsAtNul(ByteBuffer& chunk, std::size_t from);

  int fd_;
  std::size_t chunkBytes_;
  Waiting waiting_;
  ByteBuffer carry_;  // the start of a line not yet complete
  std::size_t consumed_ = 0;
  bool atEnd_ = false;
};

// Reads file bytes [from, to) onto the end of `buffer`; stops early at the end
// of the file. Gives the number of bytes read; throws StreamReadError.
std::size_t readFileBytes(int fd, std::size_t from, std::size_t to, ByteBuffer& buffer);

// The whole lines of a regular file of `fileSize` bytes that start within
// [begin, end): from the first line start at or after `begin` to the first at
// or after `end` (a line starts at `textStart` and after every line end), or to the end
// of the file, or just past a NUL found beyond `end`. Chunks cut this way
// from adjacent ranges hold every line once. `text` is set to them, within
// `buffer`. On a read error or out of memory, `text` holds the whole lines
// read before it, and the error is returned. A line starts at `textStart`
// too, which `begin` is not before.
std::exception_ptr readLinesStartingIn(int fd, std::size_t fileSize, std::size_t begin, std::size_t end,
                                       ByteBuffer& buffer, std::string_view& text,
                                       std::size_t textStart = 0) noexcept;

// The room readLinesStartingIn() makes for a range of `bytes`; a buffer that
// has it grows only for a line that runs far past the range.
std::size_t rangeRoom(std::size_t bytes);

// A regular file of `size` bytes read by ranges, on any thread, from
// `textStart` on, where a line starts: 0 for the whole file, or where the
// bytes read before ended after a line end, to read only what was appended.
class FileRanges {
 public:
  FileRanges(int fd, std::size_t size, std::size_t textStart = 0) : fd_(fd), size_(size), textStart_(textStart) {}
  std::size_t size() const { return size_; }
  std::size_t textStart() const { return textStart_; }
  // readLinesStartingIn() for [begin, end), begin not before textStart().
  std::exception_ptr readLines(std::size_t begin, std::size_t end, ByteBuffer& buffer,
                               std::string_view& text) const noexcept {
    return readLinesStartingIn(fd_, size_, begin, end, buffer, text, textStart_);
  }

 private:
  int fd_;
  std::size_t size_;
  std::size_t textStart_;
};

// Calls `line` for every line of a chunk, in order, while it returns true.
// Gives the number of lines it was called for.
template <typename Line>
long long forEachLine(std::string_view text, Line&& line) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* lf = nullptr;  // the next LF at or after p, or end; found again once passed
  long long count = 0;
  while (p < end) {
    if (lf == nullptr || lf < p) {
      const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      lf = found ? static_cast<const char*>(found) : end;
    }
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(lf - p)));
    const char* stop = cr ? cr : lf;
    ++count;
    if (!line(std::string_view(p, static_cast<std::size_t>(stop - p)))) return count;
    p = stop == end ? end : stop + 1;
    if (cr && p < end && *p == '\n') ++p;  // CR LF is one line end
  }
  return count;
}

// How many lines forEachLine() calls for, counted without taking them apart:
// one for each line end (CR, LF or CR LF) before the last character, and one
// that the last character ends or that runs to it. Counted in blocks of 240
// bytes into one byte, which the compiler turns into vector compares: four
// times as fast as finding each end.
inline long long countLines(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size() - 1;
  long long ends = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t stop = std::min(n, i + 240);
    unsigned char block = 0;
    for (; i < stop; ++i)
      block += static_cast<unsigned char>((p[i] == '\n') | ((p[i] == '\r') & (p[i + 1] != '\n')));
    ends += block;
  }
  return ends + 1;
}

}  // namespace chartfile
