// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFView.h"

#include "CurveLayer.h"
#include "LinePen_p.h"
#include "PDFImageRep.h"
#include "PdfUnits_p.h"
#include "PlotDocument.h"
#include "PointPlacing_p.h"
#include "SubviewSprites.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/InputFile.h"
#include "platform/Pasteboard.h"
#include "platform/PrintPanel.h"
#include "platform/SvgWriter.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <optional>

namespace {

// Qt counts dash lengths in pen widths, so on and off grow with the width that linePen picks.
QPen dashedPen(const QPainter &painter, const QColor &color, qreal on, qreal off)
{
    QPen pen = linePen(painter, color);
    pen.setDashPattern({on, off});
    pen.setDashOffset(0.0);
    return pen;
}

bool paintsImage(const QPainter &painter)
{
    return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
}

struct GridCorner
{
    float ax, bx, y, cx;
};

// The corners a_k, b_k (y shared) and c_k (on the base, y 97) at every tenth, k = 1 ... 9.
// b_1 lies on the right side at 271.91; at 271.8 its lines would stop short of it.
constexpr GridCorner kGrid[9] = {
    {54.1f, 271.91f, 117.96f, 66.2f},    {66.2f, 259.8f, 138.92f, 90.4f},
    {78.3f, 247.7f, 159.88f, 114.6f},    {90.41f, 235.59f, 180.84f, 138.8f},
    {102.51f, 223.49f, 201.8f, 163.0f},  {114.6f, 211.39f, 222.76f, 187.2f},
    {126.71f, 199.29f, 243.72f, 211.4f}, {138.81f, 187.19f, 264.68f, 235.6f},
    {150.91f, 175.09f, 285.64f, 259.8f}};
// The same height as the base in drawPlainTriangle; the two must move together for the grid to
// meet the triangle.
constexpr float kGridBaseY = 97.0f;

QFont legendFont()
{
    QFont font(PDFView::legendFontFamily());
    // Pixel size is counted in the painter's units, so the text scales with the plot instead of
    // following the device's resolution.
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

/// Text whose line box has its lower-left corner at (x, y) in y-up coordinates, set upright.
void drawLegendText(QPainter &painter, const QString &text, float x, float y)
{
    // The baseline lies one descent above the lower edge of the line box. In y-up coordinates
    // glyphs would come out upside down, so y is flipped about the baseline and the text drawn at
    // the new origin.
    const QFont font = legendFont();
    const QFontMetricsF metrics(font);
    painter.save();
    painter.translate(x, y + metrics.descent());
    painter.scale(1.0, -1.0);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black));
    painter.drawText(QPointF(0.0, 0.0), text);
    painter.restore();
}

} // namespace

PDFView::PDFView(const Rect &frame) : View(frame) {}

PDFView::~PDFView()
{
    // The legend symbols belong to this array, though they hang in the view as subviews too.
    for (DataPoint *symbol : m_legendSubviewArray)
        delete symbol;
}

void PDFView::awakeFromNib()
{
    removeLegendSymbols();
    m_drawGrid = false;
    m_drawLegend = true;
    m_gridColor = Color::darkGrayColor();
    m_dragRect = Rect{};
    setNeedsDisplay(true);
}

QString PDFView::legendFontFamily()
{
    // Found once, on the first call, and kept from then on; the candidates stand in order of
    // preference. With none installed, Helvetica is still named and Qt picks a substitute.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *candidate :
             {"Helvetica", "Nimbus Sans", "Nimbus Sans L", "Liberation Sans", "Arimo"})
            if (installed.contains(QLatin1String(candidate)))
                return QString::fromLatin1(candidate);
        return QStringLiteral("Helvetica");
    }();
    return family;
}

void PDFView::toggleDrawGrid(const Matrix &sender)
{
    // No selected cell counts as tag 0, which turns the grid off.
    const int tag = sender.selectedIndex() < 0 ? 0 : sender.selectedTag();
    m_drawGrid = tag != 0;
    setNeedsDisplay(true);
}

void PDFView::setGridColor(const ColorWell &sender)
{
    m_gridColor = sender.color();
    setNeedsDisplay(true);
}

void PDFView::toggleDrawLegend(Control *)
{
    m_drawLegend = !m_drawLegend;
    setNeedsDisplay(true);
}

// Reads and parses in two steps, which tells an unreadable file from one that is no usable PDF. On
// either failure m_chosenImage stays as it was, so the plot keeps its former template.
TemplateChange PDFView::changePDFImage(const QString &path, QString *reason)
{
    TemplateChange outcome = TemplateChange::Unreadable;
    QString error;
    const std::optional<QByteArray> data =
        InputFile::read(path, InputFile::kTemplateLimit, QStringLiteral("template"), &error);
    if (data) {
        PDFImageRep::Problem problem = PDFImageRep::Problem::None;
        if (std::unique_ptr<PDFImageRep> rep = PDFImageRep::imageRepWithData(*data, &problem)) {
            m_chosenImage = std::move(rep);
            outcome = TemplateChange::Changed;
        } else {
            outcome = TemplateChange::NotPDF;
            error = QStringLiteral("cannot use \"%1\" as a template: %2")
                        .arg(path, PDFImageRep::reasonFor(problem));
        }
    }
    if (reason)
        *reason = outcome == TemplateChange::Changed ? QString() : error;
    setNeedsDisplay(true);
    return outcome;
}

void PDFView::setPDFRepImage(const PDFImageRep *rep)
{
    // The view takes a copy, so rep may go afterwards; null brings back the plain triangle. No
    // redraw is asked for here.
    m_chosenImage = rep ? rep->copy() : nullptr;
}

// The order of the calls is the stacking: background, template, grid and curves, then links, then
// legend and drag frame. The data points come later still, from display. The rectangle passed in
// is not used; the whole view is drawn.
void PDFView::drawRect(DrawContext &context, const Rect &)
{
    drawBeneathLinks(context);
    context.painter.save();
    drawLinks(context.painter, canvasScale());
    context.painter.restore();
    drawAboveLinks(context);
}

void PDFView::drawBeneathLinks(DrawContext &context)
{
    QPainter &painter = context.painter;
    const Rect b = bounds();
    const float s = canvasScale();

    painter.save();
    if (context.drawingToScreen) {
        painter.fillRect(b.toQRectF(), Qt::white);
    } else if (paintsImage(painter)) {
        // Blending a transparent colour over old pixels would leave them as they were; Source
        // replaces them. SourceOver has to come back afterwards, or the layers that follow would
        // replace pixels instead of blending with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(b.toQRectF(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // PDF, SVG and print start transparent: painting nothing is the transparent background.

    if (m_chosenImage)
        m_chosenImage->drawInRect(painter, b, context.drawingToScreen);
    else
        drawPlainTriangle(painter, s);

    if (m_drawGrid)
        drawGridPath(painter, s);
    if (m_documentController)
        // Exports and print show the curves of the points as they are, not those under way.
        curveLayer().draw(painter, s, m_documentController->fileArray(), b.toQRectF(),
                          !context.drawingToScreen);
    painter.restore();
}

void PDFView::drawAboveLinks(DrawContext &context)
{
    QPainter &painter = context.painter;
    painter.save();
    // The symbols are made afresh on each pass, and cleared even with the legend off, so that none
    // from the last pass remains among the subviews.
    removeLegendSymbols();
    if (m_drawLegend)
        drawLegendLines(painter);

    if (m_isDragging) {
        painter.setPen(dashedPen(painter, QColor(255, 0, 0), 5.0, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_dragRect.toQRectF());
    }
    painter.restore();
}

CurveLayer &PDFView::curveLayer()
{
    if (!m_curveLayer) {
        m_curveLayer = std::make_unique<CurveLayer>();
        // The source looks up m_documentController when it is called, so a document set later is
        // seen without telling the layer; with no document it gives null.
        m_curveLayer->setSeriesSource([this]() -> const std::vector<Controller *> * {
            return m_documentController ? &m_documentController->fileArray() : nullptr;
        });
    }
    return *m_curveLayer;
}

void PDFView::drawPlainTriangle(QPainter &painter, float s) const
{
    QPainterPath triangle;
    triangle.moveTo(42.0f * s, 97.0f * s);
    triangle.lineTo(283.9f * s, 97.0f * s);
    triangle.lineTo(163.0f * s, 306.2f * s);
    triangle.closeSubpath();
    painter.strokePath(triangle, linePen(painter, Qt::black));
}

void PDFView::drawGridPath(QPainter &painter, float s) const
{
    const auto a = [s](int k) { return QPointF(kGrid[k - 1].ax * s, kGrid[k - 1].y * s); };
    const auto b = [s](int k) { return QPointF(kGrid[k - 1].bx * s, kGrid[k - 1].y * s); };
    const auto c = [s](int k) { return QPointF(kGrid[k - 1].cx * s, kGridBaseY * s); };
    QPainterPath grid;
    // Each round draws rows k and 10 - k as one closed path of six lines. For k = 1: across from
    // a1 to b1, down to c9, up to a9, across to b9, down to c1 and back up to a1. Four rounds give
    // 24 lines, and row 5, which pairs with itself, adds the last three: nine lines in each of
    // three directions.
    for (int k = 1; k <= 4; ++k) {
        grid.moveTo(a(k));
        grid.lineTo(b(k));
        grid.lineTo(c(10 - k));
        grid.lineTo(a(10 - k));
        grid.lineTo(b(10 - k));
        grid.lineTo(c(k));
        grid.lineTo(a(k));
    }
    grid.moveTo(a(5));
    grid.lineTo(b(5));
    grid.lineTo(c(5));
    grid.lineTo(a(5));
    painter.strokePath(grid, dashedPen(painter, m_gridColor.toQColor(), 4.0, 2.0));
}

void PDFView::removeLegendSymbols()
{
    // Taking them off asks for no redraw: this runs inside the pass.
    for (DataPoint *symbol : m_legendSubviewArray) {
        // Taken out of the view first, so the subviews hold no pointer to a deleted symbol.
        symbol->removeFromSuperview();
        delete symbol;
    }
    m_legendSubviewArray.clear();
}

// Lays out rows of 15 units from the top edge down, with n counting the rows used; a series with a
// gradient takes a second row. With a height of 400, the first symbol is placed at y 383 and its
// title at 380, the next row at 368 and 365. Symbols join the subviews, to be drawn by display,
// while text and swatches are painted at once.
void PDFView::drawLegendLines(QPainter &painter)
{
    if (!m_documentController)
        return;
    const std::vector<Controller *> series = m_documentController->fileArray();
    const int H = int(bounds().height);
    int n = 0;
    for (const Controller *serie : series) {
        if (serie->isDrawned() != 1)
            continue;
        // A series without points shows the shape its controls were last set to.
        const int shape =
            serie->dataArray().empty() ? serie->shape() : serie->dataArray().front()->shape();
        std::unique_ptr<DataPoint> symbol =
            DataPoint::initForLegendAtPoint(0.0f, float(H - 15 * n - 17), serie->color(), shape);
        addSubview(symbol.get());
        m_legendSubviewArray.push_back(symbol.get());
        symbol.release();
        drawLegendText(painter, serie->title(), 10.0f, float(H - 15 * n - 20));
        ++n;
        if (!serie->hasGradient())
            continue;

        // Any sorting but 0 swaps the ends of the gradient.
        const Color &first = serie->sorting() == 0 ? serie->color() : serie->gradientColor();
        const Color &second = serie->sorting() == 0 ? serie->gradientColor() : serie->color();
        const auto blend = [&](float f) {
            return first.blendedColorWithFraction(f, second).value_or(first).toQColor();
        };
        const float y = float(H - 15 * n - 15);
        // Five swatches, at fractions 0, 0.25, 0.5, 0.75 and 1, fill the frame from x 18 to 42: 5
        // + 5 + 4 + 5 + 5 = 24.
        painter.fillRect(QRectF(18, y, 5, 7), first.toQColor());
        painter.fillRect(QRectF(23, y, 5, 7), blend(0.25f));
        painter.fillRect(QRectF(28, y, 4, 7), blend(0.5f));
        painter.fillRect(QRectF(32, y, 5, 7), blend(0.75f));
        painter.fillRect(QRectF(37, y, 5, 7), second.toQColor());
        painter.setPen(linePen(painter, Qt::black));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(18, y, 24, 7));
        const QStringList &names = serie->columnNames();
        const QString column = names.size() > 1 ? names[1] : QString();
        // The run of spaces leaves room for the swatches, since this text starts at x 12 and is
        // painted after them; with fewer than two column names the brackets stay empty.
        drawLegendText(painter, QStringLiteral("-         + (") + column + QStringLiteral(")"),
                       12.0f, float(H - 15 * n - 18));
        ++n;
    }
}

// drawRect has to run first: it builds the legend symbols that are then drawn with the other
// subviews. On an image m_sprites draws them, and is kept between calls; other outputs get
// vectors.
void PDFView::display(DrawContext &context)
{
    drawRect(context, bounds());
    setNeedsDisplay(false);
    if (paintsImage(context.painter)) {
        if (!m_sprites)
            m_sprites = std::make_unique<SubviewSprites>();
        m_sprites->draw(context, subviews(), m_keepsDrawnPoints);
    } else
        drawSubviewsAsVectors(context);
}

void PDFView::drawSubviewsAsVectors(DrawContext &context)
{
    QPainter &painter = context.painter;
    painter.save();
    const QTransform base = painter.worldTransform();
    // At one device unit per unit the symbols are placed in device space, where PDF writes
    // squares as rectangles, and into a PDF in whole hundredths of a device unit; otherwise
    // (print) the painter keeps the canvas transform.
    const bool flatten = isUnitScale(base);
    const bool fine = flatten && PdfUnits::isPdf(painter);
    QTransform place;
    double stepsPerUnit = 100.0;
    // place takes a symbol straight to the finer PDF units, and the painter's own transform covers
    // the rest. A unit is then already one step, so stepsPerUnit drops from 100 to 1.
    if (fine) {
        place = base * QTransform::fromScale(PdfUnits::kPerDeviceUnit, PdfUnits::kPerDeviceUnit);
        stepsPerUnit = 1.0;
        painter.setWorldTransform(PdfUnits::painterTransform());
    } else if (flatten) {
        place = base;
        painter.setWorldTransform(QTransform());
    }
    const bool placed = PointPlacing::placeAll(subviews());
    for (View *child : subviews()) {
        auto *point = dynamic_cast<DataPoint *>(child);
        if (!point) {
            // A child of another kind draws itself in canvas coordinates from its own corner, so
            // the canvas transform is put back for it alone.
            painter.save();
            painter.setWorldTransform(base);
            painter.translate(child->frame().x, child->frame().y);
            child->display(context);
            painter.restore();
            continue;
        }
        // When placing the points together did not succeed, they are worked out one at a time,
        // before the frame is read below.
        if (!point->isIcon() && !placed)
            point->calculateRect();
        const Rect f = point->frame();
        if (!point->isDrawn() || f.isEmpty())
            continue;
        // No clip, transform or saved state per symbol: each would cost a graphics state in PDF.
        point->drawClippedSymbolAt(painter, QPointF(f.x, f.y), place, stepsPerUnit);
    }
    painter.restore();
}

QByteArray PDFView::plotPDF()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // On failure the bytes written so far are dropped and an empty array is returned.
    if (!writePlotPDF(buffer))
        return QByteArray();
    return data;
}

QByteArray PDFView::plotSVG()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    writePlotSVG(buffer);
    return data;
}

bool PDFView::writePlotSVG(QIODevice &device)
{
    const Rect b = bounds();
    SvgWriter svg(device, QSizeF(b.width, b.height), QStringLiteral("Corvane plot"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    renderInto(painter, b, QRectF(0, 0, b.width, b.height), false);
    // Ending the painter finishes the document, so ok() is asked after it; the && keeps that
    // order.
    return painter.end() && svg.ok();
}

QImage PDFView::plotImage(QSize pixelSize)
{
    return imageOfRect(bounds(), pixelSize, true);
}

void PDFView::copy(Control *)
{
    Pasteboard &pasteboard = Pasteboard::generalPasteboard();
    pasteboard.declareTypes({Pasteboard::PDFType}, this);
    // The PDF is made at once, so later changes to the plot do not reach what was copied.
    pasteboard.setData(plotPDF(), Pasteboard::PDFType);
}

void PDFView::cut(Control *sender)
{
    // The plot stays: cutting does the same as copying.
    copy(sender);
}

bool PDFView::print(Control *)
{
    qInfo("Printing...");
    PrintPanel *panel = PrintPanel::sharedPrintPanel();
    if (!panel)
        return false;
    const Rect b = bounds();
    // The job, and a print to a file, take the plot window's title.
    const QString job =
        m_window && !m_window->title.isEmpty() ? m_window->title : QStringLiteral("Corvane plot");
    // b is captured by value, so the page is drawn from the same bounds whose size the panel was
    // given, even if the view is resized meanwhile.
    return panel->runPrint(job, Size{b.width, b.height},
                           [this, b](QPainter &painter, const QRectF &target) {
                               renderInto(painter, b, target, false);
                           });
}
