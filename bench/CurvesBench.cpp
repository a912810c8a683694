// SPDX-License-Identifier: GPL-3.0-or-later
// Density contours and confidence regions of a million-sample series, on one core: from the
// series' points (their components read and taken to log-ratios) to the curves, what the
// canvas pays on every pass to know that its curves are still those of the points, and how
// long the window's thread works at a time to hand changed points to the worker.
#include "analysis/LogisticNormal.h"
#include "plotview/CurveLayer.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <time.h>

namespace {

Controller &millionSamples()
{
    static Controller *serie = [] {
        auto *s = new Controller();
        for (const IlrPoint &z : LogisticNormal{0.3, -0.2, 0.5, 0.1, 0.3}.draw(1000000, 21)) {
            const Parts p = Ilr::inverse(z);
            auto *point = new DataPoint;
            point->setTop(DecimalNumber::fromFloat(float(100.0 * p.top)));
            point->setLeft(DecimalNumber::fromFloat(float(100.0 * p.left)));
            point->setRight(DecimalNumber::fromFloat(float(100.0 * p.right)));
            s->dataArray().push_back(point);
        }
        return s;
    }();
    return *serie;
}

void run(benchmark::State &state, const CurveRequest &request)
{
    const Controller &serie = millionSamples();
    for (auto _ : state) {
        const SeriesCurves curves = Curves::compute(CurveLayer::samplesOf(serie), request);
        benchmark::DoNotOptimize(curves.levels.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(serie.dataArray().size()));
}

// Goal: at most 0.5 s for the four usual contours of 10^6 samples (10^5 of them estimated).
void BM_ContoursOfAMillionSamples(benchmark::State &state)
{
    CurveRequest request;
    request.contours = CurveRequest::defaultContours();
    run(state, request);
}
BENCHMARK(BM_ContoursOfAMillionSamples)->Unit(benchmark::kMillisecond);

// Both regions of 10^6 samples from the series' points, the log-ratios included.
void BM_RegionsOfAMillionSamples(benchmark::State &state)
{
    CurveRequest request;
    request.regions = {{RegionKind::Mean, 95.0}, {RegionKind::Samples, 95.0}};
    run(state, request);
}
BENCHMARK(BM_RegionsOfAMillionSamples)->Unit(benchmark::kMillisecond);

// Goal: at most 50 ms for both regions of 10^6 samples, from their log-ratios, which the
// canvas keeps: what a change of level or kind costs.
void BM_RegionsOfAMillionLogRatios(benchmark::State &state)
{
    const IlrSamples samples = CurveLayer::samplesOf(millionSamples());
    CurveRequest request;
    request.regions = {{RegionKind::Mean, 95.0}, {RegionKind::Samples, 95.0}};
    for (auto _ : state) {
        const SeriesCurves curves = Curves::compute(samples, request);
        benchmark::DoNotOptimize(curves.levels.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(samples.points.size()));
}
BENCHMARK(BM_RegionsOfAMillionLogRatios)->Unit(benchmark::kMillisecond);

// The log-ratios of the million points: read, converted, two logarithms a sample.
void BM_LogRatiosOfAMillionSamples(benchmark::State &state)
{
    const Controller &serie = millionSamples();
    for (auto _ : state) {
        const IlrSamples samples = CurveLayer::samplesOf(serie);
        benchmark::DoNotOptimize(samples.points.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(serie.dataArray().size()));
}
BENCHMARK(BM_LogRatiosOfAMillionSamples)->Unit(benchmark::kMillisecond);

// The canvas's check on every pass that the curves it keeps are still those of the points.
void BM_KeptCurvesOfAMillionSamples(benchmark::State &state)
{
    Controller &serie = millionSamples();
    CurveRequest request;
    request.regions = {{RegionKind::Mean, 95.0}};
    serie.setCurveRequest(request);
    CurveLayer layer;
    layer.curvesFor(serie);
    for (auto _ : state)
        benchmark::DoNotOptimize(layer.curvesFor(serie).get());
    state.SetItemsProcessed(state.iterations() * std::int64_t(serie.dataArray().size()));
}
BENCHMARK(BM_KeptCurvesOfAMillionSamples)->Unit(benchmark::kMillisecond);

// The same points in another order, as a subset's lie all over memory.
Controller &millionScatteredSamples()
{
    static Controller *serie = [] {
        auto *s = new Controller();
        for (const DataPoint *p : millionSamples().dataArray()) {
            auto *point = new DataPoint;
            point->setTop(p->top());
            point->setLeft(p->left());
            point->setRight(p->right());
            s->dataArray().push_back(point);
        }
        std::shuffle(s->dataArray().begin(), s->dataArray().end(), std::mt19937_64(23));
        return s;
    }();
    return *serie;
}

// What the window's thread pays when a million samples' curves must be made again on the
// worker: the check, and the copy of the components handed to it, all at once (as a layer
// does that knows no series list; the canvas copies a part at a turn, below).
void handOver(benchmark::State &state, Controller &serie)
{
    CurveRequest request;
    request.contours = CurveRequest::defaultContours();
    serie.setCurveRequest(request);
    CurveLayer layer;
    layer.setComputesInBackground([] {});
    for (auto _ : state) {
        serie.noteCompositionEdit();
        benchmark::DoNotOptimize(layer.curvesFor(serie).get());
        // The worker's estimate runs after the hand-over, on the other cores: it is not the
        // window's wait, and left running it would take the cores the next hand-over reads on.
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
    QThreadPool::globalInstance()->clear();
    QThreadPool::globalInstance()->waitForDone();
    state.SetItemsProcessed(state.iterations() * std::int64_t(serie.dataArray().size()));
}

void BM_HandingAMillionSamplesToTheWorker(benchmark::State &state)
{
    handOver(state, millionSamples());
}
BENCHMARK(BM_HandingAMillionSamplesToTheWorker)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HandingAMillionScatteredSamplesToTheWorker(benchmark::State &state)
{
    handOver(state, millionScatteredSamples());
}
BENCHMARK(BM_HandingAMillionScatteredSamplesToTheWorker)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

double threadMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// As the canvas does it: the components copied a part at each turn of the event loop, from
// the change of the points to the curves shown. The time is the longest turn, by the clock
// (which on one core also holds the worker's share of it); longest_cpu_ms is the window
// thread's own processor time at its longest turn (without the other cores' parts of a pass).
// Goal: at most 50 ms.
void longestTurn(benchmark::State &state, Controller &serie)
{
    CurveRequest request;
    request.contours = CurveRequest::defaultContours();
    serie.setCurveRequest(request);
    const std::vector<Controller *> series{&serie};
    CurveLayer layer;
    bool ready = false;
    layer.setComputesInBackground([&ready] { ready = true; });
    layer.setSeriesSource([&series] { return &series; });
    double longestCpu = 0.0, total = 0.0;
    for (auto _ : state) {
        serie.noteCompositionEdit();
        ready = false;
        double longest = 0.0;
        const auto turn = [&](const auto &work) {
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = threadMilliseconds();
            work();
            const double cpu = threadMilliseconds() - startCpu;
            longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
            longestCpu = std::max(longestCpu, cpu);
            total += cpu;
        };
        turn([&] { benchmark::DoNotOptimize(layer.curvesFor(serie).get()); });
        // Waiting for the worker is no work of the window's: it sleeps between the turns.
        while (!ready) {
            turn([] { QCoreApplication::processEvents(); });
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        state.SetIterationTime(longest / 1e3);
    }
    state.counters["longest_cpu_ms"] = longestCpu;
    state.counters["window_cpu_ms"] = total / double(state.iterations());
}

void BM_LongestTurnForAMillionSamples(benchmark::State &state)
{
    longestTurn(state, millionSamples());
}
BENCHMARK(BM_LongestTurnForAMillionSamples)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

void BM_LongestTurnForAMillionScatteredSamples(benchmark::State &state)
{
    longestTurn(state, millionScatteredSamples());
}
BENCHMARK(BM_LongestTurnForAMillionScatteredSamples)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

} // namespace
