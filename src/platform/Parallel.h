// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>

/// Data-parallel loops for large one-shot passes (reading and writing big tables). Work is split
/// into contiguous parts, run on worker threads and joined before the call returns, so callers
/// see a plain function call on their own thread.
namespace Parallel {

/// How many parts count items split into, each of at least minimum items, at most one a core.
std::size_t partCount(std::size_t count, std::size_t minimum);
/// Calls work(part, begin, end) for every part of [0, count); part 0 runs on the calling thread.
/// When parts throw, all parts still end, and then the first exception is thrown to the caller.
void forParts(
    std::size_t count, std::size_t minimum,
    const std::function<void(std::size_t part, std::size_t begin, std::size_t end)> &work);

/// Whether a pass started here now runs on this thread alone (within a pass, or while an
/// OnThisThreadOnly lives).
bool runsInPlace();

/// While one lives, the passes this thread starts run on it alone: for work in the background
/// that must never hold up the passes of the event loop's thread (passes take turns).
class OnThisThreadOnly
{
public:
    OnThisThreadOnly();
    ~OnThisThreadOnly();
    OnThisThreadOnly(const OnThisThreadOnly &) = delete;
    OnThisThreadOnly &operator=(const OnThisThreadOnly &) = delete;

private:
    bool m_was;
};

} // namespace Parallel
