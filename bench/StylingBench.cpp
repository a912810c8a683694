// SPDX-License-Identifier: GPL-3.0-or-later
// Styling and placing a series: updateGraphicState hands every point its attributes and
// gradient, then calculateRect places it.
#include "platform/Controls.h"
#include "platform/View.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "series/SeriesFixture.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>

namespace {

// Builds points from a fixed seed, so that repeated runs work on the same data, and measures what
// giving them their look and their frames costs. makePoints supplies the points and GradientSerie
// joins them to controls with the gradient switched on. Two timed loops use that series, one with
// placing and one without, so the gap between them is the cost of placing. A third benchmark
// reports heap bytes rather than time, and main starts Qt before the library runs anything.
std::vector<DataPoint *> makePoints(std::int64_t n)
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> component(0.0f, 100.0f);
    std::vector<DataPoint *> points;
    points.reserve(std::size_t(n));
    for (std::int64_t i = 0; i < n; ++i) {
        auto *p = new DataPoint();
        p->setSample(QStringLiteral("S%1").arg(i));
        // Heights rise by 0.5 a point (the fourth gets 1.5), so no two points share one.
        p->setHeight(DecimalNumber::fromFloat(float(i) * 0.5f));
        p->setTop(DecimalNumber::fromFloat(component(random)));
        p->setLeft(DecimalNumber::fromFloat(component(random)));
        p->setRight(DecimalNumber::fromFloat(component(random)));
        points.push_back(p);
    }
    return points;
}

/// A series of n points on a canvas 680 wide, coloured by a gradient by height.
struct GradientSerie
{
    explicit GradientSerie(std::int64_t n)
    {
        controls.canvas.setFrameSize(Size{680, 680});
        controls.gradient.setState(Button::OnState);
        controls.gradientType.setState(Button::OnState);
        serie.setInterface(controls.dictionary());
        serie.updateData(makePoints(n));
    }
    // Declared before the series, so destroyed after it: the controls handed over through the
    // dictionary outlive their user.
    SeriesControls controls;
    Controller serie;
};

void BM_StyleAndPlace(benchmark::State &state)
{
    GradientSerie styled(state.range(0));
    Controller &serie = styled.serie;
    for (auto _ : state) {
        serie.updateGraphicState();
        for (DataPoint *point : serie.dataArray())
            point->calculateRect();
        benchmark::DoNotOptimize(serie.dataArray().back()->frame());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StyleAndPlace)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_StyleOnly(benchmark::State &state)
{
    GradientSerie styled(state.range(0));
    for (auto _ : state)
        styled.serie.updateGraphicState();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StyleOnly)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

// Heap bytes a styled, placed point costs, besides its sample text (counted and subtracted).
void BM_MemoryPerPoint(benchmark::State &state)
{
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        // Read before the controls and the series exist, so their own heap is in the figure too,
        // spread over n points.
        const std::size_t before = mallinfo2().uordblks;
        {
            SeriesControls controls;
            Controller serie;
            serie.setInterface(controls.dictionary());
            serie.updateData(makePoints(n));
            serie.updateGraphicState();
            const std::size_t after = mallinfo2().uordblks;
            std::size_t sampleBytes = 0;
            // An estimate of each text's block: 32 bytes plus two per UTF-16 unit, so "S0" counts
            // 36 and "S999999" 46.
            for (const DataPoint *p : serie.dataArray())
                sampleBytes += p->sample().isEmpty() ? 0 : 32 + p->sample().size() * 2;
            state.counters["bytes_per_point"] = double(after - before - sampleBytes) / double(n);
            serie.removeAllPoints();
        }
    }
}
// One iteration is enough, as the result is a byte count and a further pass would only overwrite
// the counter.
BENCHMARK(BM_MemoryPerPoint)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The platform is set before QGuiApplication, which reads it when constructed; the 0 keeps a value
// already in the environment. Qt takes its own options out of argv first, and the library then
// parses what remains.
int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
