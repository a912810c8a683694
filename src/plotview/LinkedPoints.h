// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointF>

#include <cmath>
#include <cstdint>
#include <vector>

class PlotDocument;

/// The centres of one linked series' points that have a place, in series order.
struct LinkedPoints
{
    QColor color;
    std::vector<QPointF> centres;
};

/// The linked series' centres, gathered on every core for a long series; with a hash of them
/// when fingerprint is given.
std::vector<LinkedPoints> linkedPoints(const PlotDocument &document, std::uint64_t *fingerprint);

/// The arrowhead of the link from p1 to p2: its tip on the middle, its two arms of 6 units
/// (times the canvas scale) back at 45 degrees on either side.
inline void arrowhead(QPointF p1, QPointF p2, float s, QPointF corners[3])
{
    const QPointF tip = p1 + (p2 - p1) / 2.0;
    const QPointF d = p2 - p1;
    const double length = std::hypot(d.x(), d.y());
    const double ux = d.x() / length, uy = d.y() / length;
    // The arms (-6s, 0) and (0, -6s) turned by the link's angle less 45 degrees.
    const double c = (ux + uy) * M_SQRT1_2, si = (uy - ux) * M_SQRT1_2;
    const double arm = 6.0 * double(s);
    corners[0] = tip;
    corners[1] = tip + QPointF(-arm * c, -arm * si);
    corners[2] = tip + QPointF(arm * si, -arm * c);
}
