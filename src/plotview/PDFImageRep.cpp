#include "PDFImageRep.h"

#include "platform/InputFile.h"

#include <QBuffer>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgGenerator>
#include <QSvgRenderer>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace {

// Poppler reports every flaw of a damaged file on standard error; what matters to the user
// comes back from the load itself.
void silencePoppler()
{
    static const bool silenced = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    (void)silenced;
}

} // namespace

std::unique_ptr<PDFImageRep> PDFImageRep::imageRepWithData(const QByteArray &data, Problem *problem)
{
    silencePoppler();
    const auto fail = [problem](Problem why) {
        if (problem)
            *problem = why;
        return nullptr;
    };
    if (problem)
        *problem = Problem::None;
    if (data.isEmpty())
        return fail(Problem::Empty);
    // A template must be a PDF: its header within the first 1,024 bytes, where PDF readers look
    // for it (some producers put a line or a binary preamble first).
    if (!data.left(1024).contains("%PDF-"))
        return fail(Problem::NotPDF);
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document)
        return fail(Problem::Damaged);
    if (document->isLocked())
        return fail(Problem::Encrypted);
    if (document->numPages() < 1)
        return fail(Problem::NoPages);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return fail(Problem::Damaged);
    const QSizeF size = page->pageSizeF();
    if (!(size.width() > 0.0) || !(size.height() > 0.0))
        return fail(Problem::Damaged);
    return std::unique_ptr<PDFImageRep>(new PDFImageRep(
        data, std::move(document), Size{float(size.width()), float(size.height())}));
}

QString PDFImageRep::reasonFor(Problem problem)
{
    switch (problem) {
    case Problem::None:
        break;
    case Problem::Empty:
        return QStringLiteral("the file is empty");
    case Problem::NotPDF:
        return QStringLiteral("it is not a PDF");
    case Problem::Damaged:
        return QStringLiteral("the PDF is damaged");
    case Problem::Encrypted:
        return QStringLiteral("the PDF is encrypted (save it again without a password)");
    case Problem::NoPages:
        return QStringLiteral("the PDF has no pages");
    }
    return QString();
}

std::unique_ptr<PDFImageRep> PDFImageRep::imageRepWithContentsOfFile(const QString &path,
                                                                     QString *error)
{
    const std::optional<QByteArray> data =
        InputFile::read(path, InputFile::kTemplateLimit, QStringLiteral("template"), error);
    if (!data)
        return nullptr;
    Problem problem = Problem::None;
    std::unique_ptr<PDFImageRep> rep = imageRepWithData(*data, &problem);
    if (!rep && error)
        *error =
            QStringLiteral("cannot use \"%1\" as a template: %2").arg(path, reasonFor(problem));
    return rep;
}

PDFImageRep::PDFImageRep(QByteArray data, std::unique_ptr<Poppler::Document> document,
                         Size pageSize)
    : m_data(std::move(data)), m_document(std::move(document)), m_pageSize(pageSize)
{
    m_document->setRenderHint(Poppler::Document::Antialiasing);
    m_document->setRenderHint(Poppler::Document::TextAntialiasing);
    m_document->setRenderHint(Poppler::Document::IgnorePaperColor);
    // A font of a type poppler cannot tell, or one neither embedded nor found on the system (a
    // font without a name), crashes its painter output (poppler 22): such a page goes to vector
    // outputs as a fine raster instead.
    for (const Poppler::FontInfo &font : m_document->fonts())
        if (font.type() == Poppler::FontInfo::unknown ||
            (!font.isEmbedded() && font.file().isEmpty()))
            m_drawsAsVectors = false;
}

PDFImageRep::~PDFImageRep() = default;

std::unique_ptr<PDFImageRep> PDFImageRep::copy() const
{
    return imageRepWithData(m_data);
}

QImage PDFImageRep::rasterOfSize(QSize pixelSize) const
{
    if (pixelSize.isEmpty())
        return QImage();
    std::lock_guard lock(m_mutex);
    if (m_raster.size() == pixelSize)
        return m_raster;
    m_document->setRenderBackend(Poppler::Document::SplashBackend);
    const std::unique_ptr<Poppler::Page> page = m_document->page(0);
    if (!page)
        return QImage();
    const double xres = 72.0 * pixelSize.width() / m_pageSize.width;
    const double yres = 72.0 * pixelSize.height() / m_pageSize.height;
    QImage image = page->renderToImage(xres, yres, 0, 0, pixelSize.width(), pixelSize.height());
    if (image.isNull())
        return image;
    m_raster = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return m_raster;
}

void PDFImageRep::drawInRect(QPainter &painter, const Rect &rect, bool toScreen) const
{
    if (rect.isEmpty())
        return;
    const bool raster =
        toScreen && painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    painter.save();
    if (!raster && !m_drawsAsVectors) {
        constexpr double kPixelsPerUnit = 4.0;
        constexpr int kMostPixels = 4096;
        const QRectF device = painter.worldTransform().mapRect(rect.toQRectF());
        const QSize pixels(
            std::clamp(int(std::ceil(device.width() * kPixelsPerUnit)), 1, kMostPixels),
            std::clamp(int(std::ceil(device.height() * kPixelsPerUnit)), 1, kMostPixels));
        const QImage image = rasterOfSize(pixels);
        painter.setWorldTransform(QTransform());
        painter.drawImage(device, image);
    } else if (raster) {
        const QRectF device = painter.worldTransform().mapRect(rect.toQRectF());
        const QRect pixels(
            QPoint(int(std::lround(device.left())), int(std::lround(device.top()))),
            QPoint(int(std::lround(device.right())) - 1, int(std::lround(device.bottom())) - 1));
        const QImage image = rasterOfSize(pixels.size());
        painter.setWorldTransform(QTransform());
        painter.drawImage(pixels.topLeft(), image);
    } else {
        const QTransform placement = painter.worldTransform();
        // The page's own coordinates run from its top-left corner downwards.
        painter.translate(rect.x, rect.y + rect.height);
        painter.scale(rect.width / m_pageSize.width, -rect.height / m_pageSize.height);
        std::lock_guard lock(m_mutex);
        m_document->setRenderBackend(Poppler::Document::QPainterBackend);
        if (const std::unique_ptr<Poppler::Page> page = m_document->page(0)) {
            const QPaintDevice *device = painter.device();
            if (device && device->devType() == QInternal::Printer) {
                // On a printer, poppler's painter output places the page by the printer's
                // resolution instead of the transform above. The page is drawn as SVG at one
                // unit a point first, where it does follow it, and that drawing replayed here,
                // still as vectors.
                QByteArray svg;
                QBuffer buffer(&svg);
                buffer.open(QIODevice::WriteOnly);
                const QSize size(int(std::ceil(m_pageSize.width)),
                                 int(std::ceil(m_pageSize.height)));
                QSvgGenerator generator;
                generator.setOutputDevice(&buffer);
                generator.setResolution(72);
                generator.setSize(size);
                generator.setViewBox(QRect(QPoint(0, 0), size));
                QPainter recorder(&generator);
                page->renderToPainter(&recorder, 72.0, 72.0, -1, -1, -1, -1,
                                      Poppler::Page::Rotate0);
                recorder.end();
                QSvgRenderer(svg).render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
            } else {
                // Poppler's painter output sets its own transforms in place of the painter's,
                // as if the page filled the device from its top-left corner: at any other size
                // or place the page lands wrong. The view transform, which those leave alone,
                // takes the page onto its rectangle instead.
                const QRectF target = placement.mapRect(rect.toQRectF());
                painter.setWorldTransform(QTransform());
                painter.setWindow(QRect(0, 0, int(std::lround(m_pageSize.width)),
                                        int(std::lround(m_pageSize.height))));
                painter.setViewport(target.toRect());
                // Poppler scales the page by the resolution given over the device's own.
                const double xres = device ? device->logicalDpiX() : 72.0;
                const double yres = device ? device->logicalDpiY() : 72.0;
                page->renderToPainter(&painter, xres, yres, -1, -1, -1, -1,
                                      Poppler::Page::Rotate0);
            }
        }
    }
    painter.restore();
}
