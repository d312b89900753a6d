#include "chart_data/runs_in_file_order.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "chart_data/run_assembly.h"

namespace chartfile {

namespace {

// Whether `bytes` more could be had now. The block is never written: only
// its address space is taken, and given back at once.
bool roomFor(std::size_t bytes) {
  void* volatile block = std::malloc(bytes);
  if (!block) return false;
  std::free(block);
  return true;
}

constexpr std::size_t kSteps = 16;  // a smaller share of the expected points each time
constexpr std::size_t kFewestPoints = 1024;

}  // namespace

RunsInFileOrder::RunsInFileOrder(std::size_t seriesCount, const FirstLine& first, bool sortByX,
                                 std::size_t expectedPoints, std::size_t leastPoints, std::size_t workBytes,
                                 unsigned threads)
    : seriesCount_(seriesCount), first_(&first), sortByX_(sortByX), threads_(threads) {
  if (first.fault()) {
    fault_ = *first.fault();
    fault_->line = 1;
    ended_ = true;
    return;
  }
  // X alone is only checked; and a line alone, a line of a million fields
  // say, needs no columns: its series keep one point each in place.
  if (seriesCount_ == 0 || expectedPoints == 0) return;
  points_.y.resize(seriesCount_);
  // Beside the first line's point, which goes in with the first chunk that has points.
  reserve(expectedPoints + 1, std::min(leastPoints, expectedPoints) + 1, workBytes);
}

RunsInFileOrder::RunsInFileOrder(std::size_t seriesCount, long long linesBefore, bool sortByX,
                                 std::size_t expectedPoints, std::size_t leastPoints, std::size_t workBytes,
                                 unsigned threads)
    : seriesCount_(seriesCount), first_(nullptr), sortByX_(sortByX), threads_(threads), linesBefore_(linesBefore) {
  if (seriesCount_ == 0 || expectedPoints == 0) return;
  points_.y.resize(seriesCount_);
  reserve(expectedPoints, std::min(leastPoints, expectedPoints), workBytes);
}

void RunsInFileOrder::reserve(std::size_t points, std::size_t leastPoints, std::size_t workBytes) {
  const std::size_t columns = seriesCount_ + 1;
  if (points > SIZE_MAX / 64 / columns) return;
  // Shares of the expected points, then the fewest, then halves of that
  // without room besides: each a fixed size, so that more memory never gets
  // less room. Where not even the last fits, the first line is all there is
  // room for.
  capped_ = true;
  std::vector<std::size_t> sizes{points};
  for (std::size_t share = kSteps - 1; share > 0; --share) sizes.push_back(std::max(leastPoints, points / kSteps * share));
  const std::size_t withRoom = sizes.size();
  for (std::size_t n = leastPoints; n >= kFewestPoints; n /= 2) sizes.push_back(n);
  for (std::size_t attempt = 0; attempt < sizes.size(); ++attempt) {
    const std::size_t n = sizes[attempt];
    try {
      const std::size_t sortRoom = sortByX_ ? sortRoomBytes(n, threads_) : 0;
      const std::size_t besides = attempt >= withRoom ? 0 : workBytes + sortRoom;
      if (!roomFor(n * columns * sizeof(double) + besides)) continue;
      points_.x.reserve(n);
      for (Column& y : points_.y) y.reserve(n);
      if (roomFor(besides)) {
        capped_ = attempt > 0;
        return;
      }
    } catch (const std::bad_alloc&) {
    }
    points_.x = {};
    for (Column& y : points_.y) y = {};
  }
}

void RunsInFileOrder::touch(std::size_t points, const ParallelRunner& run, const std::function<void()>& tick) {
  points = std::min(points, points_.x.capacity());
  if (points == 0) return;
  // Within the room reserved: nothing is allocated, and the values stay unset
  // until the threads write them.
  points_.x.resize(points);
  for (Column& y : points_.y) y.resize(points);
  constexpr std::size_t kPart = std::size_t{1} << 16;
  const std::size_t columns = points_.y.size() + 1;
  const std::size_t parts = (points + kPart - 1) / kPart * columns;
  // A few hundred MB between ticks: gigabytes take the kernel a while to hand out.
  constexpr std::size_t kPartsBetweenTicks = 512;
  for (std::size_t done = 0; done < parts; done += kPartsBetweenTicks) {
    run(std::min(kPartsBetweenTicks, parts - done), [&](std::size_t i) {
      i += done;
      Column& column = i % columns == 0 ? points_.x : points_.y[i % columns - 1];
      const std::size_t from = i / columns * kPart;
      std::fill(column.data() + from, column.data() + std::min(points, from + kPart), 0.0);
    });
    tick();
  }
}

std::optional<PointPlace> RunsInFileOrder::place() {
  if (points_.y.size() != seriesCount_ || seriesCount_ == 0 || points_.x.capacity() == 0 || count_ > 0 || ended_)
    return std::nullopt;
  // Within the room reserved: nothing is allocated, and the values stay unset
  // until the workers write them, each on its own pages.
  std::size_t room = points_.x.capacity();
  for (const Column& y : points_.y) room = std::min(room, y.capacity());
  points_.x.resize(room);
  for (Column& y : points_.y) y.resize(room);
  PointPlace place;
  place.x = points_.x.data();
  for (Column& y : points_.y) place.y.push_back(y.data());
  place.capacity = points_.x.size();
  place.first = first_ != nullptr ? 1 : 0;
  return place;
}

bool RunsInFileOrder::add(ParsedChunk& chunk) {
  if (ended_) return false;
  const std::size_t m = chunk.inPlace ? chunk.placed : chunk.points.size();
  if (m > 0) {
    const bool withFirst = count_ == 0 && first_ != nullptr;
    const std::size_t need = count_ + m + (withFirst ? 1 : 0);
    try {
      if (points_.y.size() != seriesCount_) points_.y.resize(seriesCount_);
      if (need > points_.x.capacity()) {
        if (capped_) throw std::bad_alloc();
        // Grown as a vector grows; every column first, so that none holds the
        // chunk's points alone.
        const std::size_t room = std::max(need, points_.x.capacity() * 2);
        points_.x.reserve(room);
        for (Column& y : points_.y) y.reserve(room);
      }
      if (ends_.size() + 2 > ends_.capacity()) ends_.reserve(ends_.capacity() * 2 + 2);
    } catch (...) {  // nothing after this chunk may count
      ended_ = true;
      throw;
    }
    if (need > points_.x.size()) {  // within the room: allocates nothing
      points_.x.resize(need);
      for (Column& y : points_.y) y.resize(need);
    }
    if (withFirst) {
      points_.x[0] = first_->x();
      for (std::size_t k = 0; k < points_.y.size(); ++k) points_.y[k][0] = first_->y()[k];
      count_ = 1;
      ends_.push_back(1);
    }
    if (chunk.inPlace && chunk.placedAt != count_) {  // never so: they follow each other
      std::copy_n(points_.x.data() + chunk.placedAt, m, points_.x.data() + count_);
      for (Column& y : points_.y) std::copy_n(y.data() + chunk.placedAt, m, y.data() + count_);
    } else if (!chunk.inPlace) {
      std::copy_n(chunk.points.x.data(), m, points_.x.data() + count_);
      for (std::size_t k = 0; k < points_.y.size(); ++k)
        std::copy_n(chunk.points.y[k].data(), m, points_.y[k].data() + count_);
    }
    count_ += m;
    ends_.push_back(count_);
  }
  if (chunk.notNumbers > 0) {
    if (!firstNotNumber_) {
      firstNotNumber_ = std::move(chunk.firstNotNumber);
      firstNotNumber_->line += linesBefore_ + 1;
    }
    notNumbers_ += chunk.notNumbers;
  }
  if (chunk.faulted) {
    fault_ = std::move(chunk.fault);
    fault_->line += linesBefore_ + 1;
    ended_ = true;
    return false;
  }
  linesBefore_ += chunk.lines;
  ended_ = endedAtNul_ = chunk.endsText;
  return !ended_;
}

void RunsInFileOrder::giveFirstLine(LoadResult& result) const {
  if (first_ == nullptr || first_->y().empty()) return;
  result.x = std::make_shared<Column>(1, first_->x());
  result.firstLineY = first_->y();
}

void RunsInFileOrder::handOver(LoadResult& result, const ParallelRunner& run, const std::function<void()>& tick) {
  std::exception_ptr failed;
  bool whole = true;  // no chunk was let go: the line cut short follows them
  points_.x.resize(count_);
  for (Column& y : points_.y) y.resize(count_);
  try {
    if (points_.x.empty()) {
      giveFirstLine(result);
    } else {
      for (;;) {
        try {
          if (sortByX_) sortByX(points_, threads_, run, tick);
          break;
        } catch (const std::bad_alloc&) {
          if (!failed) failed = std::current_exception();
          // The last chunk let go; the room it held stays, and what the sort
          // needs falls with the points.
          if (ends_.size() <= 1 || points_.x.empty()) throw;
          ends_.pop_back();
          points_.x.resize(ends_.back());
          for (Column& y : points_.y) y.resize(ends_.back());
          whole = false;
        }
      }
      result.x = std::make_shared<Column>(std::move(points_.x));
      result.y = std::move(points_.y);
    }
  } catch (...) {
    // Memory for no more than the first line.
    if (!failed) failed = std::current_exception();
    whole = false;
    points_ = {};
    result.x.reset();
    result.y.clear();
    try {
      giveFirstLine(result);
    } catch (...) {
    }
  }
  result.endedAtNul = endedAtNul_ && whole;
  if (fault_ && whole) {
    result.cutShortX = fault_->x;
    result.cutShortY = fault_->y;
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace chartfile
