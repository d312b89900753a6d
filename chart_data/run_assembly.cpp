#include "chart_data/run_assembly.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <thread>

#include "util/stable_order.h"

namespace chartfile {

namespace {

constexpr std::size_t kPointsPerBucket = 16384;  // a bucket's sort stays within a core's cache
constexpr std::size_t kMostBuckets = 4096;
constexpr auto kTickEvery = std::chrono::milliseconds(50);

std::size_t bucketsFor(std::size_t points, unsigned threads) {
  return std::clamp<std::size_t>(std::bit_ceil(points / kPointsPerBucket + 1), std::size_t{16} * threads,
                                 kMostBuckets);
}

// What sorting a bucket takes beyond the points, kept from one bucket to the
// next on a thread: fresh blocks for each bucket cost more to fault in than
// the bucket's sort.
struct BucketRoom {
  PointColumns copy;
  StableOrder order;
};

// The points of one bucket, copied out where the sort reads them fast, and
// sorted back into place.
void sortBucket(PointColumns& points, std::size_t from, std::size_t to, BucketRoom& room) {
  const auto offset = [&](auto& column, std::size_t at) { return column.begin() + static_cast<std::ptrdiff_t>(at); };
  if (std::is_sorted(offset(points.x, from), offset(points.x, to))) return;
  room.copy.x.assign(offset(points.x, from), offset(points.x, to));
  room.copy.y.resize(points.y.size());
  for (std::size_t k = 0; k < points.y.size(); ++k)
    room.copy.y[k].assign(offset(points.y[k], from), offset(points.y[k], to));
  const std::span<const std::uint32_t> order = room.order.of(room.copy.x);
  const auto put = [&](const Column& column, Column& into) {
    for (std::size_t i = 0; i < order.size(); ++i) into[from + i] = column[order[i]];
  };
  put(room.copy.x, points.x);
  for (std::size_t k = 0; k < points.y.size(); ++k) put(room.copy.y[k], points.y[k]);
}

// Gives a big block's pages back to the system a slice at a time, calling
// `step` between: the kernel takes a good part of a second to free gigabytes
// at once. The block stays valid (its pages read as zeros) and is freed as
// usual after.
void releasePagesInSteps(const void* block, std::size_t bytes, const std::function<void()>& step) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  constexpr std::uintptr_t kSlice = std::uintptr_t{128} << 20;
  for (std::uintptr_t at = (start + page - 1) / page * page, end = (start + bytes) / page * page; at < end;) {
    const std::uintptr_t length = std::min(kSlice, end - at);
    ::madvise(reinterpret_cast<void*>(at), length, MADV_DONTNEED);  // NOLINT(performance-no-int-to-ptr)
    at += length;
    step();
  }
}

}  // namespace

std::size_t sortRoomBytes(std::size_t points, unsigned threads) {
  threads = std::max(1u, threads);
  // Where each point goes and one column to move into, then a bucket's sort
  // on each thread; a bucket may hold a few times its share.
  const std::size_t perBucket = 4 * (points / bucketsFor(points, threads) + 1);
  return points * (sizeof(std::uint32_t) + sizeof(double)) + threads * perBucket * 64 +
         bucketsFor(points, threads) * (threads + 1) * sizeof(std::size_t) + (std::size_t{1} << 20);
}

void sortByX(PointColumns& points, unsigned threads, const ParallelRunner& run, const std::function<void()>& tick) {
  const auto step = [&] {
    if (tick) tick();
  };
  threads = std::max(1u, threads);
  const std::size_t n = points.size();
  Column& xs = points.x;
  // Whether X ascends, or strictly descends, looked at in parts on the
  // threads, each part with the point before it.
  constexpr std::size_t kPointsAPart = std::size_t{1} << 18;
  const std::size_t checkParts = std::max<std::size_t>(1, n / kPointsAPart);
  std::vector<char> partAscends(checkParts), partDescends(checkParts);
  run(checkParts, [&](std::size_t i) {
    const auto from = xs.begin() + static_cast<std::ptrdiff_t>(i * n / checkParts > 0 ? i * n / checkParts - 1 : 0);
    const auto to = xs.begin() + static_cast<std::ptrdiff_t>((i + 1) * n / checkParts);
    partAscends[i] = std::is_sorted(from, to) ? 1 : 0;
    partDescends[i] = partAscends[i] == 0 && std::adjacent_find(from, to, std::less_equal<>()) == to ? 1 : 0;
  });
  const auto all = [](const std::vector<char>& parts) {
    return std::all_of(parts.begin(), parts.end(), [](char c) { return c != 0; });
  };
  if (all(partAscends)) return;
  // Strictly descending: no equal X whose order reversing would change.
  if (all(partDescends)) {
    // In parts of every column, so that all the threads swap and the
    // progress goes on between waves of them.
    const std::size_t half = n / 2;
    constexpr std::size_t kPairsAPart = std::size_t{1} << 18;
    const std::size_t partsAColumn = std::max<std::size_t>(1, (half + kPairsAPart - 1) / kPairsAPart);
    const std::size_t parts = (points.y.size() + 1) * partsAColumn;
    const std::size_t wave = 4 * std::size_t{threads};
    for (std::size_t done = 0; done < parts; done += wave) {
      run(std::min(wave, parts - done), [&](std::size_t i) {
        i += done;
        const std::size_t c = i / partsAColumn;
        double* const column = c == 0 ? points.x.data() : points.y[c - 1].data();
        const std::size_t from = i % partsAColumn * kPairsAPart, to = std::min(half, from + kPairsAPart);
        for (std::size_t p = from; p < to; ++p) std::swap(column[p], column[n - 1 - p]);
      });
      step();
    }
    return;
  }
  std::vector<double> sample;
  constexpr std::size_t kSample = 4096;
  for (std::size_t i = 0; i < kSample; ++i) sample.push_back(xs[i * n / kSample]);
  const XBuckets buckets(sample, bucketsFor(n, threads));
  const std::size_t count = buckets.count();
  // Each range of points counts its buckets, then writes where each point goes:
  // the points of the bucket's earlier ranges, and its own earlier ones, before it.
  const std::size_t ranges = std::min<std::size_t>(threads, n);
  const auto rangeBegin = [&](std::size_t r) { return r * n / ranges; };
  std::vector<std::size_t> at(ranges * count, 0);
  std::vector<std::size_t> bucketAt(count + 1, 0);
  const auto to = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  Column moved;
  moved.resize(n);  // before any column moves: out of memory, nothing has
  // Each pass over the points goes in waves of about a million points a
  // thread, in order within each range, with the progress between them.
  const std::size_t waves = std::max<std::size_t>(1, n / (ranges * (std::size_t{1} << 20)));
  const auto inWaves = [&](const std::function<void(std::size_t r, std::size_t from, std::size_t to)>& pass) {
    for (std::size_t w = 0; w < waves; ++w) {
      run(ranges, [&](std::size_t r) {
        const std::size_t b = rangeBegin(r), length = rangeBegin(r + 1) - b;
        pass(r, b + length * w / waves, b + length * (w + 1) / waves);
      });
      step();
    }
  };
  // Where each point goes is its bucket first, found once.
  inWaves([&](std::size_t r, std::size_t from, std::size_t end) {
    std::size_t* const counts = at.data() + r * count;
    for (std::size_t i = from; i < end; ++i) {
      const std::size_t b = buckets.of(xs[i]);
      to[i] = static_cast<std::uint32_t>(b);
      ++counts[b];
    }
  });
  std::size_t sum = 0;
  for (std::size_t b = 0; b < count; ++b) {
    bucketAt[b] = sum;
    for (std::size_t r = 0; r < ranges; ++r) {
      const std::size_t c = at[r * count + b];
      at[r * count + b] = sum;
      sum += c;
    }
  }
  bucketAt[count] = n;
  inWaves([&](std::size_t r, std::size_t from, std::size_t end) {
    std::size_t* const next = at.data() + r * count;
    for (std::size_t i = from; i < end; ++i) to[i] = static_cast<std::uint32_t>(next[to[i]]++);
  });
  // Column by column, swapping with the one moved into, so that the room of
  // one column is all this takes beyond the points.
  for (std::size_t c = 0; c <= points.y.size(); ++c) {
    Column& column = c == 0 ? points.x : points.y[c - 1];
    inWaves([&](std::size_t, std::size_t from, std::size_t end) {
      for (std::size_t i = from; i < end; ++i) moved[to[i]] = column[i];
    });
    column.swap(moved);
    if (moved.size() != n) moved.resize(n);  // within its room: it held the column
  }
  releasePagesInSteps(moved.data(), moved.size() * sizeof(double), step);
  moved = {};
  step();
  try {
    try {
      // Each thread takes the next bucket while there is one; this thread
      // keeps the load's progress going between its buckets. A task for each
      // worker and one more: a worker takes a second only once the buckets
      // are gone, so this thread always has one.
      std::atomic<std::size_t> next = 0;
      const auto caller = std::this_thread::get_id();
      auto ticked = std::chrono::steady_clock::now();
      run(std::size_t{threads} + 1, [&](std::size_t) {
        BucketRoom room;
        for (std::size_t b = next++; b < count; b = next++) {
          sortBucket(points, bucketAt[b], bucketAt[b + 1], room);
          if (std::this_thread::get_id() == caller && std::chrono::steady_clock::now() - ticked > kTickEvery) {
            step();
            ticked = std::chrono::steady_clock::now();
          }
        }
      });
      releasePagesInSteps(to.get(), n * sizeof(std::uint32_t), step);
    } catch (const std::bad_alloc&) {
      // One bucket at a time needs a thread's share of the room.
      BucketRoom room;
      for (std::size_t b = 0; b < count; ++b) sortBucket(points, bucketAt[b], bucketAt[b + 1], room);
    }
  } catch (...) {
    // Bucket by bucket now: no longer the points as they were.
    points.x.clear();
    for (Column& y : points.y) y.clear();
    throw;
  }
}

}  // namespace chartfile
