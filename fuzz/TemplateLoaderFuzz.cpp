// The template loader: bytes as a template PDF, then its first page drawn as the screen draws
// it (a raster) and as vector output does (through a painter).

#include "plotview/PDFImageRep.h"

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
    const std::unique_ptr<PDFImageRep> rep = PDFImageRep::imageRepWithData(bytes);
    if (!rep)
        return 0;
    (void)rep->rasterOfSize(QSize(24, 24));
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    rep->drawInRect(painter, Rect{0, 0, 24, 24}, false);
    return 0;
}
