// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Ilr.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// A Gaussian kernel density estimate of points in isometric log-ratio coordinates, evaluated
/// on a grid that covers them, and the contours of that density that enclose given shares of
/// the probability mass.
///
/// The kernel's covariance is factor² times the points' covariance (factor by Scott's rule,
/// n^(-1/6), unless set). The points are whitened by that covariance first, so the kernel is
/// round there and the grid is smoothed one axis at a time.
class DensityEstimate
{
public:
    /// Series larger than this are estimated from this many of their points, drawn at random
    /// with a fixed seed so that the same data always gives the same curves.
    static constexpr std::size_t kMaxSamples = 100000;
    static constexpr std::uint64_t kSeed = 0x5eed'c0de'2026ULL;

    /// Nothing for fewer than 3 points, or points on one line (no spread to scale a kernel by).
    /// bandwidthFactor 0 is Scott's rule; a positive one is used as it is.
    static std::optional<DensityEstimate> fromPoints(const std::vector<IlrPoint> &points,
                                                     double bandwidthFactor = 0.0);

    /// The estimated density (per unit area of the ILR plane) at point; 0 off the grid.
    double density(IlrPoint point) const;
    /// The density above which the estimate holds share (0 to 1) of its mass, as found from
    /// the density at the points it was made from.
    double threshold(double share) const;
    /// The closed curves where the density is level, each as vertices in order (the last
    /// joins the first).
    std::vector<std::vector<IlrPoint>> contour(double level) const;

    double factor() const { return m_factor; }
    std::size_t sampleCount() const { return m_sampleDensities.size(); }
    /// The kernel's covariance in ILR coordinates (xx, xy, yy).
    double kernelXX() const { return m_factor * m_factor * m_a * m_a; }
    double kernelXY() const { return m_factor * m_factor * m_a * m_b; }
    double kernelYY() const { return m_factor * m_factor * (m_b * m_b + m_c * m_c); }
    int gridWidth() const { return m_nx; }
    int gridHeight() const { return m_ny; }

private:
    DensityEstimate() = default;
    IlrPoint whiten(IlrPoint p) const;
    IlrPoint unwhiten(double wx, double wy) const;
    double gridDensity(double wx, double wy) const;

    // Mean and Cholesky factor [[a, 0], [b, c]] of the covariance.
    double m_mx = 0.0, m_my = 0.0, m_a = 1.0, m_b = 0.0, m_c = 1.0;
    double m_factor = 1.0;
    // The grid in whitened coordinates: node (i, j) at (m_x0 + i m_cell, m_y0 + j m_cell),
    // holding the whitened density.
    double m_x0 = 0.0, m_y0 = 0.0, m_cell = 1.0;
    int m_nx = 0, m_ny = 0;
    std::vector<double> m_grid;
    // Density at each point used, ascending.
    std::vector<double> m_sampleDensities;
};
