#pragma once
#include <QPainter>
#include <QPointF>
#include <cmath>
#include <cstddef>
#include <vector>

namespace chartfile {

// The lines of one series, kept until the walk over its points is done and
// drawn then, with what drawing them would cost: about a point's worth for
// each point and for each pixel of length. A walk that finds them too dear
// stops, and the series is drawn as the pixels its lines cover instead.
class PendingLines {
 public:
  static constexpr double kPointCost = 8;

  void add(QPointF point) {
    if (points_.size() > lineStart_) {
      const QPointF& last = points_.back();
      cost_ += std::abs(point.x() - last.x()) + std::abs(point.y() - last.y());
    }
    cost_ += kPointCost;
    points_.push_back(point);
  }
  // Ends the line drawn so far (at a gap): the next point starts another.
  void endLine() {
    if (points_.size() - lineStart_ < 2) {
      points_.resize(lineStart_);  // a line needs two points
      return;
    }
    ends_.push_back(points_.size());
    lineStart_ = points_.size();
  }
  double cost() const { return cost_; }

  // Draws the lines ended so far, and forgets every point.
  void drawAndClear(QPainter* painter) {
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      painter->drawPolyline(points_.data() + start, static_cast<int>(end - start));
      start = end;
    }
    clear();
  }
  void clear() {
    points_.clear();
    ends_.clear();
    lineStart_ = 0;
    cost_ = 0;
  }

 private:
  std::vector<QPointF> points_;   // kept for their capacity
  std::vector<std::size_t> ends_;  // of each line in points_
  std::size_t lineStart_ = 0;
  double cost_ = 0;
};

}  // namespace chartfile
