// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "points/DataPoint.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

DecimalNumber d(std::uint64_t mantissa)
{
    return DecimalNumber::fromParts(mantissa, -3, false);
}

// Whether the page holding address is in memory.
bool resident(const void *address)
{
    const long page = sysconf(_SC_PAGESIZE);
    auto start = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(page - 1);
    unsigned char in = 0;
    if (mincore(reinterpret_cast<void *>(start), std::size_t(page), &in) != 0)
        return false;
    return (in & 1) != 0;
}

TEST(DataPointBlock, PointsLiveAndGoAsAnyPointWhateverTheOrderTheyAreDeletedIn)
{
    // Two blocks, a full one and a short one; points deleted in random order, some while the
    // blocks are still being filled, the rest after; every survivor keeps its values.
    std::vector<std::unique_ptr<DataPoint>> points;
    {
        DataPointBlock full(3000), partial(5000);
        EXPECT_EQ(full.room(), 3000u);
        for (int i = 0; i < 3000; ++i)
            points.emplace_back(full.make());
        EXPECT_EQ(full.room(), 0u);
        EXPECT_EQ(full.make(), nullptr);
        for (int i = 0; i < 1000; ++i)
            points.emplace_back(partial.make());
        EXPECT_EQ(partial.room(), 4000u);
        for (std::size_t i = 0; i < points.size(); ++i) {
            DataPoint &p = *points[i];
            EXPECT_TRUE(p.isDrawn());
            EXPECT_EQ(p.frame(), (Rect{0, 0, 8, 8}));
            p.setSample(QStringLiteral("S-%1").arg(i));
            p.setHeight(d(i));
            p.setTop(d(i + 1));
            p.select();
        }
        for (std::size_t i = 0; i < points.size(); i += 7)
            points[i].reset();
    }
    std::mt19937 random(23);
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k % 2 == 0) {
            points[order[k]].reset();
            continue;
        }
        const std::size_t i = order[k];
        if (!points[i])
            continue;
        EXPECT_EQ(points[i]->sample(), QStringLiteral("S-%1").arg(i));
        EXPECT_EQ(points[i]->height(), d(i));
        EXPECT_EQ(points[i]->top(), d(i + 1));
        EXPECT_TRUE(points[i]->checkSelected());
    }
    points.clear();
}

TEST(DataPointBlock, TheMemoryOfPointsThatWentTogetherGoesBack)
{
    // A run of points deleted together frees the pages under them once the block is filled, or
    // once its maker stops short and goes; pages under a living point stay.
    for (const std::size_t made : {DataPointBlock::kCapacity, std::size_t(45000)}) {
        SCOPED_TRACE(made);
        std::vector<std::unique_ptr<DataPoint>> points;
        {
            DataPointBlock block(DataPointBlock::kCapacity);
            while (points.size() < made) {
                DataPoint *point = block.make();
                ASSERT_NE(point, nullptr);
                point->setTop(d(points.size()));
                points.emplace_back(point);
            }
            EXPECT_EQ(block.room(), DataPointBlock::kCapacity - made);
        }
        const std::size_t from = 20000, to = 40000, lastRun = made - 3000;
        const DataPoint *middle = points[(from + to) / 2].get();
        const DataPoint *inLastRun = points[made - 1500].get();
        // In a block stopped short, the last point's 64 KiB also hold places never made.
        const DataPoint *last = points[made - 1].get();
        for (std::size_t i = from; i < to; ++i)
            points[i].reset();
        for (std::size_t i = lastRun; i < made; ++i)
            points[i].reset();
        EXPECT_FALSE(resident(middle));
        EXPECT_FALSE(resident(inLastRun));
        if (made < DataPointBlock::kCapacity) {
            EXPECT_FALSE(resident(last));
        }
        EXPECT_TRUE(resident(points[from - 1].get()));
        EXPECT_TRUE(resident(points[to].get()));
        EXPECT_TRUE(resident(points[lastRun - 1].get()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (points[i]) {
                EXPECT_EQ(points[i]->top(), d(i));
            }
        }
        points.clear();
    }
}

TEST(DataPointBlock, PointsOutliveTheirMaker)
{
    std::unique_ptr<DataPoint> kept;
    {
        DataPointBlock block(10);
        kept.reset(block.make());
        std::unique_ptr<DataPoint> gone(block.make());
        // Deleted as a view, its place still goes back to the block, not to the heap.
        std::unique_ptr<View> asView(block.make());
        kept->setSample(QStringLiteral("kept"));
    }
    EXPECT_EQ(kept->sample(), QStringLiteral("kept"));
    kept.reset();
}

} // namespace
