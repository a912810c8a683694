// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

/// Passes over a million objects that lie far apart in memory wait on each in turn unless the
/// next ones are asked for ahead: how far ahead the passes ask.
inline constexpr std::size_t kPrefetchAhead = 8;

/// Asks for every cache line of object, to be read soon.
template <typename T> inline void prefetchWhole(const T *object)
{
    const char *bytes = reinterpret_cast<const char *>(object);
    for (std::size_t offset = 0; offset < sizeof(T); offset += 64)
        __builtin_prefetch(bytes + offset);
}
