// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeapTuning.h"

#include <malloc.h>

namespace HeapTuning {

namespace {
constexpr int kOneShotMmapThreshold = 256 << 20;
constexpr int kMappedBlockThreshold = 4 << 20;
} // namespace

void forOneShotRun()
{
    // One short run over large tables, with millions of small objects made on every core: grow
    // the heap in large steps and keep what is freed, instead of handing it back and faulting
    // it in again.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, kOneShotMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

LargeBlocksMapped::LargeBlocksMapped(bool active) : m_active(active)
{
    if (!m_active)
        return;
    // In the heap the block's step to 256 MiB moves it to a mapping by a copy, and leaves the
    // old block resident; mapped from 4 MiB on, each step is a remap without a copy. What the
    // heap holds freed from reading the tables is of no use to it: the system takes that back.
    mallopt(M_MMAP_THRESHOLD, kMappedBlockThreshold);
    malloc_trim(0);
}

LargeBlocksMapped::~LargeBlocksMapped()
{
    if (m_active)
        mallopt(M_MMAP_THRESHOLD, kOneShotMmapThreshold);
}

} // namespace HeapTuning
