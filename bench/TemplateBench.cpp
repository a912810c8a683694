// SPDX-License-Identifier: GPL-3.0-or-later
// A template read by the template helper (a round trip to its process, the page recorded there)
// and its page drawn from that recording: as the screen's raster at 680 x 680, and into a PDF.
#include "plotview/PDFImageRep.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QByteArray blank()
{
    QFile file(QStringLiteral(CORVANE_BUILD_SHARE "/Earth Sciences/Blank/Blank.pdf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_TemplateRead(benchmark::State &state)
{
    const QByteArray pdf = blank();
    std::int64_t n = 0;
    for (auto _ : state) {
        // A comment of its own each time: the helper's answers are remembered by the bytes.
        const QByteArray bytes = pdf + "%" + QByteArray::number(++n) + "\n";
        benchmark::DoNotOptimize(PDFImageRep::imageRepWithData(bytes));
    }
}
BENCHMARK(BM_TemplateRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TemplateScreenRaster(benchmark::State &state)
{
    const std::unique_ptr<PDFImageRep> rep = PDFImageRep::imageRepWithData(blank());
    bool odd = false;
    for (auto _ : state) {
        // Another size each time: the raster is kept for the last size.
        odd = !odd;
        benchmark::DoNotOptimize(rep->rasterOfSize(QSize(680, odd ? 681 : 680)));
    }
}
BENCHMARK(BM_TemplateScreenRaster)->Unit(benchmark::kMillisecond);

void BM_TemplatePDF(benchmark::State &state)
{
    const std::unique_ptr<PDFImageRep> rep = PDFImageRep::imageRepWithData(blank());
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter(&writer);
        rep->drawInRect(painter, Rect{0, 0, 340, 340}, false);
        painter.end();
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_TemplatePDF)->Unit(benchmark::kMillisecond);

} // namespace
