// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Diagram.h"

#include <cstdint>
#include <vector>

/// Finds the field of a diagram that holds a composition, in one pass over many points: a grid
/// over the triangle answers most compositions by one look-up, and only cells that a limit
/// crosses test the few fields that reach them.
class FieldLocator
{
public:
    explicit FieldLocator(const Diagram &diagram);

    /// The index of the field holding the composition (Top, Left, Right), normalised to
    /// 100·c / (T + L + R); -1 when the sum is not positive, a share is negative or no field
    /// holds it. A composition on a limit goes by the diagram's limit rule.
    int fieldAt(double top, double left, double right) const;

    /// fieldAt for count compositions, into fields.
    void classify(const double *top, const double *left, const double *right, std::size_t count,
                  int *fields) const;

    /// Whether the closed polygon of field holds the composition in percent, without the grid.
    bool fieldHolds(std::size_t field, double top, double /*left*/, double right) const
    {
        return holds(field, right + top / 2.0, top * Diagram::kHalfSqrt3);
    }

    /// How far from a limit a composition still counts as on it, in percent.
    static constexpr double kTolerance = 1e-9;
    /// The step of the finer-side rule, in percent: far above rounding, far below any analysis.
    static constexpr double kFinerStep = 1e-7;

private:
    int locate(double x, double y) const;
    bool holds(std::size_t field, double x, double y) const;

    struct Vertex
    {
        double x, y;
    };
    LimitRule m_rule;
    std::vector<std::vector<Vertex>> m_polygons;
    // A cell holds a field index (>= 0), -1 for no field, or -2 - k for mixed cell k, whose
    // candidate fields are m_candidates[m_mixed[k] .. m_mixed[k + 1]) in file order.
    std::vector<std::int32_t> m_cells;
    std::vector<std::uint32_t> m_mixed;
    std::vector<std::uint16_t> m_candidates;
};
