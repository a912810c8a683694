// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Diagram.h"
#include "points/DataPoint.h"

#include <QPointF>

/// Where a composition lies on the reference page of 340 points (y up), as the points are
/// placed: the templates are drawn, and the pointer read back, with the same rule.
namespace PagePlacement {

inline constexpr double kPageSize = 340.0;

inline QPointF pagePoint(const Composition &c)
{
    constexpr double s = DataPoint::kHeight, t = DataPoint::kSlope;
    const double sum = c.top + c.left + c.right;
    const double pt = c.top / sum, pr = c.right / sum;
    return QPointF(DataPoint::kLeftX + (s / t) * (pt + 2.0 * pr), DataPoint::kBaseY + s * pt);
}

/// The composition at a page point, in percent: the inverse of pagePoint.
inline Composition compositionAt(QPointF page)
{
    constexpr double s = DataPoint::kHeight, t = DataPoint::kSlope;
    const double pt = (page.y() - DataPoint::kBaseY) / s;
    const double pr = ((page.x() - DataPoint::kLeftX) / (s / t) - pt) / 2.0;
    return Composition{100.0 * pt, 100.0 * (1.0 - pt - pr), 100.0 * pr};
}

} // namespace PagePlacement
