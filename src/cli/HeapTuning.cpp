#include "HeapTuning.h"

#include <malloc.h>

namespace HeapTuning {

namespace {
constexpr int kOneShotMmapThreshold = 256 << 20;
// Past this a block that grows by doubling is remapped in place instead of copied.
constexpr int kMappedBlockThreshold = 4 << 20;
bool g_oneShot = false;
} // namespace

void forOneShotRun()
{
    // One short run over large tables, with millions of small objects made on every core: grow
    // the heap in large steps and keep what is freed, instead of handing it back and faulting
    // it in again.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, kOneShotMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    g_oneShot = true;
}

LargeBlocksMapped::LargeBlocksMapped() : m_active(g_oneShot)
{
    if (m_active)
        mallopt(M_MMAP_THRESHOLD, kMappedBlockThreshold);
}

LargeBlocksMapped::~LargeBlocksMapped()
{
    if (m_active)
        mallopt(M_MMAP_THRESHOLD, kOneShotMmapThreshold);
}

} // namespace HeapTuning
