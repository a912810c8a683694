// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> g_size{0}; // 0: no allocation is watched
std::atomic<std::size_t> g_succeeding{0};
std::atomic<std::size_t> g_seen{0};

// As the limit, this lets matching allocations be counted without making them fail.
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// The whole program shares one watch: starting another restarts the count, and ending either stops
// both.
void watch(std::size_t size, std::size_t succeeding)
{
    g_seen = 0;
    g_succeeding = succeeding;
    g_size = size;
}

} // namespace

FailingAllocations::FailingAllocations(std::size_t size, std::size_t after)
{
    watch(size, after);
}

FailingAllocations::~FailingAllocations()
{
    g_size = 0;
}

FailingAllocations::Counting::Counting(std::size_t size)
{
    watch(size, kNever);
}

FailingAllocations::Counting::~Counting()
{
    g_size = 0;
}

std::size_t FailingAllocations::Counting::count() const
{
    return g_seen;
}

void *operator new(std::size_t size)
{
    const std::size_t watched = g_size.load(std::memory_order_relaxed);
    // Smaller requests are not counted. With g_succeeding at 2, matching requests numbered 0 and 1
    // pass, and number 2 and later ones throw.
    if (watched != 0 && size >= watched && g_seen.fetch_add(1) >= g_succeeding)
        throw std::bad_alloc();
    // malloc(0) may return null, which would be taken here for exhausted memory.
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Must stay paired with the malloc in operator new.
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
