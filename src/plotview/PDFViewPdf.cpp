// SPDX-License-Identifier: GPL-3.0-or-later
// The plot PDF. Qt's PDF writer keeps a page's content in memory to the end and writes every
// path point by point, so the links and the symbols, millions of shapes, are written here into
// the page's content, deflated in parts on every core as they are made: each symbol shape is a
// form drawn once and placed by its corner, squares are rectangles. What needs Qt (the template,
// the curves, the legend's text, any other subview) is drawn by Qt on layers the content shows
// at their turn, so the page looks exactly as the same pass drawn through Qt alone.
#include "PDFView.h"

#include "LinkedPoints.h"
#include "PlotDocument.h"
#include "platform/PdfPage.h"
#include "points/ClippedSymbol.h"
#include "points/DataPoint.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace {

// Symbols and links go to the page in parts of this many, each part on a core.
constexpr std::size_t kPerPart = 16384;
// Geometry is written in whole hundredths of a point: far below what any output shows, and
// short numbers. The content's y grows down from the top, as Qt's own layers have it.
constexpr double kSteps = 100.0;

void appendInt(std::string &out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

void appendInts(std::string &out, std::initializer_list<long long> values)
{
    for (long long v : values) {
        appendInt(out, v);
        out += ' ';
    }
}

/// "r g b OPERATOR" for an RGB colour, any colour converted as Qt's PDF writer converts it.
void appendPdfColor(std::string &out, const QColor &color, const char *op)
{
    const QColor rgb = color.toRgb();
    for (double v : {rgb.redF(), rgb.greenF(), rgb.blueF()}) {
        appendPdfNumber(out, v, 6);
        out += ' ';
    }
    out += op;
    out += '\n';
}

/// The operators of path in the content's units, relative to its origin: mapped by (kSteps,
/// -kSteps), rounded, and filled by its own rule.
void appendPath(std::string &out, const QPainterPath &path)
{
    const auto x = [](double v) { return std::llround(v * kSteps); };
    const auto y = [](double v) { return std::llround(-v * kSteps); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            appendInts(out, {x(e.x), y(e.y)});
            out += "m\n";
            break;
        case QPainterPath::LineToElement:
            appendInts(out, {x(e.x), y(e.y)});
            out += "l\n";
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < path.elementCount()) {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element end = path.elementAt(i + 2);
                appendInts(out, {x(e.x), y(e.y), x(c2.x), y(c2.y), x(end.x), y(end.y)});
                out += "c\n";
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    out += path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n";
}

/// A symbol's form: its paths, the colour part in the colour the content set before it, black
/// and white parts in their own (opaque, opaque names the graphics state that makes them so
/// over a translucent colour; empty for an opaque one).
std::string symbolForm(int shape, double w, double h, const std::string &opaque)
{
    std::string out;
    const auto inOwnColor = [&](const QPainterPath &path, const char *gray) {
        out += "q ";
        out += opaque;
        out += gray;
        out += " g\n";
        appendPath(out, path);
        out += "Q\n";
    };
    if (shape < 0) {
        // A square too small for its outline to leave room for its colour: all outline.
        QPainterPath square;
        square.addRect(QRectF(0, 0, w, h));
        inOwnColor(square, "0");
        return out;
    }
    const SymbolShape kind = symbolShapeForIndex(shape);
    const ClippedSymbol s = clippedSymbolOf(kind, w, h);
    // The circle's outline is a black disc the colour covers but for the ring.
    if (kind == SymbolShape::Circle && !s.ink.isEmpty())
        inOwnColor(s.ink, "0");
    if (!s.colored.isEmpty())
        appendPath(out, s.colored);
    if (!s.white.isEmpty())
        inOwnColor(s.white, "1");
    if (kind != SymbolShape::Circle && !s.ink.isEmpty()) {
        if (s.inkInColor)
            appendPath(out, s.ink);
        else
            inOwnColor(s.ink, "0");
    }
    return out;
}

/// What a part of the points remembers of the content's state: the colour and opacity set last.
struct PointsState
{
    std::optional<Color> color;
    bool selected = false;
    QColor fill;
    double alpha = 1.0;
    QByteArray lastKey, lastForm;
};

struct PointsWriter
{
    PdfPage &pdf;
    QTransform place;   // canvas units to the content's
    std::string opaque; // "/An gs " of a state of full opacity, for forms over a translucent colour

    QRectF deviceRect(double x, double y, double w, double h) const
    {
        const QRectF r = place.mapRect(QRectF(x, y, w, h));
        return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()),
                      std::round(r.height()));
    }

    static void appendRect(std::string &out, const QRectF &r)
    {
        appendInts(out, {std::llround(r.x()), std::llround(r.y()), std::llround(r.width()),
                         std::llround(r.height())});
        out += "re\n";
    }

    void write(std::string &out, const DataPoint &point, PointsState &state) const
    {
        const Rect f = point.frame();
        const Color &color = point.color();
        if (!point.isDrawn() || f.isEmpty() || !color.isValid())
            return;
        if (!state.color || !(*state.color == color) || state.selected != point.selected()) {
            const Color drawing =
                point.selected() ? color.highlightWithLevel(0.3f).value_or(color) : color;
            const QColor fill = drawing.toQColor();
            if (fill.toRgb() != state.fill.toRgb() || !state.color) {
                appendPdfColor(out, fill, "rg");
            }
            const double alpha = fill.alphaF();
            if (alpha != state.alpha) {
                out += pdf.alphaState(alpha, 1.0).toStdString();
                out += " gs\n";
                state.alpha = alpha;
            }
            state.color = color;
            state.selected = point.selected();
            state.fill = fill;
        }
        const double w = f.width, h = f.height;
        const SymbolShape shape = symbolShapeForIndex(point.shape());
        if (shape == SymbolShape::Square && w > 1.0 && h > 1.0) {
            // What the frame leaves of the line on its edges is its inner half: a line half as
            // wide, a quarter in.
            appendRect(out, deviceRect(f.x + 0.25, f.y + 0.25, w - 0.5, h - 0.5));
            out += "B\n";
        } else {
            const int kind = shape == SymbolShape::Square ? -1 : int(shape);
            const bool translucent = state.alpha != 1.0;
            char key[13];
            const float size[2] = {f.width, f.height};
            std::memcpy(key, &kind, 4);
            std::memcpy(key + 4, size, 8);
            key[12] = char(translucent);
            // Neighbours mostly share their form: the key is compared before it is kept.
            if (QByteArrayView(key, 13) != QByteArrayView(state.lastKey)) {
                const QByteArray keyBytes(key, 13);
                const QRectF box(-kSteps, -kSteps * (h + 1.0), kSteps * (w + 2.0),
                                 kSteps * (h + 2.0));
                const std::string over = translucent ? opaque : std::string();
                state.lastForm =
                    pdf.form(keyBytes, box, [&] { return symbolForm(kind, w, h, over); });
                state.lastKey = keyBytes;
            }
            const QPointF origin = place.map(QPointF(f.x, f.y));
            out += "q 1 0 0 1 ";
            appendInts(out, {std::llround(origin.x()), std::llround(origin.y())});
            out += "cm ";
            out.append(state.lastForm.constData(), std::size_t(state.lastForm.size()));
            out += " Do Q\n";
        }
        if (point.selected()) {
            out += "q ";
            if (state.alpha != 1.0)
                out += opaque;
            appendPdfColor(out, Color::selectedControlColor().toQColor(), "rg");
            // One fill each: a reader fits a lone rectangle to the pixels, as it did Qt's.
            for (const QPointF corner :
                 {QPointF(f.x, f.y), QPointF(f.x + w - 3, f.y), QPointF(f.x + w - 3, f.y + h - 3),
                  QPointF(f.x, f.y + h - 3)}) {
                appendRect(out, deviceRect(corner.x(), corner.y(), 3, 3));
                out += "f\n";
            }
            out += "Q\n";
        }
    }
};

/// The header of a section of our own content: Qt's initial graphics state and the content's
/// units, y down in hundredths of a point.
std::string sectionStart(const PdfPage &pdf)
{
    std::string out = "q ";
    const QByteArray initial = pdf.qtInitialState();
    if (!initial.isEmpty()) {
        out += initial.toStdString();
        out += " gs ";
    }
    out += "1 0 0 -1 0 ";
    appendPdfNumber(out, pdf.pageHeight(), 6);
    out += " cm 0.01 0 0 0.01 0 0 cm\n";
    return out;
}

void writeLinks(PdfPage &pdf, double height, float s, const std::vector<LinkedPoints> &series)
{
    if (series.empty())
        return;
    pdf.write(sectionStart(pdf));
    const auto x = [](QPointF p) { return std::llround(p.x() * kSteps); };
    const auto y = [height](QPointF p) { return std::llround((-p.y() + height) * kSteps); };
    for (const LinkedPoints &serie : series) {
        const std::vector<QPointF> &points = serie.centres;
        if (points.size() < 2)
            continue;
        // The 1-point line and flat caps of Qt's pen for links. Each part strokes its links as
        // one line through the points, in half the numbers of a segment each: the bevels at its
        // corners lie within half a point of the samples, under their symbols. Arrowheads keep
        // the mitres of Qt's pen.
        std::string state = "q ";
        appendPdfColor(state, serie.color, "RG");
        appendPdfColor(state, serie.color, "rg");
        state += "100 w 0 J 2 M 2 j [] 0 d\n";
        const double alpha = serie.color.alphaF();
        if (alpha < 1.0)
            state += pdf.alphaState(alpha, alpha).toStdString() + " gs\n";
        pdf.write(state);
        const std::size_t links = points.size() - 1;
        const std::size_t parts = (links + kPerPart - 1) / kPerPart;
        // Within a series every link has the same colour: the lines first, the arrowheads after.
        pdf.writeParts(parts, [&](std::size_t part, std::string &out) {
            const std::size_t first = part * kPerPart, last = std::min(links, first + kPerPart);
            out.reserve((last - first) * 16);
            for (std::size_t j = first; j < last; ++j) {
                if (j == first) {
                    appendInts(out, {x(points[j]), y(points[j])});
                    out += "m\n";
                }
                appendInts(out, {x(points[j + 1]), y(points[j + 1])});
                out += "l\n";
                if ((j - first) % 4096 == 4095 && j + 1 < last) {
                    out += "S\n";
                    appendInts(out, {x(points[j + 1]), y(points[j + 1])});
                    out += "m\n";
                }
            }
            out += "S\n";
        });
        // Opaque arrowheads, all turning the same way, fill and outline as one path each 4096: in
        // one colour that is what each drawn over the last gives. Translucent ones overlap
        // visibly, and each is drawn alone.
        const bool together = alpha >= 1.0;
        pdf.writeParts(parts, [&](std::size_t part, std::string &out) {
            const std::size_t first = part * kPerPart, last = std::min(links, first + kPerPart);
            out.reserve((last - first) * 36);
            out += "0 j\n";
            std::size_t pending = 0;
            for (std::size_t j = first; j < last; ++j) {
                // Two samples at one place give no direction to point in.
                if (points[j] == points[j + 1])
                    continue;
                QPointF corners[3];
                arrowhead(points[j], points[j + 1], s, corners);
                appendInts(out, {x(corners[0]), y(corners[0])});
                out += "m ";
                appendInts(out, {x(corners[1]), y(corners[1])});
                out += "l ";
                appendInts(out, {x(corners[2]), y(corners[2])});
                if (!together) {
                    out += "l h B*\n";
                } else if (++pending == 4096) {
                    out += "l h B\n";
                    pending = 0;
                } else {
                    out += "l h\n";
                }
            }
            if (pending > 0)
                out += "B\n";
            out += "2 j\n";
        });
        pdf.write("Q\n");
    }
    pdf.write("Q\n");
}

void writePoints(PdfPage &pdf, double height, const std::vector<View *> &children,
                 std::size_t first, std::size_t last)
{
    PointsWriter writer{pdf, QTransform(kSteps, 0, 0, -kSteps, 0, kSteps * height), {}};
    writer.opaque = pdf.alphaState(1.0, 1.0).toStdString() + " gs ";
    pdf.write(sectionStart(pdf));
    // The outline of squares: black, half a point.
    pdf.write("0 G 50 w 0 J 2 M 0 j [] 0 d\n");
    const std::size_t count = last - first;
    pdf.writeParts((count + kPerPart - 1) / kPerPart, [&](std::size_t part, std::string &out) {
        const std::size_t from = first + part * kPerPart, to = std::min(last, from + kPerPart);
        out.reserve((to - from) * 28);
        // Each part sets its own colours and opacity, and leaves them as it found them.
        out += "q\n";
        PointsState state;
        for (std::size_t i = from; i < to; ++i) {
            auto *point = static_cast<DataPoint *>(children[i]);
            if (!point->isIcon())
                point->calculateRect();
            writer.write(out, *point, state);
        }
        out += "Q\n";
    });
    pdf.write("Q\n");
}

} // namespace

bool PDFView::writePlotPDF(QIODevice &device)
{
    const Rect b = bounds();
    if (b.isEmpty())
        return writePDFInsideRect(b, device);
    PdfPage pdf(device, QSizeF(b.width, b.height), QStringLiteral("Corvane"));
    QPainter *painter = pdf.painter();
    if (!painter)
        return false;
    // As renderInto sets the painter up: y up from the lower-left corner, clipped to the page.
    const auto setUp = [&] {
        painter->resetTransform();
        painter->translate(0.0, b.height);
        painter->scale(1.0, -1.0);
        painter->setClipRect(b.toQRectF(), Qt::IntersectClip);
    };
    DrawContext context{*painter, false};
    painter->save();
    setUp();
    drawBeneathLinks(context);
    painter->restore();
    const int above = pdf.nextLayer();
    painter->save();
    setUp();
    drawAboveLinks(context);
    painter->restore();
    setNeedsDisplay(false);

    // Subviews that are not points (none in a plot as the programs make it) are drawn by Qt, a
    // layer for each run of them.
    const std::vector<View *> children = subviews();
    std::vector<int> layerAt(children.size(), -1);
    for (std::size_t i = 0; i < children.size(); ++i) {
        View *child = children[i];
        if (dynamic_cast<DataPoint *>(child))
            continue;
        if (i == 0 || layerAt[i - 1] < 0 || dynamic_cast<DataPoint *>(children[i - 1]))
            layerAt[i] = pdf.nextLayer();
        else
            layerAt[i] = layerAt[i - 1];
        painter->save();
        setUp();
        painter->translate(child->frame().x, child->frame().y);
        child->display(context);
        painter->restore();
    }
    if (!pdf.endLayers())
        return false;

    pdf.showLayer(0);
    if (m_documentController)
        writeLinks(pdf, b.height, canvasScale(), linkedPoints(*m_documentController, nullptr));
    pdf.showLayer(above);
    for (std::size_t i = 0; i < children.size();) {
        std::size_t end = i + 1;
        if (layerAt[i] >= 0) {
            while (end < children.size() && layerAt[end] == layerAt[i])
                ++end;
            pdf.showLayer(layerAt[i]);
        } else {
            while (end < children.size() && layerAt[end] < 0)
                ++end;
            writePoints(pdf, b.height, children, i, end);
        }
        i = end;
    }
    return pdf.finish();
}
