// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemplateRecorder.h"

#include "TemplateLimits.h"
#include "plotview/TemplateWire_p.h"

#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using TemplateWire::Outcome;

namespace {

// Turns the bytes of a PDF into one reply payload. Checks on the limits, the document and the page
// size come first, then the page is drawn as a QPicture recording, or as a raster when a recording
// is unwanted, risky or too large. Each return of record goes through reply, so a failure is also
// a payload, holding an outcome with an empty size, picture and raster.
QByteArray reply(Outcome outcome, QSizeF size = QSizeF(), const QByteArray &picture = {},
                 const QImage &raster = QImage())
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The stream version is pinned so that the layout does not follow the Qt in use; the reader
    // must set the same one.
    out.setVersion(QDataStream::Qt_6_4);
    out << qint32(outcome) << size.width() << size.height() << picture;
    // The fixed format gives four bytes a pixel. A null raster stays null here, so 0 and 0 are
    // written and no rows follow.
    const QImage image = raster.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out << qint32(image.width()) << qint32(image.height());
    for (int y = 0; y < image.height(); ++y)
        out.writeRawData(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
    return payload;
}

// Poppler's painter output crashes on a font of a type it cannot tell, on one neither embedded
// nor found on the system (a font without a name) and on Type 3 glyphs (poppler 22).
bool paintsFonts(Poppler::Document &document)
{
    // One call of next() yields the fonts of the first page, the page that record draws.
    const std::unique_ptr<Poppler::FontIterator> fonts = document.newFontIterator(0);
    if (!fonts || !fonts->hasNext())
        return true;
    for (const Poppler::FontInfo &font : fonts->next())
        if (font.type() == Poppler::FontInfo::unknown || font.type() == Poppler::FontInfo::Type3 ||
            (!font.isEmbedded() && font.file().isEmpty()))
            return false;
    return true;
}

} // namespace

QByteArray TemplateRecorder::record(const QByteArray &pdf, bool rasterOnly)
{
    // Poppler reports every flaw of a damaged file on standard error; what matters comes back
    // in the reply.
    static const bool silenced = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    (void)silenced;
    if (const std::optional<Outcome> beyond = TemplateLimits::check(pdf))
        return reply(*beyond);
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document)
        return reply(Outcome::Damaged);
    // A locked document still loads as a non-null pointer, so it needs a test of its own.
    if (document->isLocked())
        return reply(Outcome::Encrypted);
    if (document->numPages() < 1)
        return reply(Outcome::NoPages);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return reply(Outcome::Damaged);
    const QSizeF size = page->pageSizeF();
    // The negated comparison also catches NaN, which "<= 0.0" would let through.
    if (!(size.width() > 0.0) || !(size.height() > 0.0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height()))
        return reply(Outcome::Damaged);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setRenderHint(Poppler::Document::IgnorePaperColor);

    if (!rasterOnly && paintsFonts(*document)) {
        document->setRenderBackend(Poppler::Document::QPainterBackend);
        QPicture picture;
        QPainter painter(&picture);
        // One unit of the recording is one point of the page, y down from its top-left corner.
        page->renderToPainter(&painter, 72.0, 72.0, -1, -1, -1, -1, Poppler::Page::Rotate0);
        // The recording is complete only once the painter has ended, so this must precede size()
        // and data().
        painter.end();
        if (picture.size() <= TemplateWire::kMostPicture)
            return reply(Outcome::Vectors, size,
                         QByteArray(picture.data(), qsizetype(picture.size())));
    }

    document->setRenderBackend(Poppler::Document::SplashBackend);
    // The longer side gets kRasterSide pixels: a page of 200 by 100 points becomes twice as wide
    // as high. The clamp catches a product that rounding pushed just above the limit.
    const double scale = TemplateWire::kRasterSide / std::max(size.width(), size.height());
    const int width =
        std::clamp(int(std::ceil(size.width() * scale)), 1, TemplateWire::kRasterSide);
    const int height =
        std::clamp(int(std::ceil(size.height() * scale)), 1, TemplateWire::kRasterSide);
    // The resolution follows from the rounded pixel counts, so the page fills the image: 250
    // pixels for 100 points make 180 dpi.
    const QImage image = page->renderToImage(72.0 * width / size.width(),
                                             72.0 * height / size.height(), 0, 0, width, height);
    if (image.isNull())
        return reply(Outcome::Damaged);
    return reply(Outcome::Raster, size, {}, image);
}
