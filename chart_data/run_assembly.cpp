#include "chart_data/run_assembly.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

namespace chartfile {

namespace {

// Copies points [from, to) of `run` into `out` from `at` on.
void copyPart(const PointColumns& run, std::size_t from, std::size_t to, PointColumns& out, std::size_t at) {
  std::copy_n(run.x.data() + from, to - from, out.x.data() + at);
  for (std::size_t k = 0; k < out.y.size(); ++k) std::copy_n(run.y[k].data() + from, to - from, out.y[k].data() + at);
}

// The runs in the order in which they follow each other in X, when they do:
// all sorted, each one's X not below the last X of the one before, and equal
// across two runs only when they stand in file order. Else empty.
std::vector<PointColumns*> followingInX(std::vector<PointColumns>& runs) {
  std::vector<PointColumns*> order;
  for (PointColumns& run : runs) {
    if (run.buckets) return {};
    order.push_back(&run);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const PointColumns* a, const PointColumns* b) { return a->x.front() < b->x.front(); });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const double last = order[i - 1]->x.back(), first = order[i]->x.front();
    if (last > first || (last == first && order[i - 1] > order[i])) return {};
  }
  return order;
}

// Frees runs, from any thread, and has the heap give what was freed back to
// the system 32 times along the way: malloc keeps freed blocks for reuse, and
// the runs would stay in memory beside the columns they were copied into.
// Runs of less than 64 MB in all are only freed: what malloc keeps is little,
// and the next load reuses it instead of faulting in fresh pages.
class HeapGiveBack {
 public:
  explicit HeapGiveBack(std::size_t bytes) : every_(bytes >= (std::size_t{64} << 20) ? bytes / 32 : SIZE_MAX) {}
  void free(PointColumns& run) {
    const std::size_t bytes = run.size() * (run.y.size() + 1) * sizeof(double);
    run = {};
    const std::size_t before = freed_.fetch_add(bytes);
    if ((before + bytes) / every_ != before / every_) ::malloc_trim(0);
  }

 private:
  std::size_t every_;
  std::atomic<std::size_t> freed_{0};
};

}  // namespace

PointColumns assembleRuns(std::vector<PointColumns>& runs, std::size_t seriesCount, unsigned threads) {
  std::erase_if(runs, [](const PointColumns& run) { return run.size() == 0; });
  std::size_t total = 0;
  for (const PointColumns& run : runs) total += run.size();
  PointColumns out;
  out.y.resize(seriesCount);
  if (runs.empty()) return out;
  const std::vector<PointColumns*> following = followingInX(runs);
  if (following.size() == 1) {
    out = std::move(runs.front());
    runs.clear();
    out.y.resize(seriesCount);
    return out;
  }
  // Left unset here: the threads that fill the columns touch them first.
  out.x.resize(total);
  for (Column& y : out.y) y.resize(total);
  threads = std::max(1u, threads);
  HeapGiveBack giveBack(total * (seriesCount + 1) * sizeof(double));

  if (!following.empty()) {
    // Joined as they are, a share of the runs for each thread, each run freed
    // once copied.
    std::vector<std::size_t> at(following.size() + 1, 0);
    for (std::size_t r = 0; r < following.size(); ++r) at[r + 1] = at[r] + following[r]->size();
    const std::size_t shares = std::min<std::size_t>(following.size(), threads);
    runInParallel(shares, threads, [&](std::size_t j) {
      for (std::size_t r = j * following.size() / shares; r < (j + 1) * following.size() / shares; ++r) {
        copyPart(*following[r], 0, following[r]->size(), out, at[r]);
        giveBack.free(*following[r]);
      }
    });
    runs.clear();
    return out;
  }

  // Buckets of X, each gathered from every run in file order and sorted once.
  // A run put in buckets as it was parsed says where they end (all share one
  // set of buckets); a sorted one is cut where its X pass to the next bucket.
  const std::shared_ptr<const XBuckets> buckets = [&] {
    for (const PointColumns& run : runs)
      if (run.buckets) return run.buckets;
    std::vector<double> sample;
    const std::size_t perRun = std::size_t{64} * threads / runs.size() + 1;
    for (const PointColumns& run : runs)
      for (std::size_t i = 0; i < perRun; ++i) sample.push_back(run.x[i * run.size() / perRun]);
    return std::make_shared<const XBuckets>(sample, std::size_t{16} * threads);
  }();
  const std::size_t count = buckets->count();
  std::vector<std::vector<std::size_t>> ownEnds(runs.size());
  std::vector<const std::size_t*> ends(runs.size());
  runInParallel(runs.size(), threads, [&](std::size_t r) {
    const PointColumns& run = runs[r];
    if (run.buckets) {
      ends[r] = run.bucketEnds.data();
      return;
    }
    for (std::size_t b = 0; b < count; ++b)
      ownEnds[r].push_back(static_cast<std::size_t>(
          std::partition_point(run.x.begin(), run.x.end(), [&](double x) { return buckets->of(x) <= b; }) -
          run.x.begin()));
    ends[r] = ownEnds[r].data();
  });
  // Where each bucket starts, and where each run's part of it goes: a bucket
  // holds the parts of the runs in file order.
  std::vector<std::size_t> at(count + 1, 0);
  std::vector<std::size_t> partAt(runs.size() * count);
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t b = 0; b < count; ++b) {
      partAt[r * count + b] = at[b + 1];  // within the bucket, for now
      at[b + 1] += ends[r][b] - (b > 0 ? ends[r][b - 1] : 0);
    }
  for (std::size_t b = 0; b < count; ++b) at[b + 1] += at[b];
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (std::size_t b = 0; b < count; ++b) partAt[r * count + b] += at[b];
  // Each run into its buckets, then freed; nothing here can fail.
  runInParallel(runs.size(), threads, [&](std::size_t r) {
    for (std::size_t b = 0; b < count; ++b) {
      const std::size_t from = b > 0 ? ends[r][b - 1] : 0;
      copyPart(runs[r], from, ends[r][b], out, partAt[r * count + b]);
    }
    giveBack.free(runs[r]);
  });
  runs.clear();
  const auto sortBucket = [&](std::size_t b) {
    const auto begin = out.x.begin() + static_cast<std::ptrdiff_t>(at[b]);
    if (std::is_sorted(begin, begin + static_cast<std::ptrdiff_t>(at[b + 1] - at[b]))) return;
    // Copied out where the sort reads it fast, and sorted back into place.
    PointColumns bucket;
    bucket.x.resize(at[b + 1] - at[b]);
    bucket.y.resize(seriesCount);
    for (Column& y : bucket.y) y.resize(bucket.x.size());
    copyPart(out, at[b], at[b + 1], bucket, 0);
    sortByXInto(bucket, out, at[b]);
  };
  try {
    try {
      runInParallel(count, threads, sortBucket);
    } catch (...) {
      // Out of memory: one bucket at a time needs a thread's share of it.
      if (threads == 1) throw;
      runInParallel(count, 1, sortBucket);
    }
  } catch (...) {
    // Bucket by bucket, equal X in file order: added one by one, these points
    // still give the series they would have given in file order. The runs
    // kept their room through clear(), so this allocates nothing.
    runs.push_back(std::move(out));
    throw;
  }
  return out;
}

}  // namespace chartfile
