// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfidenceRegion.h"

#include <cmath>
#include <numbers>

namespace {

/// Eigen-decomposition of the symmetric 2×2 matrix [[xx, xy], [xy, yy]]: the larger value,
/// the smaller, and the angle of the larger one's axis.
struct Axes
{
    double large, small, angle;
};

// Takes the eigenvalues as the mean of the diagonal plus and minus root. For [[2, 1], [1, 2]] mean
// is 2 and root 1, giving 3 and 1 with the long axis at 45 degrees.
Axes axesOf(double xx, double xy, double yy)
{
    const double mean = (xx + yy) / 2.0, half = (xx - yy) / 2.0;
    const double root = std::sqrt(half * half + xy * xy);
    return Axes{mean + root, mean - root, 0.5 * std::atan2(2.0 * xy, xx - yy)};
}
} // namespace

bool IlrEllipse::holds(IlrPoint p) const
{
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    const double det = xx * yy - xy * xy;
    // The inverse of S written out by hand; region() rejects a determinant near zero before it can
    // divide here.
    const double q = (yy * dx * dx - 2.0 * xy * dx * dy + xx * dy * dy) / det;
    return q <= radius2;
}

std::pair<double, double> IlrEllipse::semiAxes() const
{
    const Axes a = axesOf(xx, xy, yy);
    // Rounding can push the smaller eigenvalue of a very thin ellipse just below zero, which would
    // make the root NaN.
    return {std::sqrt(radius2 * a.large), std::sqrt(radius2 * std::max(a.small, 0.0))};
}

std::vector<IlrPoint> IlrEllipse::outline(int count) const
{
    const Axes a = axesOf(xx, xy, yy);
    const auto [u, v] = semiAxes();
    const double c = std::cos(a.angle), s = std::sin(a.angle);
    std::vector<IlrPoint> vertices;
    vertices.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        const double t = 2.0 * std::numbers::pi * k / count;
        const double ex = u * std::cos(t), ey = v * std::sin(t);
        // Scales along the axes, rotates by the angle, then shifts to the centre. The first vertex
        // is not repeated at the end.
        vertices.push_back(IlrPoint{centre.x + c * ex - s * ey, centre.y + s * ex + c * ey});
    }
    return vertices;
}

namespace ConfidenceRegion {

double fQuantile2(double m, double probability)
{
    // Solves the closed distribution function for x: m = 2 at probability 0.95 gives 1 * (1 / 0.05
    // - 1) = 19.
    return m / 2.0 * (std::pow(1.0 - probability, -2.0 / m) - 1.0);
}

Moments moments(const std::vector<IlrPoint> &points)
{
    Moments m;
    m.count = double(points.size());
    if (points.empty())
        return m;
    for (const IlrPoint &p : points) {
        m.mean.x += p.x;
        m.mean.y += p.y;
    }
    m.mean.x /= m.count;
    m.mean.y /= m.count;
    for (const IlrPoint &p : points) {
        const double dx = p.x - m.mean.x, dy = p.y - m.mean.y;
        m.xx += dx * dx;
        m.xy += dx * dy;
        m.yy += dy * dy;
    }
    // A single point keeps a zero covariance instead of dividing 0 by 0.
    if (points.size() > 1) {
        m.xx /= m.count - 1.0;
        m.xy /= m.count - 1.0;
        m.yy /= m.count - 1.0;
    }
    return m;
}

std::optional<IlrEllipse> region(const Moments &m, RegionKind kind, double level)
{
    const double n = m.count;
    // With n at least 3, n - p below stays at least 1; the negated test also turns away a NaN
    // level.
    if (n < 3.0 || !(level > 0.0 && level < 1.0))
        return std::nullopt;
    IlrEllipse e;
    e.centre = m.mean;
    e.xx = m.xx;
    e.xy = m.xy;
    e.yy = m.yy;
    const double det = e.xx * e.yy - e.xy * e.xy;
    // Compared with xx * yy, so the test does not depend on the units of the points.
    if (!(det > 1e-12 * e.xx * e.yy) || !std::isfinite(det))
        return std::nullopt;
    const double p = 2.0;
    const double f = fQuantile2(n - p, level);
    // For n = 10 this is 2 * 9 / (10 * 8) = 0.225 times f; a further sample multiplies it by 11.
    const double scale = p * (n - 1.0) / (n * (n - p)) * f;
    e.radius2 = kind == RegionKind::Mean ? scale : scale * (n + 1.0);
    return e;
}

} // namespace ConfidenceRegion
