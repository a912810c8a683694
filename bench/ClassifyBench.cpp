// SPDX-License-Identifier: GPL-3.0-or-later
// Classifying a million samples into the fields of a diagram: the point location alone, on
// compositions spread over the whole triangle and on whole-percent analyses, many of them
// exactly on a limit.
#include "plotview/Diagram.h"
#include "plotview/FieldLocator.h"
#include "points/DataPoint.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Zero picks the USDA diagram, any other number the QAP one. Both files are read on the first
// call, whichever is asked for, and the references stay good for the rest of the run.
const Diagram &diagram(int which)
{
    static const Diagram usda =
        *Diagram::fromFile(QStringLiteral(CORVANE_DIAGRAMS "/usda_soil_texture.json"));
    static const Diagram qap =
        *Diagram::fromFile(QStringLiteral(CORVANE_DIAGRAMS "/qap_plutonic.json"));
    return which == 0 ? usda : qap;
}

// Three parallel columns: index i in each belongs to the same composition, so they must keep equal
// lengths.
struct Samples
{
    std::vector<double> top, left, right;
};

/// n compositions, uniform over the triangle, or in whole percent (as soil analyses are).
Samples samples(std::size_t n, bool wholePercent)
{
    // The fixed seed makes repeated runs classify the same compositions.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Samples s;
    s.top.resize(n), s.left.resize(n), s.right.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double a = unit(random), b = unit(random);
        // Folds the unit square onto its lower triangle, which keeps the spread uniform without
        // rejecting a draw: 0.7 and 0.6 add up to 1.3 and become 0.3 and 0.4.
        if (a + b > 1.0)
            a = 1.0 - a, b = 1.0 - b;
        double t = 100.0 * a, l = 100.0 * b;
        // Rounding comes before the right part is derived, so that part is whole too.
        if (wholePercent)
            t = std::round(t), l = std::round(l);
        // The remainder can fall below zero: 33.5 and 66.5 round to 34 and 67, leaving -1, which
        // is raised to 0.
        s.top[i] = t, s.left[i] = l, s.right[i] = std::max(0.0, 100.0 - t - l);
    }
    return s;
}

// Arguments: the diagram, whole percent or not, and the number of samples. Locator, samples and
// output are made before the loop, so the timing covers classify alone.
void BM_Classify(benchmark::State &state)
{
    const FieldLocator locator(diagram(int(state.range(0))));
    const std::size_t n = std::size_t(state.range(2));
    const Samples s = samples(n, state.range(1) != 0);
    std::vector<int> fields(n);
    for (auto _ : state) {
        locator.classify(s.top.data(), s.left.data(), s.right.data(), n, fields.data());
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    state.SetLabel(std::string(state.range(0) == 0 ? "USDA" : "QAP") +
                   (state.range(1) ? ", whole percent" : ", uniform"));
}
BENCHMARK(BM_Classify)->ArgsProduct({{0, 1}, {0, 1}, {1'000'000}})->Unit(benchmark::kMillisecond);

// The same from imported points, reading their decimal values, as corvane-cli classify does.
void BM_ClassifyPoints(benchmark::State &state)
{
    const FieldLocator locator(diagram(int(state.range(0))));
    const std::size_t n = std::size_t(state.range(1));
    const Samples s = samples(n, true);
    std::vector<DataPoint> points(n);
    for (std::size_t i = 0; i < n; ++i) {
        points[i].setTop(DecimalNumber::fromFloat(float(s.top[i])));
        points[i].setLeft(DecimalNumber::fromFloat(float(s.left[i])));
        points[i].setRight(DecimalNumber::fromFloat(float(s.right[i])));
    }
    std::vector<int> fields(n);
    for (auto _ : state) {
        // Unlike BM_Classify, this converts three decimals a point inside the timing and looks up
        // one point at a time.
        for (std::size_t i = 0; i < n; ++i)
            fields[i] =
                locator.fieldAt(points[i].top().doubleValue(), points[i].left().doubleValue(),
                                points[i].right().doubleValue());
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    state.SetLabel(state.range(0) == 0 ? "USDA" : "QAP");
}
BENCHMARK(BM_ClassifyPoints)->ArgsProduct({{0, 1}, {1'000'000}})->Unit(benchmark::kMillisecond);

// Each pass makes a temporary locator and destroys it, so both are timed.
void BM_BuildLocator(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FieldLocator(diagram(int(state.range(0)))));
    state.SetLabel(state.range(0) == 0 ? "USDA" : "QAP");
}
BENCHMARK(BM_BuildLocator)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
