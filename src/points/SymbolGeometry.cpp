// SPDX-License-Identifier: GPL-3.0-or-later
#include "SymbolGeometry.h"

// Maps a shape index to its shape and builds the shapes' paths from the frame's width and height.
// The diamond and its halves share the same four corners, so their edges coincide.
SymbolShape symbolShapeForIndex(int index)
{
    if (index < 0 || index > 7)
        return SymbolShape::Square;
    return SymbolShape(index);
}

namespace SymbolGeometry {

namespace {
// The midpoints of the frame's edges, counterclockwise from the bottom as y points up.
struct DiamondCorners
{
    QPointF p1, p2, p3, p4;
};
DiamondCorners corners(double w, double h)
{
    return {QPointF(w / 2, 0), QPointF(w, h / 2), QPointF(w / 2, h), QPointF(0, h / 2)};
}
// Needs at least one point; the outline returns to its start only where the caller repeats it.
QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    return path;
}
} // namespace

double triangleBase(double w, double h)
{
    // A 10 by 10 frame gives 10 - 8.6 = 1.4; h below 0.86 w gives a negative height.
    return h - w * 1.72 / 2;
}

QPainterPath trianglePath(double w, double h)
{
    const double b = triangleBase(w, h);
    return polyline({QPointF(0, b), QPointF(w, b), QPointF(w / 2, w), QPointF(0, b)});
}

QPainterPath diamondPath(double w, double h)
{
    const auto c = corners(w, h);
    return polyline({c.p1, c.p2, c.p3, c.p4, c.p1});
}

QPainterPath halfDiamondColoredPath(double w, double h, bool left)
{
    const auto c = corners(w, h);
    return left ? polyline({c.p1, c.p4, c.p3, c.p1}) : polyline({c.p1, c.p2, c.p3, c.p1});
}

QPainterPath halfDiamondWhitePath(double w, double h, bool left)
{
    return halfDiamondColoredPath(w, h, !left);
}

QPainterPath halfDiamondOutlinePath(double w, double h, bool left)
{
    const auto c = corners(w, h);
    // One unbroken line: round the chosen half, back along the middle, then round the other,
    // tracing the middle once.
    return left ? polyline({c.p1, c.p4, c.p3, c.p1, c.p2, c.p3})
                : polyline({c.p1, c.p2, c.p3, c.p1, c.p4, c.p3});
}

QPainterPath plusPath(double w, double h)
{
    QPainterPath path;
    path.moveTo(w / 2, 0);
    path.lineTo(w / 2, h);
    // A new subpath, so no line joins the two strokes.
    path.moveTo(w, h / 2);
    path.lineTo(0, h / 2);
    return path;
}

QPainterPath timesPath(double w, double h)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, h);
    path.moveTo(w, 0);
    path.lineTo(0, h);
    return path;
}

} // namespace SymbolGeometry
