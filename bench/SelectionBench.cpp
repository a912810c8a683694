// Selection and regrouping on a document of 10 series: select all and make a subset, a rubber
// band over half the canvas, and the Delete key with half the points selected.
#include "document/MyDocument.h"
#include "platform/Event.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kSeries = 10;

/// Preferences in a folder of their own, so that the benchmark reads and writes none of the
/// user's.
void privatePreferences()
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    UserDefaults::standardUserDefaults().setReadOnly(false);
}

/// A document with its windows and n points in 10 series spread over the whole triangle.
std::unique_ptr<MyDocument> documentWith(std::int64_t n)
{
    privatePreferences();
    auto document = std::make_unique<MyDocument>();
    document->makeWindowControllers();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> component(0.0f, 100.0f);
    std::int64_t made = 0;
    for (int s = 0; s < kSeries; ++s) {
        DataSet set;
        set.title = QStringLiteral("serie %1").arg(s);
        set.columnNames = Controller::defaultColumnTitles();
        const std::int64_t count = (n * (s + 1)) / kSeries - made;
        set.points.reserve(std::size_t(count));
        for (std::int64_t i = 0; i < count; ++i, ++made) {
            auto *p = new DataPoint();
            p->setSample(QStringLiteral("S%1").arg(made));
            // Each series arrives sorted, as the importer hands it over.
            p->setHeight(DecimalNumber::fromFloat(float(i) * 0.25f));
            p->setTop(DecimalNumber::fromFloat(component(random)));
            p->setLeft(DecimalNumber::fromFloat(component(random)));
            p->setRight(DecimalNumber::fromFloat(component(random)));
            set.points.push_back(p);
        }
        document->performAddFiles(std::move(set));
    }
    return document;
}

std::int64_t pointsIn(const MyDocument &document)
{
    std::int64_t n = 0;
    for (const Controller *serie : document.fileArray())
        n += std::int64_t(serie->dataArray().size());
    return n;
}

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

BENCHMARK(BM_SelectAllThenMakeSubset)
    ->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RubberBandOverHalfTheCanvas)
    ->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteKeyWithHalfSelected)
    ->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
