// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas's drawing pass: into a 680 x 680 image (the screen, symbol sprites) and into a PDF
// (vectors), with one series of n points.
#include "platform/Controls.h"
#include "plotview/PDFView.h"
#include "plotview/PlotDocument.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

struct Plot : PlotDocument
{
    // With a gradient, each point's colour is its own, from red to blue in the order drawn.
    explicit Plot(std::int64_t n, bool gradient = false, int shape = 0)
        : canvas(Rect{0, 0, 680, 680})
    {
        canvas.setDocumentController(this);
        canvas.awakeFromNib();
        Controller::Snapshot style;
        style.color = Color::deviceCMYK(0, 1, 0.96f, 0.02f);
        style.isDrawned = 1;
        style.selectedShape = shape;
        serie.setSnapshot(style);
        serie.setTitle("bench");
        std::mt19937 random(42);
        std::uniform_real_distribution<float> component(0.0f, 100.0f);
        Slider size;
        size.setMaxValue(300);
        size.setDoubleValue(55);
        for (std::int64_t i = 0; i < n; ++i) {
            auto *point = new DataPoint;
            point->setTop(DecimalNumber::fromFloat(component(random)));
            point->setLeft(DecimalNumber::fromFloat(component(random)));
            point->setRight(DecimalNumber::fromFloat(component(random)));
            const float along = float(i) / float(n);
            point->setColor(gradient ? Color::deviceRGB(1.0f - along, 0.0f, along) : style.color);
            point->setFactor(size);
            point->setShapeForPlot(shape);
            point->setViewRatio(2.0f);
            serie.dataArray().push_back(point);
            point->plotDataInView(canvas);
        }
        series.push_back(&serie);
    }
    ~Plot() override { serie.removeAllPoints(); }
    const std::vector<Controller *> &fileArray() const override { return series; }

    PDFView canvas;
    Controller serie;
    std::vector<Controller *> series;
};

/// One screen pass of the plot into image, as the plot window paints it.
void drawOnScreen(Plot &plot, QImage &image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    plot.canvas.renderInto(painter, plot.canvas.bounds(), QRectF(0, 0, 680, 680), true);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_DrawPassScreen(benchmark::State &state)
{
    Plot plot(state.range(0));
    QImage image(680, 680, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        drawOnScreen(plot, image);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawPassScreen)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

// The first pass after a change: one point's colour changes before every pass, so that the
// points are drawn again rather than taken from the last pass.
void drawAfterEachChange(benchmark::State &state, bool gradient)
{
    Plot plot(state.range(0), gradient);
    QImage image(680, 680, QImage::Format_ARGB32_Premultiplied);
    DataPoint *first = plot.serie.dataArray().front();
    bool flip = false;
    for (auto _ : state) {
        first->setColor(flip ? Color::deviceRGB(1, 0, 0) : Color::deviceRGB(0, 1, 0));
        flip = !flip;
        drawOnScreen(plot, image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DrawPassScreenAfterChange(benchmark::State &state)
{
    drawAfterEachChange(state, false);
}
BENCHMARK(BM_DrawPassScreenAfterChange)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

// The same with a colour of its own at every point, as a gradient gives: the parts drawn on
// other cores look up nearly every point's sprite.
void BM_DrawPassScreenAfterChangeGradient(benchmark::State &state)
{
    drawAfterEachChange(state, true);
}
BENCHMARK(BM_DrawPassScreenAfterChangeGradient)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DrawPassPDF(benchmark::State &state)
{
    Plot plot(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = std::size_t(plot.canvas.plotPDF().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_DrawPassPDF)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);

// Each symbol shape of the menu (0 square, 1 circle, ...) into a PDF: a square is one rectangle,
// every other shape a form drawn once and placed at each point, and the second series of a
// document takes the circle. Each should cost about what a square costs.
void BM_DrawPassPDFByShape(benchmark::State &state)
{
    Plot plot(state.range(1), false, int(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = std::size_t(plot.canvas.plotPDF().size());
    state.SetItemsProcessed(state.iterations() * state.range(1));
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_DrawPassPDFByShape)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {100'000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
