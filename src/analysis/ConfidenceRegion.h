// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Ilr.h"

#include <optional>
#include <vector>

/// Which region of a normal population in ILR coordinates.
enum class RegionKind
{
    /// Where the population's mean lies (Hotelling's T²).
    Mean,
    /// Where a further sample of the population lies (the F-based prediction region).
    Samples,
};

/// An ellipse in ILR coordinates: centre and the quadratic form (x - c)ᵀ S⁻¹ (x - c) ≤ radius².
struct IlrEllipse
{
    IlrPoint centre;
    double xx = 0.0, xy = 0.0, yy = 0.0; ///< S, the points' covariance
    double radius2 = 0.0;

    /// Whether point lies inside or on the ellipse.
    bool holds(IlrPoint point) const;
    /// The half-lengths of its axes, longer first.
    std::pair<double, double> semiAxes() const;
    /// count vertices around it, evenly spaced in angle in its own axes.
    std::vector<IlrPoint> outline(int count = kVertices) const;

    static constexpr int kVertices = 360;
};

namespace ConfidenceRegion {

/// The quantile at probability of the F distribution with 2 and m degrees of freedom, whose
/// distribution function is closed: 1 - (1 + 2x/m)^(-m/2).
double fQuantile2(double m, double probability);

/// The mean and covariance of a set of points, and how many there were.
struct Moments
{
    IlrPoint mean;
    double xx = 0.0, xy = 0.0, yy = 0.0;
    double count = 0.0;
};
Moments moments(const std::vector<IlrPoint> &points);

/// The region holding the mean (or a further sample) with probability level (0 to 1), from
/// the points' mean and covariance; nothing for fewer than 3 points, points on one line, or a
/// level outside (0, 1).
std::optional<IlrEllipse> region(const Moments &moments, RegionKind kind, double level);
inline std::optional<IlrEllipse> region(const std::vector<IlrPoint> &points, RegionKind kind,
                                        double level)
{
    return region(moments(points), kind, level);
}

} // namespace ConfidenceRegion
