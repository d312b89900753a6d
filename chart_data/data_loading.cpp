#include "chart_data/data_loading.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "chart/list_index_error.h"
#include "chart_data/chunk_parsing.h"
#include "chart_data/file_lock.h"
#include "chart_data/first_line.h"
#include "chart_data/line_chunks.h"
#include "chart_data/run_assembly.h"
#include "chart_data/system_files.h"

namespace chartfile {

namespace fs = std::filesystem;

DataFileError::DataFileError(const std::string& message, long long line, long long field, fs::path file)
    : std::runtime_error(message), line_(line), field_(field), file_(std::move(file)) {}

namespace {

// An open file to load, closed at the end of the scope.
class OpenFile {
 public:
  // Opened without waiting, and anything but a regular file read so, so that
  // a FIFO with no writer reads as empty and one whose writer is silent can be
  // cancelled instead of freezing the window; a regular file is held under a shared lock,
  // so that a save of another copy of the program in place is never seen half
  // done. Throws "Cannot open file "<shown>". <system text>".
  OpenFile(const fs::path& file, const fs::path& shown)
      : fd_(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (fd_.get() < 0) cannotOpen(shown, errno);
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) cannotOpen(shown, errno);
    if (S_ISDIR(info.st_mode)) cannotOpen(shown, EISDIR);
    if (S_ISREG(info.st_mode)) {
      const int flags = ::fcntl(fd_.get(), F_GETFL);
      if (flags >= 0) ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
      if (const int error = lockFile(fd_.get(), LOCK_SH)) cannotOpen(shown, error);
      // The size once locked: a save that held the lock may have changed it.
      if (::fstat(fd_.get(), &info) != 0) cannotOpen(shown, errno);
      size_ = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
      regular_ = true;
    }
    fifo_ = S_ISFIFO(info.st_mode);
  }
  int fd() const { return fd_.get(); }
  // The size of a regular file once locked: what is read of it.
  std::optional<std::size_t> size() const { return regular_ ? std::optional(size_) : std::nullopt; }
  bool fifo() const { return fifo_; }

 private:
  [[noreturn]] void cannotOpen(const fs::path& shown, int error) {
    fd_.reset();
    throw std::runtime_error(cannotOpenMessage(shown, error));
  }

  Descriptor fd_;
  std::size_t size_ = 0;
  bool regular_ = false;
  bool fifo_ = false;
};

// The cores this process may run on, which a container or taskset may make
// fewer than the machine has.
unsigned coresToRunOn() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The text after the first line and its line end.
std::string_view afterFirstLine(std::string_view text) {
  std::string_view rest;
  int lines = 0;
  forEachLine(text, [&](std::string_view line) {
    if (++lines == 1) return true;
    rest = text.substr(static_cast<std::size_t>(line.data() - text.data()));
    return false;
  });
  return rest;
}

// A chunk of the file and what parsing made of it.
struct Slot {
  ByteBuffer buffer;
  std::string_view text;        // within buffer
  std::size_t begin = 0, end = 0;  // the range of a regular file still to read, when toRead
  bool toRead = false;
  std::exception_ptr readError;  // reading stopped here; text holds the whole lines before it
  ParsedChunk parsed;
  bool done = false;
};

// Reads and parses chunks on worker threads, in any order; the caller takes
// the results in file order. With no workers, a chunk is read and parsed as it
// is handed in.
class ChunkPool {
 public:
  ChunkPool(unsigned workers, std::size_t slots, std::size_t seriesCount, std::string_view decimalSeparator, int fd,
            std::size_t fileSize)
      : slots_(std::max<std::size_t>(slots, 1)),
        seriesCount_(seriesCount),
        buckets_(std::bit_ceil(std::size_t{16} * std::max(workers, 1u))),
        decimalSeparator_(decimalSeparator),
        fd_(fd),
        fileSize_(fileSize) {
    // As many as can be started: without any, chunks are parsed as handed in.
    try {
      for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
    }
  }
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;
  ~ChunkPool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  std::size_t capacity() const { return slots_.size(); }
  // Before the first chunk is handed in.
  void setSeriesCount(std::size_t count) { seriesCount_ = count; }
  // Before the first chunk is handed in: buckets for chunks in no order, about
  // as many as keep each bucket's sort within a core's cache.
  void expectPoints(std::size_t points) {
    buckets_ = std::max(buckets_, std::min(std::bit_ceil(points / 16384 + 1), std::size_t{1024}));
  }
  // The slot of chunk `index`, free once chunk index - capacity() was taken.
  Slot& slot(std::size_t index) { return slots_[index % slots_.size()]; }
  // Chunk `index` is ready in its slot: as text, or as a range to read.
  void submit(std::size_t index) {
    Slot& s = slot(index);
    if (workers_.empty()) {
      process(s);
      s.done = true;
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(index);  // first: out of memory, the chunk is neither queued nor waited for
      s.done = false;
    }
    wake_.notify_one();
  }
  // Waits for chunk `index`.
  Slot& result(std::size_t index) {
    Slot& s = slot(index);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return s.done; });
    return s;
  }

 private:
  void process(Slot& s) {
    if (s.toRead) s.readError = readLinesStartingIn(fd_, fileSize_, s.begin, s.end, s.buffer, s.text);
    try {
      parseChunk(s.text, seriesCount_, decimalSeparator_, s.parsed);
      arrangeByX(s.parsed.points, [this](std::span<const double> xs) { return bucketsFor(xs); });
    } catch (...) {  // out of memory: the chunk keeps nothing
      s.parsed.points = {};
      s.parsed.lines = 0;
      s.parsed.faulted = true;
      s.parsed.fault = {};
      s.parsed.fault.other = std::current_exception();
      return;
    }
    if (s.readError && !s.parsed.faulted && !s.parsed.endsText) {
      s.parsed.faulted = true;
      s.parsed.fault = {};
      s.parsed.fault.line = s.parsed.lines;
      s.parsed.fault.other = s.readError;
    }
  }

  // One set of buckets for every chunk, from the first chunk in no order to ask.
  std::shared_ptr<const XBuckets> bucketsFor(std::span<const double> xs) {
    const std::lock_guard lock(bucketsMutex_);
    if (!xBuckets_) xBuckets_ = std::make_shared<const XBuckets>(xs, buckets_);
    return xBuckets_;
  }

  void work() {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        index = queue_.front();
        queue_.pop_front();
      }
      Slot& s = slot(index);
      process(s);
      {
        const std::lock_guard lock(mutex_);
        s.done = true;
      }
      finished_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  std::size_t seriesCount_;
  std::size_t buckets_;
  std::mutex bucketsMutex_;
  std::shared_ptr<const XBuckets> xBuckets_;
  std::string_view decimalSeparator_;
  int fd_;
  std::size_t fileSize_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<std::size_t> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The first fault by file order, with the line counted from the file's start.
struct Fault {
  long long line = 0;
  ChunkFault at;
};

// The first line's point as a run of one line.
PointColumns runOf(const FirstLine& first) {
  PointColumns run;
  run.x.assign(1, first.x());
  run.y.resize(first.y().size());
  for (std::size_t k = 0; k < run.y.size(); ++k) run.y[k].assign(1, first.y()[k]);
  return run;
}

TColor colourOf(std::size_t k) { return static_cast<TColor>(255 + k); }

// Gathers parsed chunks in file order after the first line; what it holds goes
// to the series at the end, whatever ended the load.
class Gathered {
 public:
  Gathered(std::vector<TLineSeries*> series, const FirstLine& first) : series_(std::move(series)), first_(first) {
    if (first.fault()) {
      fault_ = Fault{1, *first.fault()};
      ended_ = true;
    }
  }

  // False once a chunk stopped at a fault or the end of the text: nothing
  // after it counts.
  bool add(ParsedChunk& chunk) {
    if (ended_) return false;
    if (chunk.points.size() > 0) {
      try {
        runs_.push_back(std::move(chunk.points));
      } catch (...) {  // nothing after this chunk may count
        ended_ = true;
        throw;
      }
      chunk.points = {};
    }
    if (chunk.faulted) {
      fault_ = Fault{linesBefore_ + chunk.fault.line + 1, std::move(chunk.fault)};
      ended_ = true;
      return false;
    }
    linesBefore_ += chunk.lines;
    ended_ = chunk.endsText;
    return !ended_;
  }
  const std::optional<Fault>& fault() const { return fault_; }

  // Hands every point to the series: the first line's and the whole lines
  // after it in X order, then the points of a line cut short, which came last.
  // Out of memory, the last chunks are let go one by one until the ones
  // before them fit, so that what is kept is always the start of the file,
  // and the error is thrown after.
  void handOver(unsigned threads) {
    std::exception_ptr failed;
    bool whole = true;  // no chunk was let go: the line cut short follows them
    // Only the first line: one X column for all, and a Y in place in each.
    const auto giveFirstLine = [&] {
      if (first_.y().empty()) return;
      const auto x = std::make_shared<Column>(1, first_.x());
      for (std::size_t k = 0; k < first_.y().size(); ++k) series_[k]->assignSorted(x, first_.y()[k], colourOf(k));
    };
    try {
      if (runs_.empty()) {
        giveFirstLine();
      } else {
        if (!first_.y().empty()) runs_.insert(runs_.begin(), runOf(first_));
        for (;;) {
          PointColumns all;
          try {
            all = assembleRuns(runs_, series_.size(), threads);
          } catch (...) {
            // Left as they were, the runs can lose their last; else they are
            // one run whose sort could not be finished.
            if (!failed) failed = std::current_exception();
            if (runs_.size() <= 1) throw;
            runs_.back() = {};
            runs_.pop_back();
            whole = false;
            ::malloc_trim(0);
            continue;
          }
          // One X column for all: it is copied only for a series that changes it.
          const auto x = std::make_shared<Column>(std::move(all.x));
          for (std::size_t k = 0; k < series_.size(); ++k)
            series_[k]->assignSorted(x, std::move(all.y[k]), colourOf(k));
          break;
        }
      }
    } catch (...) {
      // Memory for no more than the first line: adding the points one by one
      // would need more still, and could leave a series half changed.
      if (!failed) failed = std::current_exception();
      whole = false;
      runs_ = {};
      for (TLineSeries* series : series_) series->clear();
      try {
        giveFirstLine();
      } catch (...) {
      }
    }
    if (fault_ && whole) {
      for (std::size_t k = 0; k < fault_->at.y.size(); ++k)
        series_[k]->addXY(fault_->at.x, fault_->at.y[k], {}, colourOf(k));
    }
    if (failed) std::rethrow_exception(failed);
  }

 private:
  std::vector<TLineSeries*> series_;
  const FirstLine& first_;
  std::vector<PointColumns> runs_;
  long long linesBefore_ = 1;
  bool ended_ = false;
  std::optional<Fault> fault_;
};

// The series the first line makes, one per field after its X field, into
// `made` as they are made.
std::vector<TLineSeries*> makeSeries(std::vector<std::unique_ptr<TLineSeries>>& made, std::size_t count) {
  std::vector<TLineSeries*> series;
  series.reserve(count);
  made.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    made.push_back(std::make_unique<TLineSeries>());
    series.push_back(made.back().get());
  }
  return series;
}

void read(LoadResult& result, const fs::path& file, std::string_view decimalSeparator, const LoadOptions& options) {
  const fs::path shown = shownPath(file);
  const OpenFile opened(file, shown);
  // A regular file is cut into ranges that the workers read themselves; any
  // other is read here, a chunk at a time.
  const bool regular = opened.size().has_value();
  const std::size_t fileSize = opened.size().value_or(0);
  const std::size_t chunkBytes = std::max<std::size_t>(options.chunkBytes, 1);
  const std::size_t chunks = regular ? (fileSize + chunkBytes - 1) / chunkBytes : SIZE_MAX;
  const auto cancelUnlessWanted = [&](std::uint64_t read) {
    if (options.progress && !options.progress(read, fileSize)) throw LoadCancelled();
  };
  ChunkReader stream(opened.fd(), chunkBytes, [&] { cancelUnlessWanted(0); });
  const auto readHere = [&](Slot& slot) {
    if (!stream.next(slot.buffer)) return false;
    slot.text = slot.buffer.view();
    slot.toRead = false;
    return true;
  };

  // Small files are parsed on this thread: starting threads would cost more.
  const bool small = regular && fileSize < options.parallelFrom;
  const unsigned threads = small ? 1 : (options.threads ? options.threads : std::min(coresToRunOn(), 16u));
  std::optional<ChunkPool> pooled;
  pooled.emplace(small ? 0 : threads, small ? 1 : threads + 2, 0, decimalSeparator, opened.fd(), fileSize);
  ChunkPool& pool = *pooled;

  // The first chunk holds the first line whole, which makes the series.
  Slot& first = pool.slot(0);
  first.toRead = false;
  if (regular) {
    first.readError = readLinesStartingIn(opened.fd(), fileSize, 0, std::min(chunkBytes, fileSize), first.buffer,
                                          first.text);
  } else if (!readHere(first)) {
    first.text = {};
  }
  std::string_view line;
  forEachLine(first.text, [&](std::string_view l) {
    line = l;
    return false;
  });
  // A NUL ends the text, in the first line too.
  const std::string_view lineWithNul = line;
  line = line.substr(0, line.find('\0'));
  if (line.empty() && (first.text.empty() || first.text.front() == '\0')) {
    if (first.readError) std::rethrow_exception(first.readError);
    using Why = EmptyDataFileError::Why;
    throw EmptyDataFileError(shown, !first.text.empty() ? Why::startsWithNul : opened.fifo() ? Why::noWriter : Why::empty);
  }
  FirstLine firstLine(line, chunkBytes, threads);
  std::vector<TLineSeries*> series = makeSeries(result.series, firstLine.seriesCount());
  pool.setSeriesCount(series.size());
  firstLine.read(decimalSeparator);
  // The first chunk goes on after the first line; a NUL in that line ends the text there.
  first.text = line.size() < lineWithNul.size() ? first.text.substr(line.size()) : afterFirstLine(first.text);
  pool.expectPoints(fileSize / (line.size() + 1));

  Gathered gathered(series, firstLine);
  std::exception_ptr stopped;
  bool cancelled = false;
  std::size_t submitted = 0, taken = 0;
  const auto take = [&] {
    Slot& slot = pool.result(taken++);
    return gathered.add(slot.parsed);
  };
  try {
    pool.submit(submitted);
    ++submitted;
    bool more = true;
    for (;;) {
      while (more && submitted - taken < pool.capacity()) {
        Slot& slot = pool.slot(submitted);
        if (regular) {
          more = submitted < chunks;
          slot.toRead = true;
          slot.begin = submitted * chunkBytes;
          slot.end = std::min(fileSize, slot.begin + chunkBytes);
        } else {
          more = readHere(slot);
        }
        if (more) {
          pool.submit(submitted);
          ++submitted;  // only once queued: every chunk counted is waited for
        }
        // After the chunk is queued, so that a cancel keeps it.
        if (!regular) cancelUnlessWanted(stream.consumed());
      }
      if (taken == submitted || !take()) break;
      if (regular) cancelUnlessWanted(std::min(fileSize, taken * chunkBytes));
    }
  } catch (const LoadCancelled&) {
    cancelled = true;
    stopped = std::current_exception();
  } catch (...) {
    stopped = std::current_exception();
  }
  // What was read before a stop is kept, up to a fault.
  try {
    while (stopped && taken < submitted && take()) {
    }
  } catch (...) {  // a second failure while keeping: what was kept stays
  }
  result.bytesRead = regular ? std::min(fileSize, taken * chunkBytes) : stream.consumed();
  // The chunks not taken, and the workers' stacks, make room for the hand-over.
  pooled.reset();
  gathered.handOver(threads);
  // A fault comes before whatever stopped reading later in the file.
  const auto& fault = gathered.fault();
  if (fault && !cancelled) {
    if (fault->at.other) std::rethrow_exception(fault->at.other);
    throw DataFileError(fault->at.message, fault->line, fault->at.field, shown);
  }
  if (stopped) std::rethrow_exception(stopped);
}

}  // namespace

LoadCancelled::LoadCancelled() : std::runtime_error("Load cancelled") {}

LoadResult readDataFile(const fs::path& file, std::string_view decimalSeparator, const LoadOptions& options) {
  LoadResult result;
  try {
    read(result, file, decimalSeparator, options);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

void applyLoad(TChart& chart, LoadResult result) {
  for (std::unique_ptr<TLineSeries>& series : result.series) chart.attach(std::move(series));
  if (result.error) std::rethrow_exception(result.error);
}

void loadChart(TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  loadChart(chart, file, decimalSeparator, LoadOptions{});
}

void loadChart(TChart& chart, const fs::path& file, std::string_view decimalSeparator, const LoadOptions& options) {
  while (chart.seriesCount() > 0) chart.freeSeries(0);
  applyLoad(chart, readDataFile(file, decimalSeparator, options));
}

}  // namespace chartfile
