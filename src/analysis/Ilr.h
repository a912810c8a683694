// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

/// A composition of Top, Left and Right as fractions of their sum.
struct Parts
{
    double top = 0.0, left = 0.0, right = 0.0;
};

/// A point of the plane of isometric log-ratio coordinates, onto which the isometric log-ratio
/// transform maps the open triangle.
struct IlrPoint
{
    double x = 0.0, y = 0.0;
};

/// The isometric log-ratio transform of three parts (Top, Left, Right) and its inverse:
///   x = sqrt(1/2) ln(top / left),   y = sqrt(2/3) ln(sqrt(top left) / right).
namespace Ilr {

/// The coordinates of a composition in any positive scale (percent or fractions); nothing when
/// a part is zero, negative or not finite, since it then has no log-ratio.
std::optional<IlrPoint> forward(double top, double left, double right);
/// The composition, as fractions summing to 1, every part strictly positive.
Parts inverse(IlrPoint point);

} // namespace Ilr
