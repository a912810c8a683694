// SPDX-License-Identifier: GPL-3.0-or-later
// Selection and regrouping on a document of 10 series: select all and make a subset, a rubber
// band over half the canvas, and the Delete key with half the points selected.
#include "BenchDocument.h"
#include "document/MyDocument.h"
#include "platform/Event.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace BenchDocument;

// Times three edits made through the document and its canvas, two of them driven by mouse or key
// events sent to the view. The subset and delete benchmarks change the document, so each iteration
// builds a fresh one with the clock stopped, times the edit alone, then counts the points left and
// reports an error if the number is wrong. The rubber band keeps one document for the whole run
// and reports how many points are selected at the end.
void BM_SelectAllThenMakeSubset(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MyDocument> document = documentWith(state.range(0));
        state.ResumeTiming();
        document->plotView()->selectAllPoints();
        document->makeSubset();
        state.PauseTiming();
        if (document->fileArray().size() != 1 || pointsIn(*document) != state.range(0))
            state.SkipWithError("the subset does not hold every point");
        // Released while the clock is stopped; left to the end of the scope, the teardown would
        // fall after ResumeTiming and be timed.
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RubberBandOverHalfTheCanvas(benchmark::State &state)
{
    std::unique_ptr<MyDocument> document = documentWith(state.range(0));
    PDFView &canvas = *document->plotView();
    const float w = canvas.bounds().width, h = canvas.bounds().height;
    for (auto _ : state) {
        canvas.sendEvent(Event::mouseDown(Point{1, 1}));
        // Ten even steps to the middle of the right-hand way and the full height: with w at 680, x
        // goes 34, 68, ... 340.
        for (int step = 1; step <= 10; ++step)
            canvas.sendEvent(Event::mouseDragged(Point{w / 2 * step / 10, h * step / 10}));
        canvas.sendEvent(Event::mouseUp(Point{w / 2, h}));
    }
    std::int64_t selected = 0;
    for (const Controller *serie : document->fileArray())
        for (const DataPoint *p : serie->dataArray())
            selected += p->checkSelected();
    state.counters["selected"] = double(selected);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DeleteKeyWithHalfSelected(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MyDocument> document = documentWith(state.range(0));
        for (Controller *serie : document->fileArray()) {
            auto &points = serie->dataArray();
            // Even indices: a series of 1,000 points has 500 selected. The check below needs
            // series of even length, since an odd one would lose one point more than half.
            for (std::size_t i = 0; i < points.size(); i += 2)
                points[i]->select();
        }
        state.ResumeTiming();
        document->plotView()->sendEvent(Event::keyDown(Event::deleteKeyCharacters()));
        state.PauseTiming();
        if (pointsIn(*document) != state.range(0) / 2)
            state.SkipWithError("the Delete key did not take half the points");
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The count is fixed because the library otherwise picks it from the timed part alone, and the
// untimed building of documents would stretch the run.
BENCHMARK(BM_SelectAllThenMakeSubset)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RubberBandOverHalfTheCanvas)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteKeyWithHalfSelected)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
