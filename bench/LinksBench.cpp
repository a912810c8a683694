// SPDX-License-Identifier: GPL-3.0-or-later
// Links on 1,000,000 points: one series, linked or not, drawn into a 680 x 680 image as the
// screen draws it (a first pass, then later passes with nothing changed) and as a file is drawn
// (once, nothing kept). Linked should stay within twice the time of unlinked.
#include "platform/Controls.h"
#include "plotview/PDFView.h"
#include "plotview/PlotDocument.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QIODevice>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

struct LinkedPlot : PlotDocument
{
    LinkedPlot(std::int64_t n, bool linked) : canvas(Rect{0, 0, 680, 680})
    {
        canvas.setDocumentController(this);
        canvas.awakeFromNib();
        Controller::Snapshot style;
        style.color = Color::deviceCMYK(0, 1, 0.96f, 0.02f);
        style.isDrawned = 1;
        style.isLinked = linked;
        serie.setSnapshot(style);
        serie.setTitle("bench");
        std::mt19937 random(42);
        std::uniform_real_distribution<float> component(1.0f, 100.0f);
        Slider size;
        size.setMaxValue(300);
        size.setDoubleValue(55);
        std::vector<DataPoint *> points;
        for (std::int64_t i = 0; i < n; ++i) {
            auto *point = new DataPoint;
            point->setTop(DecimalNumber::fromFloat(component(random)));
            point->setLeft(DecimalNumber::fromFloat(component(random)));
            point->setRight(DecimalNumber::fromFloat(component(random)));
            point->setColor(style.color);
            point->setFactor(size);
            point->setViewRatio(2.0f);
            point->placeForPlotting();
            points.push_back(point);
        }
        serie.dataArray() = points;
        canvas.addSubviews(points);
        series.push_back(&serie);
    }
    ~LinkedPlot() override { serie.removeAllPoints(); }
    const std::vector<Controller *> &fileArray() const override { return series; }

    void draw(QImage &image)
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        canvas.renderInto(painter, canvas.bounds(), QRectF(0, 0, 680, 680), true);
        benchmark::DoNotOptimize(image.constBits());
    }

    PDFView canvas;
    Controller serie;
    std::vector<Controller *> series;
};

void BM_LinksScreenLaterPass(benchmark::State &state)
{
    LinkedPlot plot(state.range(0), state.range(1) != 0);
    QImage image(680, 680, QImage::Format_ARGB32_Premultiplied);
    plot.draw(image); // the first pass
    for (auto _ : state)
        plot.draw(image);
    state.SetLabel(state.range(1) ? "linked" : "unlinked");
}
BENCHMARK(BM_LinksScreenLaterPass)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LinksScreenFirstPass(benchmark::State &state)
{
    LinkedPlot plot(state.range(0), state.range(1) != 0);
    QImage image(680, 680, QImage::Format_ARGB32_Premultiplied);
    DataPoint *first = plot.serie.dataArray().front();
    bool flip = false;
    for (auto _ : state) {
        // One point moves, so that points and links are drawn again.
        first->setTop(DecimalNumber::fromFloat(flip ? 10.0f : 20.0f));
        first->calculateRect();
        flip = !flip;
        plot.draw(image);
    }
    state.SetLabel(state.range(1) ? "linked" : "unlinked");
}
BENCHMARK(BM_LinksScreenFirstPass)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LinksFilePass(benchmark::State &state)
{
    LinkedPlot plot(state.range(0), state.range(1) != 0);
    plot.canvas.setKeepsDrawnPoints(false);
    for (auto _ : state) {
        const QImage image = plot.canvas.plotImage(QSize(680, 680));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetLabel(state.range(1) ? "linked" : "unlinked");
}
BENCHMARK(BM_LinksFilePass)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// An output that takes every byte and keeps none: the PDF's pass without its file.
class DiscardingDevice : public QIODevice
{
public:
    DiscardingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        taken += length;
        return length;
    }

public:
    qint64 taken = 0;
};

// The plot PDF of the same points, linked or not (the goal: linked within twice unlinked); the
// third argument 1 writes the same pass through Qt's PDF writer alone, as the plot PDF was made
// before its links and symbols were written by our own code.
void BM_LinksPDFPass(benchmark::State &state)
{
    LinkedPlot plot(state.range(0), state.range(1) != 0);
    const bool throughQt = state.range(2) != 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        DiscardingDevice output;
        benchmark::DoNotOptimize(throughQt
                                     ? plot.canvas.writePDFInsideRect(plot.canvas.bounds(), output)
                                     : plot.canvas.writePlotPDF(output));
        bytes = output.taken;
    }
    state.counters["bytes"] = double(bytes);
    state.SetLabel(std::string(state.range(1) ? "linked" : "unlinked") +
                   (throughQt ? ", through Qt" : ""));
}
BENCHMARK(BM_LinksPDFPass)
    ->Args({1000000, 0, 0})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
