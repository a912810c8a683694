// SPDX-License-Identifier: GPL-3.0-or-later
#include "SvgWriter.h"

#include "XmlText.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

namespace {

// What is written goes to the output once this much has gathered.
constexpr qsizetype kFlushSize = 1 << 20;

/// v with at most three decimals and no trailing zeros.
void appendNumber(QByteArray &out, double v)
{
    // SVG has no notation for infinity or NaN, so such a value is written as 0.
    if (!std::isfinite(v))
        v = 0.0;
    double rounded = std::round(v * 1000.0) / 1000.0;
    // A small negative such as -0.0004 rounds to -0.0, which compares equal to 0.0 and is replaced
    // by positive zero here.
    if (rounded == 0.0)
        rounded = 0.0; // no "-0"
    char buffer[40];
    // std::to_chars ignores the locale, so the decimal separator is a point everywhere. A value
    // too long for the buffer, such as 1e40, reports an error and is written as 0.
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 3);
    if (error != std::errc()) {
        out.append('0');
        return;
    }
    char *last = end;
    // There are exactly three decimals at this point, so the loop stops at the decimal point at
    // the latest and whole-number zeros survive: "100.000" becomes "100." and then "100", while
    // "2.500" becomes "2.5".
    while (last > buffer && last[-1] == '0')
        --last;
    if (last > buffer && last[-1] == '.')
        --last;
    out.append(buffer, last - buffer);
}

void appendColor(QByteArray &out, const QColor &color)
{
    static const char digits[] = "0123456789abcdef";
    // rgb() carries no usable alpha; callers write transparency as a separate attribute through
    // appendOpacity.
    const QRgb rgb = color.rgb();
    char text[7] = {'#'};
    // Red, green and blue sit at shifts 16, 8 and 0. For i = 1 the green byte 0x80 fills text[3]
    // and text[4] with "80".
    for (int i = 0; i < 3; ++i) {
        const int byte = (rgb >> (16 - 8 * i)) & 0xff;
        text[1 + 2 * i] = digits[byte >> 4];
        text[2 + 2 * i] = digits[byte & 0xf];
    }
    // The array has no terminating zero, so the length must be given.
    out.append(text, 7);
}

void appendPathData(QByteArray &out, const QPainterPath &path)
{
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            out.append(i == 0 ? "M" : " M");
            break;
        case QPainterPath::LineToElement:
            out.append(" L");
            break;
        case QPainterPath::CurveToElement:
            out.append(" C");
            break;
        // A cubic curve takes three elements: CurveToElement holds the first control point, and
        // two CurveToDataElements hold the second control point and the end. Only the first gets
        // the letter, giving "C x y x y x y".
        case QPainterPath::CurveToDataElement:
            out.append(' ');
            break;
        }
        appendNumber(out, e.x);
        out.append(' ');
        appendNumber(out, e.y);
    }
}

bool isScaleAndShift(const QTransform &t)
{
    // QTransform's types are ordered none, translate, scale, rotate, shear, project. Up to TxScale
    // an upright rectangle or ellipse stays upright, so it can be written as its own SVG element;
    // even a quarter turn counts as a rotation and takes the path route.
    return t.type() <= QTransform::TxScale;
}

} // namespace

// Turns QPainter's calls into SVG text gathered in m_out. updateState stores the painter's state,
// the draw methods open a suitable group through ensureGroup and append one element, and flush
// hands the text to the output. Shapes are mapped to device coordinates before writing, while
// images and text carry the transform as an attribute.
class SvgWriter::Engine : public QPaintEngine
{
public:
    // AllFeatures keeps QPainter from emulating gradients, transforms or opacity itself, so these
    // reach the engine as state.
    Engine(QIODevice &output, QSizeF size, QString title)
        : QPaintEngine(AllFeatures), m_output(output), m_size(size), m_title(std::move(title))
    {
    }

    bool ok() const { return m_ok; }

    bool begin(QPaintDevice *) override
    {
        // Width and height in points with a viewBox of the same numbers make one user unit one
        // point: a size of 612 by 792 gives width="612pt" and viewBox="0 0 612 792".
        m_out.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                     "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"");
        appendNumber(m_out, m_size.width());
        m_out.append("pt\" height=\"");
        appendNumber(m_out, m_size.height());
        m_out.append("pt\" viewBox=\"0 0 ");
        appendNumber(m_out, m_size.width());
        m_out.append(' ');
        appendNumber(m_out, m_size.height());
        m_out.append("\">\n");
        if (!m_title.isEmpty())
            m_out.append("<title>").append(XmlText::escaped(m_title)).append("</title>\n");
        // The header is written at once, so an output that refuses data makes begin fail before
        // anything is drawn.
        return flush(true);
    }

    bool end() override
    {
        // The last group is still open after the last shape and must be closed inside the svg
        // element.
        closeGroup();
        m_out.append("</svg>\n");
        return flush(true);
    }

    Type type() const override { return SVG; }

    void updateState(const QPaintEngineState &state) override
    {
        // Only the parts marked dirty are read; the rest keep the values stored by earlier calls.
        // The transform has to come before the clips, because clip() maps its path with
        // m_transform, and the enabled flag before them too, because clip() reads and then sets
        // it.
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyBrush)
            m_brush = state.brush();
        if (dirty & DirtyOpacity)
            m_opacity = state.opacity();
        if (dirty & DirtyFont)
            m_font = state.font();
        if (dirty & DirtyClipEnabled)
            m_clipEnabled = state.isClipEnabled();
        if (dirty & DirtyClipPath)
            clip(state.clipOperation(), state.clipPath());
        if (dirty & DirtyClipRegion) {
            // A region is turned into a path so that both kinds of clip share the same code.
            QPainterPath path;
            path.addRegion(state.clipRegion());
            clip(state.clipOperation(), path);
        }
    }

    void drawPath(const QPainterPath &path) override
    {
        beginElement("<path d=\"");
        // The points are already in device coordinates, so the element needs no transform
        // attribute. The pen is not scaled by this mapping, which is why appendStroke scales its
        // width.
        appendPathData(m_out, m_transform.map(path));
        m_out.append('"');
        appendFill(path.fillRule());
        endElement();
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        // points[0] is read below, so an empty list has to stop here.
        if (count <= 0)
            return;
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        // A polyline stays open and unfilled; the other modes are closed and filled by their rule.
        if (mode != PolylineMode)
            path.closeSubpath();
        beginElement("<path d=\"");
        appendPathData(m_out, m_transform.map(path));
        m_out.append('"');
        if (mode == PolylineMode)
            m_out.append(" fill=\"none\"");
        else
            appendFill(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        endElement();
    }

    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // A rotated or sheared rectangle no longer fits a rect element and goes out as a path.
            if (!isScaleAndShift(m_transform)) {
                QPainterPath path;
                path.addRect(rects[i]);
                drawPath(path);
                continue;
            }
            // A mirroring scale still gives positive sizes, since mapRect moves the corner
            // instead: x 10, width 20 under a scale of -1 becomes x -30, width 20. SVG does not
            // accept negative widths.
            const QRectF r = m_transform.mapRect(rects[i]);
            beginElement("<rect x=\"");
            appendNumber(m_out, r.x());
            m_out.append("\" y=\"");
            appendNumber(m_out, r.y());
            m_out.append("\" width=\"");
            appendNumber(m_out, r.width());
            m_out.append("\" height=\"");
            appendNumber(m_out, r.height());
            m_out.append('"');
            appendFill(Qt::WindingFill);
            endElement();
        }
    }

    void drawLines(const QLineF *lines, int count) override
    {
        // Lines have no area to fill, so without a pen there is nothing to write.
        if (count <= 0 || m_pen.style() == Qt::NoPen)
            return;
        beginElement("<path d=\"");
        for (int i = 0; i < count; ++i) {
            const QLineF line = m_transform.map(lines[i]);
            // All the lines share one element, each as a subpath of its own, such as "M0 0 L10 0
            // M0 5 L10 5".
            m_out.append(i == 0 ? "M" : " M");
            appendNumber(m_out, line.x1());
            m_out.append(' ');
            appendNumber(m_out, line.y1());
            m_out.append(" L");
            appendNumber(m_out, line.x2());
            m_out.append(' ');
            appendNumber(m_out, line.y2());
        }
        // SVG fills paths in black unless told otherwise.
        m_out.append("\" fill=\"none\"");
        endElement();
    }

    void drawEllipse(const QRectF &rect) override
    {
        if (!isScaleAndShift(m_transform)) {
            QPainterPath path;
            path.addEllipse(rect);
            drawPath(path);
            return;
        }
        const QRectF r = m_transform.mapRect(rect);
        beginElement("<ellipse cx=\"");
        // SVG wants the centre and the two radii, so the mapped box is halved: a box 40 wide gives
        // rx="20".
        appendNumber(m_out, r.center().x());
        m_out.append("\" cy=\"");
        appendNumber(m_out, r.center().y());
        m_out.append("\" rx=\"");
        appendNumber(m_out, r.width() / 2.0);
        m_out.append("\" ry=\"");
        appendNumber(m_out, r.height() / 2.0);
        m_out.append('"');
        appendFill(Qt::WindingFill);
        endElement();
    }

    void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &source) override
    {
        // Goes through QImage because that is what drawImage encodes as PNG.
        drawImage(rect, pixmap.toImage(), source, Qt::AutoColor);
    }

    void drawImage(const QRectF &rect, const QImage &image, const QRectF &source,
                   Qt::ImageConversionFlags) override
    {
        // source is in image pixels. When it covers the whole image no copy is made; otherwise
        // toAlignedRect rounds outward to whole pixels, so partly covered edge pixels are kept.
        const QImage part =
            source == QRectF(image.rect()) ? image : image.copy(source.toAlignedRect());
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            part.save(&buffer, "PNG");
        }
        // Needed for the clip, which sits on the group. The image keeps its logical rectangle and
        // has the transform on itself, so the group's clip stays in device coordinates.
        ensureGroup();
        m_out.append("<image x=\"");
        appendNumber(m_out, rect.x());
        m_out.append("\" y=\"");
        appendNumber(m_out, rect.y());
        m_out.append("\" width=\"");
        appendNumber(m_out, rect.width());
        m_out.append("\" height=\"");
        appendNumber(m_out, rect.height());
        m_out.append("\" preserveAspectRatio=\"none\"");
        appendTransform(m_transform);
        // The group holds opacity only as part of its stroke, so an image has to state its own.
        if (m_opacity < 1.0) {
            m_out.append(" opacity=\"");
            appendNumber(m_out, m_opacity);
            m_out.append('"');
        }
        m_out.append(" xlink:href=\"data:image/png;base64,");
        flush(false);
        // In slices, so that a large image is never held twice over as text.
        constexpr qsizetype slice = 3 * 65536;
        // The slice length is a multiple of three, so each full slice encodes without "=" padding
        // and the pieces join into one valid base64 string: 196608 bytes become 262144 characters.
        // Only the last piece may end in padding.
        for (qsizetype at = 0; at < png.size(); at += slice) {
            m_out.append(png.mid(at, slice).toBase64());
            flush(false);
        }
        m_out.append("\"/>\n");
        flush(false);
    }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QString text = item.text();
        // Glyphs without their characters (as a PDF template draws them) go as outlines.
        if (text.isEmpty()) {
            QPaintEngine::drawTextItem(p, item);
            return;
        }
        ensureGroup();
        const QFont font = item.font();
        m_out.append("<text");
        // The position and font size below are in logical units; this transform takes them to
        // device coordinates.
        appendTransform(m_transform);
        m_out.append(" x=\"");
        appendNumber(m_out, p.x());
        m_out.append("\" y=\"");
        appendNumber(m_out, p.y());
        m_out.append("\" font-family=\"").append(XmlText::escaped(font.family()));
        m_out.append("\" font-size=\"");
        // pixelSize() is -1 for a font sized in points. Either number can be written as it is,
        // since metric() reports 72 dots per inch and a point is therefore one unit.
        appendNumber(m_out, font.pixelSize() > 0 ? double(font.pixelSize()) : font.pointSizeF());
        m_out.append('"');
        if (font.weight() != QFont::Normal) {
            m_out.append(" font-weight=\"");
            appendNumber(m_out, double(font.weight()));
            m_out.append('"');
        }
        // Oblique fonts are written as italic too.
        if (font.style() != QFont::StyleNormal)
            m_out.append(" font-style=\"italic\"");
        // Qt draws text in the pen's colour, which in SVG is the fill. The stroke is turned off
        // because the text would otherwise inherit the group's.
        m_out.append(" stroke=\"none\" fill=\"");
        appendColor(m_out, m_pen.color());
        m_out.append('"');
        appendOpacity("fill-opacity", m_pen.color().alphaF());
        // Without xml:space="preserve" a renderer would collapse runs of spaces and trim the ends.
        m_out.append(" xml:space=\"preserve\">").append(XmlText::escaped(text)).append("</text>\n");
        flush(false);
    }

private:
    void clip(Qt::ClipOperation operation, const QPainterPath &path)
    {
        // Mapped right away, because the transform may change while the clip stays in force.
        // m_clip is thus always in device coordinates.
        const QPainterPath device = m_transform.map(path);
        switch (operation) {
        case Qt::NoClip:
            m_clip.reset();
            m_clipEnabled = false;
            return;
        case Qt::ReplaceClip:
            m_clip = device;
            break;
        case Qt::IntersectClip:
            // Intersects with the earlier clip only while that one is in force; a disabled or
            // absent clip does not narrow the new one.
            m_clip = m_clip && m_clipEnabled ? m_clip->intersected(device) : device;
            break;
        }
        // Setting a clip path also switches clipping on.
        m_clipEnabled = true;
    }

    // Disabling a clip leaves m_clip in place, so enabling it again brings the same path back.
    std::optional<QPainterPath> activeClip() const { return m_clipEnabled ? m_clip : std::nullopt; }

    /// Stroke and clip are set on a group, so that the many shapes drawn with one pen share it.
    void ensureGroup()
    {
        // Compares the state wanted now with the state the open group was written with. The
        // stroke's width depends on the transform, so a new scale counts as a pen change, except
        // for a cosmetic pen, whose width ignores the transform.
        const std::optional<QPainterPath> clip = activeClip();
        // A shape without a pen says so itself rather than starting a group.
        const bool penChanged =
            m_pen.style() != Qt::NoPen && (!(m_groupPen == m_pen) || m_groupOpacity != m_opacity ||
                                           (!m_pen.isCosmetic() && m_groupScale != strokeScale()));
        const bool clipChanged =
            clip.has_value() != m_groupClip.has_value() || (clip && !(*clip == *m_groupClip));
        // Shapes without a pen may join a group that strokes; endElement then turns the stroke off
        // for them.
        if (m_groupOpen && !penChanged && !clipChanged)
            return;
        // Groups are never nested: the old one ends before the new one's definitions and start tag
        // are written.
        closeGroup();
        // A clip is defined once when it changes. A new group that differs only in its pen refers
        // to the same m_clipId again.
        if (clipChanged || (clip && m_clipId == 0)) {
            m_groupClip = clip;
            if (clip) {
                // Clips and gradients draw from one counter and differ in their prefix, so the ids
                // may run c1, g2, c3.
                m_clipId = ++m_ids;
                // In defs, so that a renderer without clipping draws nothing of it.
                m_out.append("<defs><clipPath id=\"c");
                m_out.append(QByteArray::number(m_clipId));
                m_out.append("\"><path d=\"");
                appendPathData(m_out, *clip);
                m_out.append('"');
                if (clip->fillRule() == Qt::OddEvenFill)
                    m_out.append(" clip-rule=\"evenodd\"");
                m_out.append("/></clipPath></defs>\n");
            }
        }
        m_out.append("<g");
        if (m_groupClip) {
            m_out.append(" clip-path=\"url(#c");
            m_out.append(QByteArray::number(m_clipId));
            m_out.append(")\"");
        }
        appendStroke();
        m_out.append(">\n");
        // Records what the group was written with, for the comparison in the next call.
        m_groupPen = m_pen;
        m_groupOpacity = m_opacity;
        m_groupScale = strokeScale();
        m_groupOpen = true;
    }

    void closeGroup()
    {
        if (m_groupOpen)
            m_out.append("</g>\n");
        // The recorded pen and clip stay, so ensureGroup can still tell whether the clip
        // definition can be used again.
        m_groupOpen = false;
    }

    /// How much the transform scales a line's width.
    double strokeScale() const { return std::sqrt(std::abs(m_transform.determinant())); }

    void appendStroke()
    {
        // An explicit "none" is written, and shapes in the group inherit it.
        if (m_pen.style() == Qt::NoPen || m_pen.brush().style() == Qt::NoBrush) {
            m_out.append(" stroke=\"none\"");
            return;
        }
        const QColor color = m_pen.color();
        m_out.append(" stroke=\"");
        appendColor(m_out, color);
        m_out.append('"');
        appendOpacity("stroke-opacity", color.alphaF() * m_opacity);
        // A cosmetic width is already in device units; any other is multiplied by the transform's
        // scale. A pen of width 2 under a scale of 3 has a determinant of 9, a strokeScale of 3
        // and is written as 6. A width of 0 counts as 1.
        double width = m_pen.widthF();
        if (m_pen.isCosmetic())
            width = width > 0.0 ? width : 1.0;
        else
            width = (width > 0.0 ? width : 1.0) * strokeScale();
        m_out.append(" stroke-width=\"");
        appendNumber(m_out, width);
        m_out.append('"');
        switch (m_pen.capStyle()) {
        case Qt::SquareCap:
            m_out.append(" stroke-linecap=\"square\"");
            break;
        case Qt::RoundCap:
            m_out.append(" stroke-linecap=\"round\"");
            break;
        default:
            break; // butt, SVG's own default
        }
        switch (m_pen.joinStyle()) {
        case Qt::BevelJoin:
            m_out.append(" stroke-linejoin=\"bevel\"");
            break;
        case Qt::RoundJoin:
            m_out.append(" stroke-linejoin=\"round\"");
            break;
        default:
            m_out.append(" stroke-miterlimit=\"");
            // SVG does not allow a miter limit below 1.
            appendNumber(m_out, std::max(1.0, m_pen.miterLimit()));
            m_out.append('"');
            break;
        }
        if (m_pen.style() != Qt::SolidLine) {
            const QList<qreal> pattern = m_pen.dashPattern();
            if (!pattern.isEmpty()) {
                // Qt's dashes are in pen widths.
                const double unit = m_pen.widthF() > 0.0 ? width : 1.0;
                // With a pen written 2 units wide, the pattern 3, 1 becomes "6 2". The offset
                // below is in pen widths as well and takes the same factor.
                m_out.append(" stroke-dasharray=\"");
                for (qsizetype i = 0; i < pattern.size(); ++i) {
                    if (i)
                        m_out.append(' ');
                    appendNumber(m_out, pattern[i] * unit);
                }
                m_out.append('"');
                if (m_pen.dashOffset() != 0.0) {
                    m_out.append(" stroke-dashoffset=\"");
                    appendNumber(m_out, m_pen.dashOffset() * unit);
                    m_out.append('"');
                }
            }
        }
    }

    void appendOpacity(const char *name, double opacity)
    {
        // Full opacity is SVG's default and needs no attribute.
        if (opacity >= 1.0)
            return;
        m_out.append(' ').append(name).append("=\"");
        appendNumber(m_out, opacity);
        m_out.append('"');
    }

    void appendTransform(const QTransform &t)
    {
        if (t.isIdentity())
            return;
        m_out.append(" transform=\"matrix(");
        // QTransform multiplies row vectors, so its members in this order are the a b c d e f of
        // an SVG matrix, with the shift last.
        const double values[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
        for (int i = 0; i < 6; ++i) {
            if (i)
                m_out.append(' ');
            appendNumber(m_out, values[i]);
        }
        m_out.append(")\"");
    }

    void appendFill(Qt::FillRule rule)
    {
        // Has to be called while the element's start tag is still open, since it adds attributes
        // to it.
        const Qt::BrushStyle style = m_brush.style();
        if (style == Qt::NoBrush) {
            m_out.append(" fill=\"none\"");
            return;
        }
        QColor color = m_brush.color();
        if (style == Qt::LinearGradientPattern || style == Qt::RadialGradientPattern) {
            // Puts the definition in front of the current element and leaves its id in m_ids, so
            // the reference must be written before anything else takes an id. Opacity is already
            // in the gradient's stops.
            appendGradient();
            m_out.append(" fill=\"url(#g");
            m_out.append(QByteArray::number(m_ids));
            m_out.append(")\"");
        } else {
            // Reached for gradients that are neither linear nor radial, which are drawn flat in
            // the colour of their first stop. Hatch patterns are drawn solid in the brush's
            // colour.
            if (const QGradient *gradient = m_brush.gradient();
                gradient && !gradient->stops().isEmpty())
                color = gradient->stops().first().second;
            m_out.append(" fill=\"");
            appendColor(m_out, color);
            m_out.append('"');
            appendOpacity("fill-opacity", color.alphaF() * m_opacity);
        }
        // The winding rule is SVG's default, "nonzero", and is left out.
        if (rule == Qt::OddEvenFill)
            m_out.append(" fill-rule=\"evenodd\"");
    }

    /// A gradient definition just before the shape that uses it, in device coordinates.
    void appendGradient()
    {
        const QGradient *gradient = m_brush.gradient();
        const int id = ++m_ids;
        // Qt applies the left factor first: the brush's own transform, then the painter's. The
        // shape is already in device coordinates, so the gradient has to be brought there as well.
        const QTransform t = m_brush.transform() * m_transform;
        QByteArray def;
        // The pending output moves to def, leaving m_out empty so that the append helpers can
        // build the definition there. At the end it is inserted before the last "<" of the pending
        // text, which starts the current element, and swapped back. This relies on nothing being
        // flushed between beginElement and this call.
        std::swap(def, m_out);
        if (gradient->type() == QGradient::LinearGradient) {
            // The cast follows the gradient's type; appendFill calls this only for linear and
            // radial gradients, so the else branch is radial.
            const auto *linear = static_cast<const QLinearGradient *>(gradient);
            m_out.append("<defs><linearGradient id=\"g").append(QByteArray::number(id));
            m_out.append("\" gradientUnits=\"userSpaceOnUse\" x1=\"");
            appendNumber(m_out, linear->start().x());
            m_out.append("\" y1=\"");
            appendNumber(m_out, linear->start().y());
            m_out.append("\" x2=\"");
            appendNumber(m_out, linear->finalStop().x());
            m_out.append("\" y2=\"");
            appendNumber(m_out, linear->finalStop().y());
            m_out.append('"');
        } else {
            const auto *radial = static_cast<const QRadialGradient *>(gradient);
            m_out.append("<defs><radialGradient id=\"g").append(QByteArray::number(id));
            m_out.append("\" gradientUnits=\"userSpaceOnUse\" cx=\"");
            appendNumber(m_out, radial->center().x());
            m_out.append("\" cy=\"");
            appendNumber(m_out, radial->center().y());
            m_out.append("\" r=\"");
            appendNumber(m_out, radial->radius());
            m_out.append("\" fx=\"");
            appendNumber(m_out, radial->focalPoint().x());
            m_out.append("\" fy=\"");
            appendNumber(m_out, radial->focalPoint().y());
            m_out.append('"');
        }
        if (!t.isIdentity()) {
            m_out.append(" gradientTransform=\"matrix(");
            const double values[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
            for (int i = 0; i < 6; ++i) {
                if (i)
                    m_out.append(' ');
                appendNumber(m_out, values[i]);
            }
            m_out.append(")\"");
        }
        // Pad spread is the SVG default and needs no attribute.
        if (gradient->spread() == QGradient::ReflectSpread)
            m_out.append(" spreadMethod=\"reflect\"");
        else if (gradient->spread() == QGradient::RepeatSpread)
            m_out.append(" spreadMethod=\"repeat\"");
        m_out.append('>');
        for (const QGradientStop &stop : gradient->stops()) {
            m_out.append("<stop offset=\"");
            appendNumber(m_out, stop.first);
            m_out.append("\" stop-color=\"");
            appendColor(m_out, stop.second);
            m_out.append('"');
            // The painter's opacity is multiplied into every stop, as a gradient fill gets no
            // fill-opacity: a stop with alpha 0.5 at opacity 0.5 is written as 0.25.
            appendOpacity("stop-opacity", stop.second.alphaF() * m_opacity);
            m_out.append("/>");
        }
        m_out.append(gradient->type() == QGradient::LinearGradient ? "</linearGradient></defs>\n"
                                                                   : "</radialGradient></defs>\n");
        // The definition goes before the element that was being written.
        def.insert(def.lastIndexOf('<'), m_out);
        std::swap(def, m_out);
    }

    void beginElement(const char *start)
    {
        // Must come first, because it may close a group and write definitions and a new start tag,
        // none of which can stand inside an element.
        ensureGroup();
        m_out.append(start);
    }

    void endElement()
    {
        // Overrides the stroke inherited from a group opened for another shape's pen. A group
        // opened without a pen already says "none".
        if (m_pen.style() == Qt::NoPen && m_groupPen.style() != Qt::NoPen)
            m_out.append(" stroke=\"none\"");
        m_out.append("/>\n");
        // Flushing waits until the element is complete, so appendGradient can still find its start
        // in m_out.
        if (m_out.size() >= kFlushSize)
            flush(false);
    }

    bool flush(bool always)
    {
        // Small pieces are gathered to save writes; begin and end pass true to force the text out.
        if (!always && m_out.size() < kFlushSize)
            return m_ok;
        // A short write counts as a failure. After one nothing more is written, but the buffer is
        // still emptied, so painting on does not pile up memory.
        if (m_ok && !m_out.isEmpty() && m_output.write(m_out) != m_out.size())
            m_ok = false;
        m_out.clear();
        return m_ok;
    }

    // Held by reference, so the device must outlive the engine.
    QIODevice &m_output;
    QSizeF m_size;
    QString m_title;
    // Text not yet handed to the output.
    QByteArray m_out;
    // Once false it stays false.
    bool m_ok = true;

    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    double m_opacity = 1.0;
    // In device coordinates; it counts only while m_clipEnabled is set.
    std::optional<QPainterPath> m_clip;
    bool m_clipEnabled = false;

    bool m_groupOpen = false;
    // This and the next three fields describe the group written last, not the painter's current
    // state.
    QPen m_groupPen{Qt::NoPen};
    double m_groupOpacity = 1.0;
    double m_groupScale = 1.0;
    std::optional<QPainterPath> m_groupClip;
    int m_clipId = 0;
    // The last id given out, for clips and gradients alike.
    int m_ids = 0;
};

// Nothing is written here; the header goes out when a QPainter begins on this device.
SvgWriter::SvgWriter(QIODevice &output, QSizeF size, const QString &title)
    : m_size(size), m_engine(std::make_unique<Engine>(output, size, title))
{
}

// Defaulted here because unique_ptr needs the complete Engine to delete it.
SvgWriter::~SvgWriter() = default;

QPaintEngine *SvgWriter::paintEngine() const
{
    return m_engine.get();
}

bool SvgWriter::ok() const
{
    return m_engine->ok();
}

int SvgWriter::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        // Rounded up so that a fractional size is covered whole: 595.28 points report 596.
        return int(std::ceil(m_size.width()));
    case PdmHeight:
        return int(std::ceil(m_size.height()));
    case PdmWidthMM:
        // Points to millimetres: 612 * 25.4 / 72 = 215.9, reported as 216.
        return int(std::lround(m_size.width() * 25.4 / 72.0));
    case PdmHeightMM:
        return int(std::lround(m_size.height() * 25.4 / 72.0));
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        // At 72 dots per inch a font's point size equals its size in units.
        return 72;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Qt expects this ratio as a fixed-point number; the bare factor stands for a ratio of 1.
        return int(devicePixelRatioFScale());
    }
    return 0;
}
