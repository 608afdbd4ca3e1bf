// Thinning a line for drawing: a day of samples every second is far more
// points than a chart has pixel columns, and drawing them all costs memory
// and time for nothing the eye can see.
#pragma once

#include <QList>
#include <QPointF>

namespace kelvast::workbench {

// The points of one unbroken line, in the order of their x, thinned to what
// columns of the given width (counted from origin) can show: of the points
// that fall in one column, the lowest and the highest stay, in their order, so
// that every spike is drawn; the line's first and last points stay too. A
// width that is not above zero keeps every point.
QList<QPointF> ThinLine(const QList<QPointF>& points, double origin, double width);

}  // namespace kelvast::workbench
