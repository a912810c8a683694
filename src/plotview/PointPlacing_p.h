// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Parallel.h"
#include "platform/View.h"
#include "points/DataPoint.h"

#include <cstddef>
#include <vector>

namespace PointPlacing {

/// Passes over at least this many points run on every core.
inline constexpr std::size_t kLargePass = 65536;

/// Brings every point's frame up to date before it draws; placing is per point, so a large plot
/// is placed on all cores. Returns whether it did (small plots place as they draw).
inline bool placeAll(const std::vector<View *> &children)
{
    if (children.size() < kLargePass)
        return false;
    Parallel::forParts(
        children.size(), kLargePass, [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i)
                if (auto *point = dynamic_cast<DataPoint *>(children[i]); point && !point->isIcon())
                    point->calculateRect();
        });
    return true;
}

} // namespace PointPlacing
