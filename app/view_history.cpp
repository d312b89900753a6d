#include "app/view_history.h"

namespace chartfile {

void ViewHistory::restart(const ViewState& state) {
  steps_.assign(1, state);
  at_ = 0;
}

namespace {

// A fitted view is fitted at every size: the same step.
bool sameView(const ViewState& a, const ViewState& b) { return a.fitted ? b.fitted : a == b; }

}  // namespace

void ViewHistory::record(const ViewState& state) {
  if (steps_.empty()) return restart(state);
  if (sameView(steps_[at_], state)) return;
  steps_.resize(at_ + 1);
  steps_.push_back(state);
  if (steps_.size() > kSteps) steps_.erase(steps_.begin());
  at_ = steps_.size() - 1;
}

void ViewHistory::amend(const ViewState& state) {
  if (at_ == 0 || at_ + 1 != steps_.size()) return record(state);
  steps_[at_] = state;
  if (sameView(steps_[at_ - 1], state)) {  // zoomed out again to where it came from
    steps_.pop_back();
    --at_;
  }
}

const ViewState* ViewHistory::back(const ViewState& now) {
  record(now);
  if (at_ == 0) return nullptr;
  return &steps_[--at_];
}

const ViewState* ViewHistory::forward(const ViewState& now) {
  // A view moved since going back is a new step, and then nothing is ahead.
  record(now);
  if (at_ + 1 >= steps_.size()) return nullptr;
  return &steps_[++at_];
}

}  // namespace chartfile
