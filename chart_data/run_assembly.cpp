#include "chart_data/run_assembly.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <cstdint>
#include <thread>


namespace chartfile {

void runInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failed;
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
    } catch (...) {  // the first failure is thrown once every thread has stopped
      next = count;
      const std::lock_guard lock(mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t) helpers.emplace_back(work);
  } catch (const std::exception&) {  // fewer threads, same result
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (failed) std::rethrow_exception(failed);
}

namespace {

struct Slice {
  const PointColumns* run;
  std::size_t from, to;
};

// Copies [from, to) of one column to `to` from `at` on.
void copyPart(const Column& from, const Slice& s, Column& to, std::size_t at) {
  std::copy_n(from.data() + s.from, s.to - s.from, to.data() + at);
}

// Copies slices one after another into `out` from `at` on.
void copySlices(const std::vector<Slice>& slices, std::size_t seriesCount, PointColumns& out, std::size_t at) {
  for (const Slice& s : slices) {
    copyPart(s.run->x, s, out.x, at);
    for (std::size_t k = 0; k < seriesCount; ++k) copyPart(s.run->y[k], s, out.y[k], at);
    at += s.to - s.from;
  }
}

// Slices of one range of X, in file order, sorted stably into `out` at `at`.
void sortSlices(const std::vector<Slice>& slices, std::size_t seriesCount, PointColumns& out, std::size_t at) {
  std::size_t n = 0;
  for (const Slice& s : slices) n += s.to - s.from;
  if (n == 0) return;
  copySlices(slices, seriesCount, out, at);
  sortByX(out, at, n);
}

}  // namespace

PointColumns assembleRuns(std::vector<PointColumns>& runs, std::size_t seriesCount, unsigned threads) {
  std::erase_if(runs, [](const PointColumns& run) { return run.size() == 0; });
  std::size_t total = 0;
  bool inOrder = true;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    total += runs[i].size();
    if (i > 0 && runs[i].x.front() < runs[i - 1].x.back()) inOrder = false;
  }
  PointColumns out;
  if (runs.size() == 1) {
    out = std::move(runs.front());
    runs.clear();
    out.y.resize(seriesCount);
    return out;
  }
  // Left unset here: the threads that fill the columns touch them first.
  out.x.resize(total);
  out.y.resize(seriesCount);
  for (Column& y : out.y) y.resize(total);
  threads = std::max(1u, threads);

  // Ranges of X, each sorted on its own: cut where the runs follow each other,
  // else at X values that split a sample of all X evenly. Equal X always fall
  // in one range, cut with lower_bound at the same value in every run.
  std::vector<std::vector<Slice>> ranges;
  if (inOrder) {
    const std::size_t perRange = total / threads + 1;
    std::size_t filled = perRange;
    for (const PointColumns& run : runs) {
      if (filled >= perRange) {
        ranges.emplace_back();
        filled = 0;
      }
      ranges.back().push_back({&run, 0, run.size()});
      filled += run.size();
    }
  } else {
    std::vector<double> sample;
    const std::size_t perRun = std::size_t{8} * threads;
    for (const PointColumns& run : runs)
      for (std::size_t i = 0; i < perRun; ++i) sample.push_back(run.x[i * run.size() / perRun]);
    std::sort(sample.begin(), sample.end());
    std::vector<double> cuts;
    const std::size_t pieces = std::size_t{4} * threads;
    for (std::size_t j = 1; j < pieces; ++j) {
      const double cut = sample[j * sample.size() / pieces];
      if (cuts.empty() || cuts.back() < cut) cuts.push_back(cut);
    }
    std::vector<std::size_t> from(runs.size(), 0);
    for (std::size_t j = 0; j <= cuts.size(); ++j) {
      std::vector<Slice>& range = ranges.emplace_back();
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const Column& x = runs[r].x;
        const std::size_t to =
            j < cuts.size() ? static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), cuts[j]) - x.begin())
                            : x.size();
        if (to > from[r]) range.push_back({&runs[r], from[r], to});
        from[r] = to;
      }
    }
  }
  std::vector<std::size_t> at(ranges.size() + 1, 0);
  for (std::size_t j = 0; j < ranges.size(); ++j) {
    at[j + 1] = at[j];
    for (const Slice& s : ranges[j]) at[j + 1] += s.to - s.from;
  }
  runInParallel(ranges.size(), threads, [&](std::size_t j) {
    if (inOrder)
      copySlices(ranges[j], seriesCount, out, at[j]);
    else
      sortSlices(ranges[j], seriesCount, out, at[j]);
  });
  runs.clear();
  return out;
}

}  // namespace chartfile
