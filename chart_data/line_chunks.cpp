#include "chart_data/line_chunks.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace chartfile {

void ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  capacity = std::max(capacity, capacity_ * 2);
  std::unique_ptr<char[], Free> larger(static_cast<char*>(::operator new[](capacity, std::align_val_t{kPageBytes})));
  if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
  data_ = std::move(larger);
  capacity_ = capacity;
}

ChunkReader::ChunkReader(int fd, std::size_t chunkBytes, Waiting waiting)
    : fd_(fd),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      waiting_(std::move(waiting)) {}

bool ChunkReader::readInto(ByteBuffer& chunk) {
  const std::size_t wanted = chunkBytes_;
  chunk.reserve(chunk.size() + wanted);
  ssize_t got;
  for (;;) {
    got = ::read(fd_, chunk.data() + chunk.size(), wanted);
    if (got >= 0 || errno == EINTR) {
      if (got >= 0) break;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // A writer that gives nothing yet.
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 200) == 0 && waiting_) waiting_();
  }
  if (got < 0) throw StreamReadError();
  if (got == 0) return false;
  chunk.resize(chunk.size() + static_cast<std::size_t>(got));
  return true;
}

bool ChunkReader::endsAtNul(ByteBuffer& chunk, std::size_t from) {
  const void* nul = std::memchr(chunk.data() + from, '\0', chunk.size() - from);
  if (!nul) return false;
  // Just past it, as a regular file's ranges end: the reader sees that the
  // text ends there, which a chunk of nothing would hide.
  chunk.resize(static_cast<std::size_t>(static_cast<const char*>(nul) - chunk.data()) + 1);
  return true;
}

bool ChunkReader::next(ByteBuffer& chunk) {
  chunk.resize(0);
  chunk.reserve(carry_.size() + chunkBytes_);
  if (carry_.size() > 0) std::memcpy(chunk.data(), carry_.data(), carry_.size());
  chunk.resize(carry_.size());
  carry_.resize(0);
  // Where a line end may be found: bytes before it had none, but a CR at the
  // very end may yet be followed by LF.
  std::size_t searched = chunk.size() > 0 ? chunk.size() - 1 : 0;
  // The carried start of a line was never looked at for a NUL.
  std::size_t unchecked = 0;
  while (!atEnd_) {
    if (!readInto(chunk)) {
      atEnd_ = true;
      break;
    }
    const char* const begin = chunk.data();
    for (std::size_t i = chunk.size(); i > searched; --i) {
      const char c = begin[i - 1];
      // A CR at the very end waits for the next read.
      if (c == '\n' || (c == '\r' && i < chunk.size())) {
        const std::size_t rest = chunk.size() - i;
        carry_.reserve(rest);
        if (rest > 0) std::memcpy(carry_.data(), begin + i, rest);
        carry_.resize(rest);
        chunk.resize(i);
        consumed_ += i;
        return true;
      }
    }
    // No line end: a NUL may end the text, else the line goes on. A CR at
    // the very end is one, of whichever kind the next read shows.
    if (begin[chunk.size() - 1] != '\r' && endsAtNul(chunk, unchecked)) {
      atEnd_ = true;
      break;
    }
    searched = chunk.size() - 1;
    unchecked = chunk.size();
    if (waiting_) waiting_();
  }
  consumed_ += chunk.size();
  return chunk.size() > 0;
}

std::size_t readFileBytes(int fd, std::size_t from, std::size_t to, ByteBuffer& buffer) {
  buffer.reserve(buffer.size() + (to - from));
  std::size_t done = 0;
  while (from + done < to) {
    const ssize_t got = ::pread(fd, buffer.data() + buffer.size(), to - from - done, static_cast<off_t>(from + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw StreamReadError();
    if (got == 0) break;
    buffer.resize(buffer.size() + static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
  }
  return done;
}

namespace {

// The first LF, CR or NUL in [from, to), or `to`.
const char* nextStopCandidate(const char* from, const char* to) {
  for (const char c : {'\n', '\r', '\0'})
    if (const void* found = std::memchr(from, c, static_cast<std::size_t>(to - from)))
      to = static_cast<const char*>(found);
  return to;
}

}  // namespace

std::size_t rangeRoom(std::size_t bytes) {
  // The range, the page before it and a few steps past its end, where its
  // last line ends: else the buffer grows, copying, to twice the range.
  constexpr std::size_t kPastEnd = 3 * ByteBuffer::kPageBytes;
  return ByteBuffer::kPageBytes + bytes + kPastEnd;
}

std::exception_ptr readLinesStartingIn(int fd, std::size_t fileSize, std::size_t begin, std::size_t end,
                                       ByteBuffer& buffer, std::string_view& text, std::size_t textStart) noexcept {
  buffer.resize(0);
  text = {};
  if (begin >= fileSize) return nullptr;
  // The buffer holds the file from the start of the page that holds `begin`,
  // or the byte before it, which tells whether a line starts at `begin`: its
  // bytes then lie as far into its pages as in the file's.
  const bool startsText = begin <= textStart;
  const std::size_t origin = (startsText ? begin : begin - 1) / ByteBuffer::kPageBytes * ByteBuffer::kPageBytes;
  std::size_t known = origin;  // the file is known up to here
  std::optional<std::size_t> start;  // the first line start, in the buffer
  // A line starts at p after LF, or after CR unless p holds the LF of CR LF.
  const auto startsLine = [&](std::size_t p) {
    const char* b = buffer.data();
    const char before = b[p - 1 - origin];
    return before == '\n' || (before == '\r' && b[p - origin] != '\n');
  };
  // The first line start at or after `begin` among the bytes known, if any.
  const auto firstStart = [&]() -> std::optional<std::size_t> {
    std::size_t p = begin;
    if (!startsText)
      while (p < known && !startsLine(p)) ++p;
    return p < known ? std::optional(p) : std::nullopt;
  };
  try {
    end = std::clamp(end, begin, fileSize);
    buffer.reserve(std::min(rangeRoom(end - begin), fileSize - origin));
    try {
      known += readFileBytes(fd, origin, end, buffer);
    } catch (...) {
      known = origin + buffer.size();
      throw;
    }
    const std::optional<std::size_t> first = firstStart();
    if (!first || *first >= end) return nullptr;  // no line starts here
    std::size_t p = *first;
    start = p - origin;
    const char* b = buffer.data();
    // On to the first line start at or after `end`, reading as it goes.
    p = std::max(p, end);
    for (;;) {
      if (p + 1 > known) {  // the bytes at p - 1 and p are needed
        const std::size_t step = std::max<std::size_t>(4096, known > end ? known - end : 0);
        const std::size_t got = readFileBytes(fd, known, std::min(fileSize, known + step), buffer);
        known += got;
        b = buffer.data();
        if (got == 0) {  // the end of the file
          p = known;
          break;
        }
      }
      // Only after LF, CR or NUL can the text stop: on to the next of them
      // that has a byte after it.
      p = static_cast<std::size_t>(nextStopCandidate(b + (p - 1 - origin), b + (known - 1 - origin)) - b) + origin + 1;
      if (p + 1 > known) continue;
      if (b[p - 1 - origin] == '\0' || startsLine(p)) break;
      ++p;
    }
    text = std::string_view(b + *start, p - origin - *start);
    return nullptr;
  } catch (...) {
    // Whole lines before the failure: up to the last line end seen.
    if (!start) {
      const auto first = firstStart();
      if (first && *first < end) start = *first - origin;
    }
    if (start) {
      const std::string_view got = buffer.view().substr(*start);
      const std::size_t lastEnd = got.find_last_of("\r\n");
      if (lastEnd != std::string_view::npos) text = got.substr(0, lastEnd + 1);
    }
    return std::current_exception();
  }
}

}  // namespace chartfile
