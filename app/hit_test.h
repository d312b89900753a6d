#pragma once
#include <QPointF>
#include <cstddef>
#include <functional>
#include <optional>

#include "chart/chart.h"

namespace chartfile {

// Where chart coordinates are on the screen, and the X under a pixel column.
struct ScreenMapping {
  std::function<QPointF(double x, double y)> toPixel;
  std::function<double(double pixelX)> keyAt;
};

struct HitPoint {
  int series = 0;
  std::size_t point = 0;
};

// The drawn segment nearest to `at` closer than `reach` pixels, by the end of
// it nearer to `at`; none when no line is that near. Dense data has thousands
// of points under the pointer: at most `look` of them around it are tried.
// Series `hidden` tells of (by position) are not drawn, so never hit.
std::optional<HitPoint> nearestPoint(const TChart& chart, const ScreenMapping& screen, QPointF at, double reach,
                                     std::size_t look = 4096, const std::function<bool(int)>& hidden = {});

}  // namespace chartfile
