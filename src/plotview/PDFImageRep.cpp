// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFImageRep.h"

#include "TemplateHelper.h"
#include "platform/InputFile.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Turns the bytes of a PDF into a template and paints its page stretched over a rectangle. A path
// is first read into bytes; the bytes must pass the header check and yield a drawing from
// TemplateHelper; imageRepWithDrawing then builds the object, for copies as well. Painting takes
// one of three ways: a cached raster of the exact device pixels, the page's picture, or a replay
// of its vector drawing. That raster changes after construction, so a mutex guards it, while the
// drawing is shared unchanged between copies.
std::unique_ptr<PDFImageRep> PDFImageRep::imageRepWithData(const QByteArray &data, Problem *problem)
{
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
    TemplateHelper::Result read = TemplateHelper::read(data);
    if (!read.drawing)
        return fail(read.problem);
    return imageRepWithDrawing(data, std::move(read.drawing));
}

std::unique_ptr<PDFImageRep>
PDFImageRep::imageRepWithDrawing(QByteArray data, std::shared_ptr<const TemplateDrawing> drawing)
{
    if (!drawing)
        return nullptr;
    return std::unique_ptr<PDFImageRep>(new PDFImageRep(std::move(data), std::move(drawing)));
}

QString PDFImageRep::reasonFor(Problem problem)
{
    // Without a default the compiler can warn when a new Problem has no words here. The phrases
    // end a sentence begun by the caller, hence the lower case and no full stop; None gives a null
    // string.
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
    case Problem::TooManyPixels:
        return QStringLiteral("it holds an image of more than 100,000,000 pixels");
    case Problem::NestsTooDeep:
        return QStringLiteral("its forms nest more than 16 deep");
    case Problem::InflatesTooMuch:
        return QStringLiteral("its content inflates beyond 64 MiB");
    case Problem::TooSlow:
        return QStringLiteral("drawing its page takes longer than 8 s");
    case Problem::TooLarge:
        return QStringLiteral("drawing its page needs more than 512 MiB of memory");
    case Problem::Fails:
        return QStringLiteral("the PDF reader fails on its page");
    case Problem::NoHelper:
        return QStringLiteral("the template reader corvane-template-helper cannot be started "
                              "(it belongs in libexec/corvane beside the program's bin folder)");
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

// The page size is read from m_drawing, since the parameter has been moved from by then; this
// relies on m_drawing being declared before m_pageSize. The drawing must not be null, which
// imageRepWithDrawing checks.
PDFImageRep::PDFImageRep(QByteArray data, std::shared_ptr<const TemplateDrawing> drawing)
    : m_data(std::move(data)), m_drawing(std::move(drawing)), m_pageSize(m_drawing->pageSize())
{
}

PDFImageRep::~PDFImageRep() = default;

std::unique_ptr<PDFImageRep> PDFImageRep::copy() const
{
    // The raster is not handed over: the copy starts with an empty cache and a mutex of its own.
    return imageRepWithDrawing(m_data, m_drawing);
}

bool PDFImageRep::drawsAsVectors() const
{
    return m_drawing->isVectors();
}

QImage PDFImageRep::rasterOfSize(QSize pixelSize) const
{
    if (pixelSize.isEmpty())
        return QImage();
    // Held while the page is drawn, so a second thread wanting the same size waits and then finds
    // the raster ready. One size is kept: asking for 200 by 100, 400 by 200 and 200 by 100 again
    // draws three times.
    std::lock_guard lock(m_mutex);
    if (m_raster.size() == pixelSize)
        return m_raster;
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    if (m_drawing->isVectors()) {
        painter.scale(pixelSize.width() / double(m_pageSize.width),
                      pixelSize.height() / double(m_pageSize.height));
        m_drawing->play(painter);
    } else {
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixelSize)), m_drawing->raster());
    }
    // Ended before the assignment, because Qt makes a deep copy of an image that is still being
    // painted on.
    painter.end();
    m_raster = image;
    return m_raster;
}

void PDFImageRep::drawInRect(QPainter &painter, const Rect &rect, bool toScreen) const
{
    if (rect.isEmpty())
        return;
    const bool raster =
        toScreen && painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
    painter.save();
    if (raster) {
        const QRectF device = painter.worldTransform().mapRect(rect.toQRectF());
        // The edges are rounded, not the size, so neighbouring rectangles still meet. QRect counts
        // its last pixel in, hence the 1 less: edges at 10.4 and 20.6 round to 10 and 21 and give
        // columns 10 to 20, 11 wide.
        const QRect pixels(
            QPoint(int(std::lround(device.left())), int(std::lround(device.top()))),
            QPoint(int(std::lround(device.right())) - 1, int(std::lround(device.bottom())) - 1));
        const QImage image = rasterOfSize(pixels.size());
        // The raster already has the device's size; a transform left on would scale it a second
        // time.
        painter.setWorldTransform(QTransform());
        painter.drawImage(pixels.topLeft(), image);
    } else if (!m_drawing->isVectors()) {
        // The picture upright on the page's place on the device.
        const QRectF device = painter.worldTransform().mapRect(rect.toQRectF());
        painter.setWorldTransform(QTransform());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(device, m_drawing->raster());
    } else {
        // The page's own coordinates run from its top-left corner downwards.
        painter.translate(rect.x, rect.y + rect.height);
        // The minus turns y over: with rect 400 high at y 0 and a page 800 high, page y 200 lands
        // at 400 - 100 = 300.
        painter.scale(rect.width / m_pageSize.width, -rect.height / m_pageSize.height);
        m_drawing->play(painter);
    }
    painter.restore();
}
