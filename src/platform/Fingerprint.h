// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DecimalNumber.h"

#include <cstdint>
#include <cstring>

/// The mixing of the fingerprints by which the drawing passes know that what they drew before
/// is still what they would draw: cheap, in memory only, never written to a file.
namespace Fingerprint {

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

template <typename T> std::uint64_t bitsOf(const T &value)
{
    static_assert(sizeof(T) <= 8);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

inline std::uint64_t mixDecimal(std::uint64_t h, const DecimalNumber &d)
{
    return mix(mix(h, d.mantissa()), std::uint64_t(d.exponent()) << 1 | d.isNegative());
}

} // namespace Fingerprint
