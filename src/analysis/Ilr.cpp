// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ilr.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kSqrtHalf = 0.70710678118654752440;
constexpr double kSqrtTwoThirds = 0.81649658092772603273;
constexpr double kSqrtThreeHalves = 1.22474487139158904910;
} // namespace

namespace Ilr {

std::optional<IlrPoint> forward(double top, double left, double right)
{
    if (!(top > 0.0) || !(left > 0.0) || !(right > 0.0) || !std::isfinite(top) ||
        !std::isfinite(left) || !std::isfinite(right))
        return std::nullopt;
    // Two logarithms of ratios instead of three of parts, where the products cannot leave the
    // range of doubles: a million samples spend most of their time here.
    constexpr double kLow = 1e-70, kHigh = 1e70;
    if (top > kLow && top < kHigh && left > kLow && left < kHigh && right > kLow && right < kHigh)
        return IlrPoint{kSqrtHalf * std::log(top / left),
                        kSqrtTwoThirds * 0.5 * std::log(top * left / (right * right))};
    const double lt = std::log(top), ll = std::log(left), lr = std::log(right);
    return IlrPoint{kSqrtHalf * (lt - ll), kSqrtTwoThirds * ((lt + ll) / 2.0 - lr)};
}

Parts inverse(IlrPoint point)
{
    // Logarithms of the parts up to a common constant, with right at 0.
    double lt = kSqrtThreeHalves * point.y + kSqrtHalf * point.x;
    double ll = kSqrtThreeHalves * point.y - kSqrtHalf * point.x;
    double lr = 0.0;
    const double top = std::max({lt, ll, lr});
    lt -= top;
    ll -= top;
    lr -= top;
    // The smallest part stays a positive number even far out, where exp would give 0.
    const double tiny = std::numeric_limits<double>::min();
    const double t = std::max(std::exp(lt), tiny);
    const double l = std::max(std::exp(ll), tiny);
    const double r = std::max(std::exp(lr), tiny);
    const double sum = t + l + r;
    return Parts{t / sum, l / sum, r / sum};
}

} // namespace Ilr
