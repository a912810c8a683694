// SPDX-License-Identifier: GPL-3.0-or-later
// The template reader as the template helper runs it: bytes as a template PDF, its first page
// recorded by poppler (or rasterised), that reply read back as the programs read it, and the
// page then drawn as the screen draws it (a raster) and as vector output does (through a
// painter). Poppler runs in this process here, so that a crash in it is a finding.

#include "TemplateRecorder.h"
#include "plotview/PDFImageRep.h"
#include "plotview/TemplateHelper.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool rasterOnly : {false, true}) {
        const TemplateHelper::Result read =
            TemplateHelper::drawingOfReply(TemplateRecorder::record(bytes, rasterOnly));
        const std::unique_ptr<PDFImageRep> rep =
            PDFImageRep::imageRepWithDrawing(bytes, read.drawing);
        if (!rep)
            return 0;
        (void)rep->rasterOfSize(QSize(24, 24));
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        rep->drawInRect(painter, Rect{0, 0, 24, 24}, false);
    }
    return 0;
}
