/*
 * Reduces a polyline in one forward pass to at most two points a column, besides its two ends,
 * without reordering them.
 */
#include "workbench/graphthin.h"

#include <algorithm>
#include <cmath>

namespace kelvast::workbench {

QList<QPointF> ThinLine(const QList<QPointF>& points, double origin, double width) {
  if (!(width > 0) || points.size() <= 2) return points;
  QList<QPointF> out;
  const auto add = [&](qsizetype i) {
    if (out.isEmpty() || out.back() != points[i]) out.push_back(points[i]);
  };
  // The line starts and ends where it did.
  add(0);
  qsizetype first = 0;
  while (first < points.size()) {
    const double column = std::floor((points[first].x() - origin) / width);
    qsizetype last = first, low = first, high = first;
    while (last + 1 < points.size() &&
           std::floor((points[last + 1].x() - origin) / width) == column) {
      ++last;
      if (points[last].y() < points[low].y()) low = last;
      if (points[last].y() > points[high].y()) high = last;
    }
    // With the highest point at index 4 and the lowest at 7, 4 goes in first. In a flat column
    // both are the same index, and add drops the repeat.
    add(std::min(low, high));
    add(std::max(low, high));
    first = last + 1;
  }
  add(points.size() - 1);
  return out;
}

}  // namespace kelvast::workbench
