// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>

/// Small helpers of plane geometry shared by the field search and the template's layout.
namespace PlaneGeometry {

struct Box
{
    double x0, y0, x1, y1;
};

/// Whether the segment from (ax, ay) to (bx, by) meets the closed box (Liang-Barsky clipping).
inline bool segmentMeetsBox(double ax, double ay, double bx, double by, const Box &box)
{
    double t0 = 0.0, t1 = 1.0;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - box.x0, box.x1 - ax, ay - box.y0, box.y1 - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

inline double squaredDistanceToSegment(double px, double py, double ax, double ay, double bx,
                                       double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

/// Whether (x, y) lies inside the polygon of count vertices (even-odd crossings); points read
/// by x(i) and y(i).
template <class X, class Y> bool crossingsHold(std::size_t count, X x, Y y, double px, double py)
{
    bool inside = false;
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const double ax = x(i), ay = y(i), bx = x(j), by = y(j);
        if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax)
            inside = !inside;
    }
    return inside;
}

} // namespace PlaneGeometry
