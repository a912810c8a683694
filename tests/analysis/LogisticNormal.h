// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/Ilr.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

/// Samples of a logistic-normal composition: a normal distribution in ILR coordinates with
/// mean (mx, my) and covariance [[xx, xy], [xy, yy]], drawn with a seed of their own.
struct LogisticNormal
{
    double mx = 0.0, my = 0.0, xx = 1.0, xy = 0.0, yy = 1.0;

    std::vector<IlrPoint> draw(std::size_t count, std::uint64_t seed) const
    {
        std::mt19937_64 random(seed);
        const auto uniform = [&random] { return (double(random() >> 11) + 0.5) * 0x1.0p-53; };
        const double a = std::sqrt(xx), b = xy / a, c = std::sqrt(yy - b * b);
        std::vector<IlrPoint> points;
        points.reserve(count);
        while (points.size() < count) {
            // Box-Muller: two independent standard normals.
            const double r = std::sqrt(-2.0 * std::log(uniform())), t = 2.0 * M_PI * uniform();
            const double u = r * std::cos(t), v = r * std::sin(t);
            points.push_back(IlrPoint{mx + a * u, my + b * u + c * v});
        }
        return points;
    }
};
