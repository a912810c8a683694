// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldLocator.h"

#include "PlaneGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

using PlaneGeometry::Box;
using PlaneGeometry::segmentMeetsBox;
using PlaneGeometry::squaredDistanceToSegment;

// The grid lies over the bounding rectangle of the plane triangle, 100 wide and about 86.6 high,
// and cells are stored row by row. Each cell is 100 / 256 = 0.390625 wide.
constexpr int kColumns = 256, kRows = 256;
constexpr double kPlaneHeight = 100.0 * Diagram::kHalfSqrt3;
constexpr double kCellWidth = 100.0 / kColumns, kCellHeight = kPlaneHeight / kRows;

} // namespace

// Copies the rule and the polygons in plane coordinates, then sorts the fields into grid cells so
// that locate can answer from tables. Nothing of the diagram is referenced afterwards.
FieldLocator::FieldLocator(const Diagram &diagram) : m_rule(diagram.limitRule)
{
    for (const DiagramField &field : diagram.fields) {
        std::vector<Vertex> polygon;
        polygon.reserve(field.polygon.size());
        for (const Composition &c : field.polygon) {
            const QPointF p = Diagram::planePoint(c);
            polygon.push_back(Vertex{p.x(), p.y()});
        }
        m_polygons.push_back(std::move(polygon));
    }

    // For every cell the fields that reach it, in file order, and whether one covers it whole.
    struct Reach
    {
        std::uint16_t field;
        // True when no edge meets the cell's box, so the field holds every point of it and no
        // polygon test is needed there.
        bool whole;
    };
    std::vector<std::vector<Reach>> reaches(std::size_t(kColumns) * kRows);
    // Candidates are stored as 16-bit indices, so fields from index 65535 on never enter the grid.
    const std::size_t fieldCount = std::min<std::size_t>(m_polygons.size(), 65535);
    for (std::size_t f = 0; f < fieldCount; ++f) {
        const std::vector<Vertex> &polygon = m_polygons[f];
        // The bounding box limits which cells are tested. It starts from the first vertex, so a
        // polygon must have at least one.
        double x0 = polygon[0].x, x1 = x0, y0 = polygon[0].y, y1 = y0;
        for (const Vertex &v : polygon) {
            x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
            y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
        }
        // Widened by the tolerance, so that a cell the field only touches is visited too; the
        // clamp keeps vertices outside the plane within the table.
        const int c0 = std::clamp(int(std::floor((x0 - kTolerance) / kCellWidth)), 0, kColumns - 1);
        const int c1 = std::clamp(int(std::floor((x1 + kTolerance) / kCellWidth)), 0, kColumns - 1);
        const int r0 = std::clamp(int(std::floor((y0 - kTolerance) / kCellHeight)), 0, kRows - 1);
        const int r1 = std::clamp(int(std::floor((y1 + kTolerance) / kCellHeight)), 0, kRows - 1);
        for (int row = r0; row <= r1; ++row) {
            for (int column = c0; column <= c1; ++column) {
                // The outer cells also answer compositions a rounding step outside the plane.
                const Box box{column == 0 ? -1.0 : column * kCellWidth - kTolerance,
                              row == 0 ? -1.0 : row * kCellHeight - kTolerance,
                              column == kColumns - 1 ? 101.0
                                                     : (column + 1) * kCellWidth + kTolerance,
                              row == kRows - 1 ? 101.0 : (row + 1) * kCellHeight + kTolerance};
                bool crossed = false;
                for (std::size_t i = 0; i < polygon.size() && !crossed; ++i) {
                    const Vertex &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
                    crossed = segmentMeetsBox(a.x, a.y, b.x, b.y, box);
                }
                // With no edge in the box, the whole cell lies on one side of the outline, so its
                // centre speaks for all of it.
                const double cx = (column + 0.5) * kCellWidth, cy = (row + 0.5) * kCellHeight;
                if (crossed || holds(f, cx, cy))
                    reaches[std::size_t(row) * kColumns + std::size_t(column)].push_back(
                        Reach{std::uint16_t(f), !crossed});
            }
        }
    }

    m_cells.resize(reaches.size());
    // The leading 0 lets entries k and k + 1 bound the candidates of mixed cell k, the first one
    // included.
    m_mixed.push_back(0);
    for (std::size_t cell = 0; cell < reaches.size(); ++cell) {
        const std::vector<Reach> &reach = reaches[cell];
        if (reach.empty()) {
            m_cells[cell] = -1;
        } else if (reach.front().whole) {
            m_cells[cell] = reach.front().field;
        } else {
            // The size less one is the number of mixed cells so far: the first is stored as -2,
            // the second as -3.
            m_cells[cell] = -2 - std::int32_t(m_mixed.size() - 1);
            // Fields after one that covers the cell whole can never be first.
            for (const Reach &r : reach) {
                // The covering field itself is kept as the last candidate, to answer when the
                // earlier ones fail.
                m_candidates.push_back(r.field);
                if (r.whole)
                    break;
            }
            m_mixed.push_back(std::uint32_t(m_candidates.size()));
        }
    }
}

bool FieldLocator::holds(std::size_t field, double x, double y) const
{
    // The crossing test settles most of the interior; the edge loop then starts with j at the last
    // vertex, so the closing edge counts as well.
    const std::vector<Vertex> &polygon = m_polygons[field];
    if (PlaneGeometry::crossingsHold(
            polygon.size(), [&](std::size_t i) { return polygon[i].x; },
            [&](std::size_t i) { return polygon[i].y; }, x, y))
        return true;
    // Closed: a composition on the boundary, up to rounding, belongs to the field.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        if (squaredDistanceToSegment(x, y, polygon[j].x, polygon[j].y, polygon[i].x,
                                     polygon[i].y) <= kTolerance * kTolerance)
            return true;
    return false;
}

int FieldLocator::locate(double x, double y) const
{
    // The clamp takes in the far edges: x = 100 gives column 256, which becomes 255.
    const int column = std::clamp(int(x * (1.0 / kCellWidth)), 0, kColumns - 1);
    const int row = std::clamp(int(y * (1.0 / kCellHeight)), 0, kRows - 1);
    const std::int32_t cell = m_cells[std::size_t(row) * kColumns + std::size_t(column)];
    if (cell >= -1)
        return cell;
    // Undoes the constructor's coding: -3 gives mixed cell 1. Candidates stand in file order, so
    // the first that holds the point wins.
    const std::size_t mixed = std::size_t(-2 - cell);
    for (std::uint32_t k = m_mixed[mixed]; k < m_mixed[mixed + 1]; ++k)
        if (holds(m_candidates[k], x, y))
            return m_candidates[k];
    return -1;
}

int FieldLocator::fieldAt(double top, double left, double right) const
{
    const double sum = top + left + right;
    // Written as a negation so that a NaN sum is refused too.
    if (!(sum > 0.0) || !std::isfinite(sum))
        return -1;
    double t = 100.0 * top / sum, l = 100.0 * left / sum, r = 100.0 * right / sum;
    if (t < -kTolerance || l < -kTolerance || r < -kTolerance)
        return -1;
    if (m_rule == LimitRule::FinerSide) {
        if (l > kTolerance) {
            // Halving left keeps it from going negative: at left = 1e-7 the step is 5e-8 and left
            // ends at 0. The three changes cancel, so the sum stays 100.
            const double step = std::min(kFinerStep, l / 2.0);
            t += step, l -= 2.0 * step, r += step;
        } else {
            // On the left = 0 side the finer class lies along the side, towards the top.
            const double step = std::min(kFinerStep, std::max(r, 0.0));
            t += step, r -= step;
        }
    }
    // Left is implied by the other two: (50, 25, 25) lands at x = 25 + 25 = 50, in column 128.
    return locate(r + t / 2.0, t * Diagram::kHalfSqrt3);
}

void FieldLocator::classify(const double *top, const double *left, const double *right,
                            std::size_t count, int *fields) const
{
    // Results keep the order of the input, and fields needs room for count entries.
    for (std::size_t i = 0; i < count; ++i)
        fields[i] = fieldAt(top[i], left[i], right[i]);
}
