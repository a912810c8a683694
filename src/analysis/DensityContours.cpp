// SPDX-License-Identifier: GPL-3.0-or-later
#include "DensityContours.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

// The kernel is cut off this many bandwidths out, where it has fallen below e^-8.
constexpr double kReach = 4.0;
// Limits on the grid's nodes per side: the upper one bounds memory and time, the lower one sets
// how fine the cells must be along the longer side.
constexpr int kMaxNodes = 512;
constexpr int kMinNodes = 64;

/// splitmix64: a small generator whose output is the same everywhere, unlike the standard
/// library's distributions.
struct SplitMix
{
    // Advances on every call, so a fixed seed gives the same sequence and the same subset on every
    // run.
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

/// Up to count of the points, drawn without replacement.
std::vector<IlrPoint> drawn(const std::vector<IlrPoint> &points, std::size_t count)
{
    // A set that is small enough is used whole and in its own order, without touching the
    // generator.
    if (points.size() <= count)
        return points;
    std::vector<std::size_t> index(points.size());
    std::iota(index.begin(), index.end(), std::size_t(0));
    SplitMix random{DensityEstimate::kSeed};
    std::vector<IlrPoint> chosen;
    chosen.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A partial shuffle: positions before i are already taken, so j comes from i to the end
        // and no index can be chosen twice.
        const std::size_t j = i + std::size_t(random.next() % (points.size() - i));
        std::swap(index[i], index[j]);
        chosen.push_back(points[index[i]]);
    }
    return chosen;
}

/// Smooths each row of width values (rows of stride apart, count of them) with kernel, whose
/// middle tap is kernel[reach].
void smoothRows(std::vector<double> &values, int width, int rows, int step, int stride,
                const std::vector<double> &kernel)
{
    const int reach = int(kernel.size() / 2);
    const std::size_t size = static_cast<std::size_t>(width);
    std::vector<double> line(size), out(size);
    for (int r = 0; r < rows; ++r) {
        // stride leads from one row to the next and step from one value to the next within it.
        // Swapping the two lets the same code smooth columns.
        double *base = values.data() + std::size_t(r) * std::size_t(stride);
        // The row is copied first because the result is written back over the same values.
        for (int i = 0; i < width; ++i)
            line[std::size_t(i)] = base[std::size_t(i) * std::size_t(step)];
        std::fill(out.begin(), out.end(), 0.0);
        for (int i = 0; i < width; ++i) {
            const double v = line[std::size_t(i)];
            if (v == 0.0)
                continue;
            // Weight that would land beyond either end of the row is dropped.
            const int from = std::max(0, i - reach), to = std::min(width - 1, i + reach);
            for (int k = from; k <= to; ++k)
                out[std::size_t(k)] += v * kernel[std::size_t(k - i + reach)];
        }
        for (int i = 0; i < width; ++i)
            base[std::size_t(i) * std::size_t(step)] = out[std::size_t(i)];
    }
}

} // namespace

// Fits mean and covariance, whitens the points so that their covariance is the identity, bins them
// on a grid, smooths that with a round Gaussian and scales it to a density. A round kernel in
// whitened space is one shaped like the data in the ILR plane. The mean, factor and grid fields
// must be set in this order, since whiten() and gridDensity() read them.
std::optional<DensityEstimate> DensityEstimate::fromPoints(const std::vector<IlrPoint> &all,
                                                           double bandwidthFactor)
{
    // A factor of 0 is valid and asks for the automatic bandwidth; negative, NaN and infinite ones
    // are refused.
    if (all.size() < 3 || !(bandwidthFactor >= 0.0) || !std::isfinite(bandwidthFactor))
        return std::nullopt;
    // From here on n is the number of points drawn, not of all points, so the normalisation
    // matches what is binned.
    const std::vector<IlrPoint> points = drawn(all, kMaxSamples);
    const double n = double(points.size());

    DensityEstimate e;
    for (const IlrPoint &p : points) {
        e.m_mx += p.x;
        e.m_my += p.y;
    }
    e.m_mx /= n;
    e.m_my /= n;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (const IlrPoint &p : points) {
        const double dx = p.x - e.m_mx, dy = p.y - e.m_my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    sxx /= n - 1.0;
    sxy /= n - 1.0;
    syy /= n - 1.0;
    // Tested before the division by m_a; points that share one x end here.
    if (!(sxx > 0.0) || !std::isfinite(sxx))
        return std::nullopt;
    // Cholesky factor of the covariance, [[a, 0], [b, c]]. With sxx = 4, sxy = 2 and syy = 5: a =
    // 2, b = 1, cc = 5 - 1 = 4 and c = 2.
    e.m_a = std::sqrt(sxx);
    e.m_b = sxy / e.m_a;
    const double cc = syy - e.m_b * e.m_b;
    // Points on a line, to rounding: no area to spread a kernel over.
    if (!(cc > 1e-12 * syy) || !std::isfinite(cc))
        return std::nullopt;
    e.m_c = std::sqrt(cc);
    // The automatic factor shrinks slowly with the sample: 64 points give 0.5. It is in whitened
    // units, where the spread is 1 in every direction.
    e.m_factor = bandwidthFactor > 0.0 ? bandwidthFactor : std::pow(n, -1.0 / 6.0);
    const double h = e.m_factor;

    std::vector<IlrPoint> white;
    white.reserve(points.size());
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const IlrPoint &p : points) {
        const IlrPoint w = e.whiten(p);
        white.push_back(w);
        x0 = std::min(x0, w.x);
        x1 = std::max(x1, w.x);
        y0 = std::min(y0, w.y);
        y1 = std::max(y1, w.y);
    }
    // One cell beyond the kernel's reach on every side, kept at 0 so that every contour closes.
    const double margin = kReach * h;
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
    const double extent = std::max(x1 - x0, y1 - y0);
    // A quarter bandwidth per cell, or finer where the longer side would otherwise have fewer than
    // 64 nodes. The upper limit is applied last so that it wins. An extent of 10 with h = 0.5
    // keeps 0.125, which makes 80 cells and 83 nodes.
    double cell = std::min(h / 4.0, extent / (kMinNodes - 3));
    cell = std::max(cell, extent / (kMaxNodes - 3));
    e.m_cell = cell;
    e.m_x0 = x0 - cell;
    e.m_y0 = y0 - cell;
    // N cells have N + 1 nodes, and the empty cell on either side adds two more. The cap catches a
    // ceil pushed up by rounding.
    e.m_nx = std::min(kMaxNodes, int(std::ceil((x1 - x0) / cell)) + 3);
    e.m_ny = std::min(kMaxNodes, int(std::ceil((y1 - y0) / cell)) + 3);
    const int nx = e.m_nx, ny = e.m_ny;
    e.m_grid.assign(std::size_t(nx) * std::size_t(ny), 0.0);

    // Linear binning: each point shares its weight among the four nodes around it.
    for (const IlrPoint &w : white) {
        const double gx = (w.x - e.m_x0) / cell, gy = (w.y - e.m_y0) / cell;
        // The clamp keeps all four nodes off the outermost ring, which is set to 0 later, and
        // inside the array.
        const int i = std::clamp(int(std::floor(gx)), 1, nx - 3);
        const int j = std::clamp(int(std::floor(gy)), 1, ny - 3);
        const double fx = std::clamp(gx - i, 0.0, 1.0), fy = std::clamp(gy - j, 0.0, 1.0);
        double *g = e.m_grid.data() + std::size_t(j) * std::size_t(nx) + std::size_t(i);
        // The four shares add up to 1. For fx = 0.25 and fy = 0.5 they are 0.375, 0.125, 0.375 and
        // 0.125.
        g[0] += (1 - fx) * (1 - fy);
        g[1] += fx * (1 - fy);
        g[nx] += (1 - fx) * fy;
        g[nx + 1] += fx * fy;
    }

    // With cells of h / 4 this is 16, so the kernel has 33 taps.
    const int reach = int(std::ceil(kReach * h / cell));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    for (int k = -reach; k <= reach; ++k) {
        const double u = k * cell / h;
        // The peak is left at 1; norm supplies the Gaussian's constant once for both passes.
        kernel[std::size_t(k + reach)] = std::exp(-0.5 * u * u);
    }
    // A round Gaussian is the product of one along x and one along y, so a pass over rows and then
    // one over columns equals the full two-dimensional smoothing at far less cost.
    smoothRows(e.m_grid, nx, ny, 1, nx, kernel);
    smoothRows(e.m_grid, ny, nx, nx, 1, kernel);
    // Per unit area of the ILR plane: the whitening scales areas by 1 / (a c).
    const double norm = 1.0 / (n * 2.0 * std::numbers::pi * h * h * e.m_a * e.m_c);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            double &v = e.m_grid[std::size_t(j) * std::size_t(nx) + std::size_t(i)];
            v = (i == 0 || j == 0 || i == nx - 1 || j == ny - 1) ? 0.0 : v * norm;
        }
    }

    // Read through the same interpolation as density(), so both compare alike, and sorted
    // ascending because threshold() picks by rank.
    e.m_sampleDensities.reserve(white.size());
    for (const IlrPoint &w : white)
        e.m_sampleDensities.push_back(e.gridDensity(w.x, w.y));
    std::sort(e.m_sampleDensities.begin(), e.m_sampleDensities.end());
    return e;
}

// Solves the triangular factor from the top: x first, then y with x's part removed. With a = 2, b
// = 1, c = 2 and a zero mean, (2, 5) becomes (1, 2), and unwhiten() turns that back into (2, 5).
IlrPoint DensityEstimate::whiten(IlrPoint p) const
{
    const double wx = (p.x - m_mx) / m_a;
    return IlrPoint{wx, ((p.y - m_my) - m_b * wx) / m_c};
}

IlrPoint DensityEstimate::unwhiten(double wx, double wy) const
{
    return IlrPoint{m_mx + m_a * wx, m_my + m_b * wx + m_c * wy};
}

double DensityEstimate::gridDensity(double wx, double wy) const
{
    const double gx = (wx - m_x0) / m_cell, gy = (wy - m_y0) / m_cell;
    // Also 0 for NaN coordinates, through the negated tests. Stopping short of the last node
    // guarantees that i + 1 and j + 1 exist.
    if (!(gx >= 0.0) || !(gy >= 0.0) || gx >= m_nx - 1 || gy >= m_ny - 1)
        return 0.0;
    const int i = int(gx), j = int(gy);
    const double fx = gx - i, fy = gy - j;
    const double *g = m_grid.data() + std::size_t(j) * std::size_t(m_nx) + std::size_t(i);
    return (1 - fy) * ((1 - fx) * g[0] + fx * g[1]) + fy * ((1 - fx) * g[m_nx] + fx * g[m_nx + 1]);
}

double DensityEstimate::density(IlrPoint point) const
{
    const IlrPoint w = whiten(point);
    return gridDensity(w.x, w.y);
}

// The density that about the given share of the samples reach or exceed. For 200 samples and a
// share of 0.75, outside is 50, and entry 50 has 150 samples from it upwards. A share of 0 would
// index one past the end and is held to the densest sample.
double DensityEstimate::threshold(double share) const
{
    if (m_sampleDensities.empty())
        return 0.0;
    const double outside = std::clamp(1.0 - share, 0.0, 1.0) * double(m_sampleDensities.size());
    const std::size_t k = std::min(m_sampleDensities.size() - 1, std::size_t(outside));
    return m_sampleDensities[k];
}

// Marching squares: each cell links the edges the level crosses, then the links are followed into
// curves, whose points are mapped back to ILR coordinates.
std::vector<std::vector<IlrPoint>> DensityEstimate::contour(double level) const
{
    std::vector<std::vector<IlrPoint>> curves;
    // At level 0 the zero border would count as inside and curves could run off the grid.
    if (!(level > 0.0) || m_grid.empty())
        return curves;
    const int nx = m_nx, ny = m_ny;
    const auto value = [&](int i, int j) {
        return m_grid[std::size_t(j) * std::size_t(nx) + std::size_t(i)];
    };
    // Edge ids: 2 (j nx + i) the edge from node (i, j) to (i + 1, j), + 1 the one to (i, j + 1).
    const auto horizontal = [nx](int i, int j) { return 2 * (j * nx + i); };
    const auto vertical = [nx](int i, int j) { return 2 * (j * nx + i) + 1; };
    // Each crossed edge joins the segments of the two cells beside it.
    std::vector<int> next(std::size_t(2) * std::size_t(nx) * std::size_t(ny) * 2, -1);
    const auto join = [&](int a, int b) {
        const auto slot = [&](int e, int other) {
            // Each edge has two slots, with -1 for a free one. Two are enough, as an edge borders
            // at most two cells and each links it at most once.
            int *s = &next[std::size_t(2) * std::size_t(e)];
            (s[0] < 0 ? s[0] : s[1]) = other;
        };
        // Stored both ways round, so a curve can be followed from any of its edges in either
        // direction.
        slot(a, b);
        slot(b, a);
    };
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            const double v0 = value(i, j), v1 = value(i + 1, j), v2 = value(i + 1, j + 1),
                         v3 = value(i, j + 1);
            // One bit per corner, going round from bottom left. Codes that add up to 15 swap
            // inside and outside but cross the same edges, hence the paired cases.
            const int code = (v0 >= level ? 1 : 0) | (v1 >= level ? 2 : 0) | (v2 >= level ? 4 : 0) |
                             (v3 >= level ? 8 : 0);
            if (code == 0 || code == 15)
                continue;
            const int bottom = horizontal(i, j), right = vertical(i + 1, j),
                      top = horizontal(i, j + 1), left = vertical(i, j);
            // With only two opposite corners inside, the edges can be paired in two ways. The mean
            // of the corners decides: if it is inside, the inside corners are connected and the
            // lines cut off the other two.
            const bool middleIn = (v0 + v1 + v2 + v3) / 4.0 >= level;
            switch (code) {
            case 1:
            case 14:
                join(left, bottom);
                break;
            case 2:
            case 13:
                join(bottom, right);
                break;
            case 3:
            case 12:
                join(left, right);
                break;
            case 4:
            case 11:
                join(right, top);
                break;
            case 6:
            case 9:
                join(bottom, top);
                break;
            case 7:
            case 8:
                join(left, top);
                break;
            case 5: // bottom left and top right above the level
                if (middleIn) {
                    join(bottom, right);
                    join(top, left);
                } else {
                    join(left, bottom);
                    join(top, right);
                }
                break;
            case 10: // bottom right and top left above the level
                if (middleIn) {
                    join(left, bottom);
                    join(top, right);
                } else {
                    join(bottom, right);
                    join(top, left);
                }
                break;
            default:
                break;
            }
        }
    }

    const auto crossing = [&](int edge) {
        const int node = edge / 2;
        const int i = node % nx, j = node / nx;
        const bool up = edge % 2 == 1;
        const double va = value(i, j), vb = up ? value(i, j + 1) : value(i + 1, j);
        // The ends lie on different sides of the level, so vb - va is not 0. From 2 to 6 a level
        // of 3 is crossed at t = 0.25.
        const double t = std::clamp((level - va) / (vb - va), 0.0, 1.0);
        const double wx = m_x0 + (i + (up ? 0.0 : t)) * m_cell;
        const double wy = m_y0 + (j + (up ? t : 0.0)) * m_cell;
        return unwhiten(wx, wy);
    };
    std::vector<bool> visited(next.size() / 2, false);
    for (int start = 0; start < int(visited.size()); ++start) {
        // Edges without a link are not crossed; visited ones already belong to a curve.
        if (visited[std::size_t(start)] || next[std::size_t(2) * std::size_t(start)] < 0)
            continue;
        std::vector<IlrPoint> curve;
        int previous = -1, current = start;
        while (current >= 0 && !visited[std::size_t(current)]) {
            visited[std::size_t(current)] = true;
            curve.push_back(crossing(current));
            const int *s = &next[std::size_t(2) * std::size_t(current)];
            // Goes on through the link it did not come from. At the start previous is -1, so the
            // first slot is taken, and the walk ends on returning to a visited edge.
            const int following = s[0] != previous ? s[0] : s[1];
            previous = current;
            current = following;
        }
        // The starting point is not repeated at the end, so whoever draws the curve has to close
        // it.
        if (curve.size() >= 3)
            curves.push_back(std::move(curve));
    }
    return curves;
}
