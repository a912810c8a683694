// SPDX-License-Identifier: GPL-3.0-or-later
// What lies under the pointer on a million points: making the grid index once after a picture,
// and one look-up a mouse move (goal: well under 1 ms).
#include "platform/View.h"
#include "plotview/CursorReadout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

struct Million
{
    Million()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 1000000; ++i) {
            // Uniform over the triangle of a 560-unit canvas, 16-unit symbols.
            float a = unit(random), b = unit(random);
            if (a + b > 1.0f)
                a = 1.0f - a, b = 1.0f - b;
            const float x = 69.0f + 400.0f * (a + b / 2.0f), y = 160.0f + 345.0f * b;
            owned.push_back(std::make_unique<View>(Rect{x - 8.0f, y - 8.0f, 16.0f, 16.0f}));
            views.push_back(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<View>> owned;
    std::vector<View *> views;
};

const Million &million()
{
    static const Million m;
    return m;
}

void BM_HoverIndexBuild(benchmark::State &state)
{
    const Million &m = million();
    PointIndex index;
    for (auto _ : state) {
        index.build(m.views, Rect{0, 0, 560, 560});
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_HoverIndexBuild)->Unit(benchmark::kMillisecond);

/// The part a worker does: the grid made from frames already taken from the views.
void BM_HoverIndexFromFrames(benchmark::State &state)
{
    const Million &m = million();
    std::vector<PointIndex::Shown> shown;
    PointIndex::collect(m.views, 0, m.views.size(), shown);
    PointIndex index;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PointIndex::Shown> frames = shown;
        state.ResumeTiming();
        index.build(std::move(frames), Rect{0, 0, 560, 560});
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_HoverIndexFromFrames)->Unit(benchmark::kMillisecond);

/// The part the window's thread does: the frames of a million views taken, as in its turns.
void BM_HoverFramesTaken(benchmark::State &state)
{
    const Million &m = million();
    std::vector<PointIndex::Shown> shown;
    for (auto _ : state) {
        shown.clear();
        shown.reserve(m.views.size());
        for (std::size_t first = 0; first < m.views.size(); first += 65536)
            PointIndex::collect(m.views, first, std::min(m.views.size(), first + 65536), shown);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_HoverFramesTaken)->Unit(benchmark::kMillisecond);

void BM_HoverLookUp(benchmark::State &state)
{
    const Million &m = million();
    PointIndex index;
    index.build(m.views, Rect{0, 0, 560, 560});
    std::mt19937 random(9);
    std::uniform_real_distribution<float> place(0.0f, 560.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(index.viewAt(Point{place(random), place(random)}));
}
BENCHMARK(BM_HoverLookUp)->Unit(benchmark::kMicrosecond);

} // namespace
