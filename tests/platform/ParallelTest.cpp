// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

// Checks the promises of forParts with real worker threads. Each call splits a range into parts
// and hands the callback a part index and a half-open span from first to last. The tests add up
// what the callbacks saw in atomics and read the totals once forParts has returned, so they also
// depend on it waiting for its parts.
TEST(Parallel, EveryItemOnceInEveryRun)
{
    // Many short runs back to back: a worker late from one run must not take part in the next.
    std::vector<std::atomic<int>> visits(4096);
    for (int run = 0; run < 2000; ++run) {
        Parallel::forParts(visits.size(), 64,
                           [&](std::size_t, std::size_t first, std::size_t last) {
                               for (std::size_t i = first; i < last; ++i)
                                   visits[i].fetch_add(1, std::memory_order_relaxed);
                           });
    }
    // Relaxed increments are enough here, because the counts are read only after the last forParts
    // call has returned.
    for (const auto &count : visits)
        ASSERT_EQ(count.load(), 2000);
}

TEST(Parallel, PartsCoverTheRangeAndNestedCallsRunInPlace)
{
    std::atomic<std::size_t> covered = 0, nested = 0;
    Parallel::forParts(1 << 20, 1 << 14, [&](std::size_t, std::size_t first, std::size_t last) {
        covered += last - first;
        // Every outer part runs one inner call over 100 items, so each adds exactly 100 to nested.
        Parallel::forParts(100, 1,
                           [&](std::size_t, std::size_t a, std::size_t b) { nested += b - a; });
    });
    EXPECT_EQ(covered.load(), std::size_t(1) << 20);
    EXPECT_EQ(nested.load() % 100, 0u);
    // The hundreds in nested count the outer callbacks, which must equal what partCount gives for
    // the same arguments.
    EXPECT_EQ(nested.load() / 100, Parallel::partCount(1 << 20, 1 << 14));
}

TEST(Parallel, AFailedAllocationInAnyPartReachesTheCallerAfterAllParts)
{
    const std::size_t parts = Parallel::partCount(1 << 20, 1 << 10);
    // Tries the first and the last part as the one that throws.
    for (std::size_t failing : {std::size_t(0), parts - 1}) {
        std::atomic<std::size_t> ended = 0;
        EXPECT_THROW(Parallel::forParts(1 << 20, 1 << 10,
                                        [&](std::size_t part, std::size_t, std::size_t) {
                                            // Counted before the throw, so that the failing part
                                            // is included and ended can reach parts.
                                            ended.fetch_add(1);
                                            if (part == failing)
                                                throw std::bad_alloc();
                                        }),
                     std::bad_alloc);
        EXPECT_EQ(ended.load(), parts);
    }
    // The pool still runs the next pass.
    std::atomic<std::size_t> covered = 0;
    Parallel::forParts(1000, 1,
                       [&](std::size_t, std::size_t a, std::size_t b) { covered += b - a; });
    EXPECT_EQ(covered.load(), 1000u);
}

} // namespace
