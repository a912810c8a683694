// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

/// Memory running out, without needing to fill it: while one lives, every allocation through
/// operator new of at least size bytes, on any thread, after the first `after` of them, throws
/// std::bad_alloc. With `after` left out the first one fails already.
class FailingAllocations
{
public:
    explicit FailingAllocations(std::size_t size, std::size_t after = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;

    /// Counts, while it lives, the allocations of at least size bytes, failing none: how many
    /// places a step could fail at.
    class Counting
    {
    public:
        explicit Counting(std::size_t size);
        ~Counting();
        Counting(const Counting &) = delete;
        Counting &operator=(const Counting &) = delete;
        std::size_t count() const;
    };
};
