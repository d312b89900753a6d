#include "chart_data/runs_in_file_order.h"

#include <malloc.h>

#include <exception>
#include <memory>

#include "chart_data/run_assembly.h"

namespace chartfile {

namespace {

// The first line's point as a run of one line.
PointColumns runOf(const FirstLine& first) {
  PointColumns run;
  run.x.assign(1, first.x());
  run.y.resize(first.y().size());
  for (std::size_t k = 0; k < run.y.size(); ++k) run.y[k].assign(1, first.y()[k]);
  return run;
}

TColor colourOf(std::size_t k) { return static_cast<TColor>(255 + k); }

}  // namespace

RunsInFileOrder::RunsInFileOrder(std::vector<TLineSeries*> series, const FirstLine& first)
    : series_(std::move(series)), first_(first) {
  if (first.fault()) {
    fault_ = FileFault{1, *first.fault()};
    ended_ = true;
  }
}

bool RunsInFileOrder::add(ParsedChunk& chunk) {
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
    fault_ = FileFault{linesBefore_ + chunk.fault.line + 1, std::move(chunk.fault)};
    ended_ = true;
    return false;
  }
  linesBefore_ += chunk.lines;
  ended_ = chunk.endsText;
  return !ended_;
}

void RunsInFileOrder::handOver(unsigned threads) {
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

}  // namespace chartfile
