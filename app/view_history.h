#pragma once
#include <cstddef>
#include <vector>

namespace chartfile {

// What a chart's axes show: one step of its zoom history.
struct ViewState {
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  bool fitted = false;  // fitted to the data, at whatever size the view has then
  bool operator==(const ViewState&) const = default;
};

// The steps a view went through, as a browser's history: going back and then
// taking a new step drops the steps ahead.
class ViewHistory {
 public:
  // A new history of one step, as after a load that fits.
  void restart(const ViewState& state);
  // The view shows `state` now: a new step, unless it is the step we are at.
  void record(const ViewState& state);
  // As record, but a step taken a moment after the last (a turn of the wheel
  // of many notches) changes that step instead of adding one.
  void amend(const ViewState& state);
  // The step before or after, after recording `now`; null at either end.
  const ViewState* back(const ViewState& now);
  const ViewState* forward(const ViewState& now);
  std::size_t size() const { return steps_.size(); }
  std::size_t position() const { return at_; }

  // Steps kept before the oldest go.
  static constexpr std::size_t kSteps = 100;

 private:
  std::vector<ViewState> steps_;
  std::size_t at_ = 0;
};

}  // namespace chartfile
