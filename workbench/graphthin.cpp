#include "workbench/graphthin.h"

#include <algorithm>
#include <cmath>

namespace kelvast::workbench {

QList<QPointF> ThinLine(const QList<QPointF>& points, double origin, double width) {
  if (!(width > 0) || points.size() <= 4) return points;
  QList<QPointF> out;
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
    // The four in the order they came, each once.
    qsizetype keep[] = {first, low, high, last};
    std::sort(std::begin(keep), std::end(keep));
    for (int k = 0; k < 4; ++k)
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(points[keep[k]]);
    first = last + 1;
  }
  return out;
}

}  // namespace kelvast::workbench
