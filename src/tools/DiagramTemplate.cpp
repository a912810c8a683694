// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagramTemplate.h"

#include "plotview/PagePlacement.h"

#include "plotview/PDFView.h"
#include "plotview/PlaneGeometry.h"
#include "points/DataPoint.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>

namespace {

constexpr double kS = DataPoint::kHeight, kT = DataPoint::kSlope;
constexpr double kLeftX = DataPoint::kLeftX, kBaseY = DataPoint::kBaseY;

// Line widths and text sizes of the drawing, in points.
constexpr double kFrameWidth = 0.8, kLimitWidth = 0.45, kLineWidth = 0.6;
constexpr double kTickLength = 3.5, kTickTextSize = 6.0, kApexTextSize = 9.0;
constexpr double kKeyTextSize = 6.0;
constexpr double kLargestLabel = 8.0, kSmallestName = 6.0, kSmallestCode = 5.0;
// Room kept between a label and its field's limits.
constexpr double kLabelMargin = 1.2;
// How far outside its side a label of a thin field sits.
constexpr double kOutsideDistance = 14.0;

/// Text measures at any size from one large reference font, whatever the screen's resolution.
class Measure
{
public:
    static const Measure &of(bool bold)
    {
        static const Measure regular(false), boldface(true);
        return bold ? boldface : regular;
    }
    double width(const QString &text, double size) const
    {
        return m_metrics.horizontalAdvance(text) * size / kReference;
    }
    double capHeight(double size) const { return m_metrics.capHeight() * size / kReference; }
    /// The descender of the letters, not the font's whole descent with its line gap.
    double descender(double size) const { return 0.21 * size; }

    static constexpr double kReference = 100.0;

private:
    explicit Measure(bool bold) : m_metrics(referenceFont(bold)) {}

public:
    /// The font text is set in, at kReference pixels: drawn scaled, since a PDF page would
    /// round a fractional point size to a whole one.
    static QFont referenceFont(bool bold)
    {
        QFont font(PDFView::legendFontFamily());
        font.setPixelSize(int(kReference));
        font.setBold(bold);
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }
    QFontMetricsF m_metrics;
};

double linePitch(double size)
{
    return 1.12 * size;
}

/// The boxes of the lines of a text block centred at centre (page points, y up), margin added.
std::vector<PlaneGeometry::Box> lineBoxes(const QStringList &lines, double size, QPointF centre,
                                          double margin)
{
    const Measure &measure = Measure::of(false);
    const double pitch = linePitch(size), cap = measure.capHeight(size);
    const double descender = measure.descender(size);
    std::vector<PlaneGeometry::Box> boxes;
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        // Baseline of line i, y up: the block's middle lies between cap height and descender.
        const double baseline =
            centre.y() + (n - 1) * pitch / 2.0 - i * pitch - (cap - descender) / 2.0;
        const double half = measure.width(lines[i], size) / 2.0;
        boxes.push_back(PlaneGeometry::Box{centre.x() - half - margin,
                                           baseline - descender - margin,
                                           centre.x() + half + margin, baseline + cap + margin});
    }
    return boxes;
}

bool polygonHolds(const std::vector<QPointF> &polygon, QPointF p)
{
    return PlaneGeometry::crossingsHold(
        polygon.size(), [&](std::size_t i) { return polygon[i].x(); },
        [&](std::size_t i) { return polygon[i].y(); }, p.x(), p.y());
}

bool polygonHoldsBox(const std::vector<QPointF> &polygon, const PlaneGeometry::Box &box)
{
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        if (PlaneGeometry::segmentMeetsBox(a.x(), a.y(), b.x(), b.y(), box))
            return false;
    }
    return polygonHolds(polygon, QPointF(box.x0, box.y0));
}

/// Whether lines at size, centred at centre, lie inside the polygon with the margin to spare.
bool fits(const std::vector<QPointF> &polygon, const QStringList &lines, double size,
          QPointF centre)
{
    for (const PlaneGeometry::Box &box : lineBoxes(lines, size, centre, kLabelMargin))
        if (!polygonHoldsBox(polygon, box))
            return false;
    return true;
}

/// Signed distance from p to the polygon's boundary: positive inside.
double signedDistance(const std::vector<QPointF> &polygon, QPointF p)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        nearest = std::min(nearest, PlaneGeometry::squaredDistanceToSegment(p.x(), p.y(), a.x(),
                                                                            a.y(), b.x(), b.y()));
    }
    return (polygonHolds(polygon, p) ? 1.0 : -1.0) * std::sqrt(nearest);
}

/// The ways to set text on one to three lines, breaking at spaces, each with the narrowest
/// widest line for its count of lines.
std::vector<QStringList> wrappings(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<QStringList> result{{text}};
    const Measure &measure = Measure::of(false);
    const auto widest = [&](const QStringList &lines) {
        double w = 0.0;
        for (const QString &line : lines)
            w = std::max(w, measure.width(line, 1.0));
        return w;
    };
    const auto join = [&](qsizetype from, qsizetype to) {
        return words.mid(from, to - from).join(QLatin1Char(' '));
    };
    const qsizetype n = words.size();
    QStringList best;
    for (qsizetype a = 1; a < n; ++a) {
        const QStringList lines{join(0, a), join(a, n)};
        if (best.isEmpty() || widest(lines) < widest(best))
            best = lines;
    }
    if (!best.isEmpty())
        result.push_back(best);
    best.clear();
    for (qsizetype a = 1; a < n; ++a)
        for (qsizetype b = a + 1; b < n; ++b) {
            const QStringList lines{join(0, a), join(a, b), join(b, n)};
            if (best.isEmpty() || widest(lines) < widest(best))
                best = lines;
        }
    if (!best.isEmpty())
        result.push_back(best);
    return result;
}

enum class Side
{
    Base,
    Left,
    Right,
    None
};

/// The side of the triangle an edge lies on, if any.
Side sideOf(const Composition &a, const Composition &b)
{
    constexpr double e = 1e-9;
    if (a.top < e && b.top < e)
        return Side::Base;
    if (a.right < e && b.right < e)
        return Side::Left;
    if (a.left < e && b.left < e)
        return Side::Right;
    return Side::None;
}

/// The outward unit normal of a side, page y up.
QPointF outwardNormal(Side side)
{
    switch (side) {
    case Side::Base:
        return QPointF(0.0, -1.0);
    case Side::Left:
        return QPointF(-Diagram::kHalfSqrt3, 0.5);
    case Side::Right:
        return QPointF(Diagram::kHalfSqrt3, 0.5);
    case Side::None:
        break;
    }
    return QPointF();
}

/// The share, 0 to 1, that the ticks of a side count: Top on the left side, Right on the right
/// side, Left on the base, each growing towards the corner the side runs to anticlockwise.
double tickShare(Side side, const Composition &c)
{
    switch (side) {
    case Side::Base:
        return c.left / 100.0;
    case Side::Left:
        return c.top / 100.0;
    case Side::Right:
        return c.right / 100.0;
    case Side::None:
        break;
    }
    return 0.0;
}

Composition onSide(Side side, double share)
{
    const double v = 100.0 * share;
    switch (side) {
    case Side::Base:
        return Composition{0.0, v, 100.0 - v};
    case Side::Left:
        return Composition{v, 100.0 - v, 0.0};
    case Side::Right:
        return Composition{100.0 - v, 0.0, v};
    case Side::None:
        break;
    }
    return Composition{};
}

/// y up to the painter's y down.
QPointF down(QPointF p)
{
    return QPointF(p.x(), DiagramTemplate::kPageSize - p.y());
}

/// Draws text at size with its baseline starting at at (painter coordinates, y down).
void drawTextAt(QPainter &painter, const QString &text, double size, QPointF at, bool bold = false)
{
    painter.save();
    painter.translate(at);
    painter.scale(size / Measure::kReference, size / Measure::kReference);
    painter.setFont(Measure::referenceFont(bold));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(0.0, 0.0), text);
    painter.restore();
}

/// Draws one line of text centred on centre (y up), its middle between cap height and
/// descender there.
void drawCentredLine(QPainter &painter, const QString &text, double size, QPointF centre,
                     bool bold = false)
{
    const Measure &measure = Measure::of(bold);
    const double width = measure.width(text, size);
    const double lift = (measure.capHeight(size) - measure.descender(size)) / 2.0;
    drawTextAt(painter, text, size, down(centre) + QPointF(-width / 2.0, lift), bold);
}

void drawBlock(QPainter &painter, const QStringList &lines, double size, QPointF centre)
{
    const double pitch = linePitch(size);
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i)
        drawCentredLine(painter, lines[i], size,
                        centre + QPointF(0.0, ((n - 1) / 2.0 - i) * pitch));
}

/// Width and height of a text block.
QSizeF blockSize(const QStringList &lines, double size)
{
    double width = 0.0;
    for (const QString &line : lines)
        width = std::max(width, Measure::of(false).width(line, size));
    return QSizeF(width, (lines.size() - 1) * linePitch(size) + Measure::of(false).capHeight(size) +
                             Measure::of(false).descender(size));
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

DiagramTemplate::DiagramTemplate(Diagram diagram) : m_diagram(std::move(diagram))
{
    for (const DiagramField &field : m_diagram.fields) {
        std::vector<QPointF> polygon;
        for (const Composition &c : field.polygon)
            polygon.push_back(pagePoint(c));
        m_polygons.push_back(std::move(polygon));
    }
    layOutLabels();
}

QPointF DiagramTemplate::pagePoint(const Composition &c)
{
    return PagePlacement::pagePoint(c);
}

Composition DiagramTemplate::compositionAt(QPointF page)
{
    return PagePlacement::compositionAt(page);
}

QPointF DiagramTemplate::visualCentre(const std::vector<QPointF> &polygon, double precision)
{
    // Best-first search over square cells, after Garcia-Castellanos and Lombardo: a cell is
    // split only while its best possible point could beat the best found so far.
    double x0 = polygon[0].x(), x1 = x0, y0 = polygon[0].y(), y1 = y0;
    for (const QPointF &p : polygon) {
        x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
    }
    struct Cell
    {
        QPointF centre;
        double half, distance, potential;
    };
    const auto cell = [&](QPointF c, double half) {
        const double d = signedDistance(polygon, c);
        return Cell{c, half, d, d + half * std::sqrt(2.0)};
    };
    const auto lower = [](const Cell &a, const Cell &b) { return a.potential < b.potential; };
    std::priority_queue<Cell, std::vector<Cell>, decltype(lower)> queue(lower);
    const double size = std::min(x1 - x0, y1 - y0);
    if (size <= 0.0)
        return polygon[0];
    const double half = size / 2.0;
    for (double x = x0; x < x1; x += size)
        for (double y = y0; y < y1; y += size)
            queue.push(cell(QPointF(x + half, y + half), half));
    // Start from the vertex mean, which wins for shapes whose pole it is.
    QPointF mean;
    for (const QPointF &p : polygon)
        mean += p;
    Cell best = cell(mean / double(polygon.size()), 0.0);
    while (!queue.empty()) {
        const Cell c = queue.top();
        queue.pop();
        if (c.distance > best.distance)
            best = c;
        if (c.potential - best.distance <= precision)
            continue;
        const double h = c.half / 2.0;
        for (const QPointF offset :
             {QPointF(-h, -h), QPointF(h, -h), QPointF(-h, h), QPointF(h, h)})
            queue.push(cell(c.centre + offset, h));
    }
    // Where the deepest points form a ridge (a trapezoid), the one nearest the centroid of
    // the area is the visual centre.
    double area = 0.0, cx = 0.0, cy = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double cross = a.x() * b.y() - b.x() * a.y();
        area += cross;
        cx += (a.x() + b.x()) * cross;
        cy += (a.y() + b.y()) * cross;
    }
    if (std::fabs(area) > 1e-12) {
        const QPointF centroid(cx / (3.0 * area), cy / (3.0 * area));
        const double deep = best.distance - std::max(precision, 0.02 * best.distance);
        double lo = 0.0, hi = 1.0;
        if (signedDistance(polygon, centroid) >= deep)
            return centroid;
        for (int i = 0; i < 30; ++i) {
            const double mid = (lo + hi) / 2.0;
            (signedDistance(polygon, best.centre + (centroid - best.centre) * mid) >= deep ? lo
                                                                                           : hi) =
                mid;
        }
        return best.centre + (centroid - best.centre) * lo;
    }
    return best.centre;
}

void DiagramTemplate::layOutLabels()
{
    for (std::size_t f = 0; f < m_diagram.fields.size(); ++f) {
        const DiagramField &field = m_diagram.fields[f];
        const std::vector<QPointF> &polygon = m_polygons[f];
        TemplateLabel label;
        label.field = int(f);
        const QPointF pole = visualCentre(polygon);
        label.centre = pole;

        // Where text can go: the pole first, then other points deep enough for a line of
        // text, nearest the pole first.
        std::vector<QPointF> places{pole};
        {
            double x0 = pole.x(), x1 = x0, y0 = pole.y(), y1 = y0;
            for (const QPointF &p : polygon) {
                x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
                y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
            }
            std::vector<QPointF> others;
            for (double x = x0; x <= x1; x += 1.5)
                for (double y = y0; y <= y1; y += 1.5)
                    if (signedDistance(polygon, QPointF(x, y)) > kSmallestCode / 2.0)
                        others.emplace_back(x, y);
            const auto away = [&](QPointF p) {
                const QPointF d = p - pole;
                return d.x() * d.x() + d.y() * d.y();
            };
            std::sort(others.begin(), others.end(),
                      [&](QPointF a, QPointF b) { return away(a) < away(b); });
            places.insert(places.end(), others.begin(), others.end());
        }

        // The name where it fits, on as few lines and as large as it can, near the pole; else
        // the code the same way. Text stays upright, so that text extraction reads it whole.
        for (const bool code : {false, true}) {
            if (code && field.code.isEmpty())
                continue;
            const std::vector<QStringList> texts =
                code ? std::vector<QStringList>{{field.code}} : wrappings(field.name);
            double bestScore = -1e9;
            for (const QStringList &lines : texts) {
                bool found = false;
                for (double size = kLargestLabel;
                     !found && size >= (code ? kSmallestCode : kSmallestName) - 1e-9; size -= 0.5) {
                    for (const QPointF &place : places) {
                        if (!fits(polygon, lines, size, place))
                            continue;
                        const QPointF d = place - pole;
                        const double score =
                            size - 0.75 * double(lines.size() - 1) - 0.1 * std::hypot(d.x(), d.y());
                        if (score > bestScore) {
                            bestScore = score;
                            label.lines = lines;
                            label.size = size;
                            label.centre = place;
                            label.isCode = code;
                        }
                        found = true;
                        break;
                    }
                }
            }
            if (!label.lines.isEmpty())
                break;
        }
        if (label.lines.isEmpty()) {
            // Too thin for any text: beside the longest stretch of its side of the triangle.
            label.inside = false;
            label.isCode = !field.code.isEmpty();
            label.lines = QStringList{label.isCode ? field.code : field.name};
            label.size = kSmallestName;
            Side side = Side::None;
            double longest = 0.0, from = 0.0, to = 0.0;
            for (std::size_t i = 0; i < field.polygon.size(); ++i) {
                const Composition &a = field.polygon[i];
                const Composition &b = field.polygon[(i + 1) % field.polygon.size()];
                const Side s = sideOf(a, b);
                const QPointF d = pagePoint(a) - pagePoint(b);
                const double length = std::hypot(d.x(), d.y());
                if (s != Side::None && length > longest) {
                    longest = length;
                    side = s;
                    from = tickShare(s, a);
                    to = tickShare(s, b);
                }
            }
            if (side == Side::None) {
                // Not on a side: the text goes at its centre anyway, where nothing else fits.
                label.inside = true;
                label.centre = visualCentre(polygon);
            } else {
                // Between two ticks, so that the leader passes clear of the tick numbers.
                const double middle = (from + to) / 2.0;
                double share = std::floor(middle * 10.0) / 10.0 + 0.05;
                if (std::fabs(to - from) < 0.1 || share < std::min(from, to) ||
                    share > std::max(from, to))
                    share = middle;
                label.anchor = pagePoint(onSide(side, share));
                // Beyond the tick numbers by its nearest edge.
                const QPointF normal = outwardNormal(side);
                const QSizeF box = blockSize(label.lines, label.size);
                const double reach = std::fabs(normal.x()) * box.width() / 2.0 +
                                     std::fabs(normal.y()) * box.height() / 2.0;
                label.centre = label.anchor + normal * (kOutsideDistance + reach);
            }
        }
        m_labels.push_back(label);
    }
}

std::vector<int> DiagramTemplate::keyedFields() const
{
    std::vector<int> fields;
    for (const TemplateLabel &label : m_labels)
        if (label.isCode)
            fields.push_back(label.field);
    return fields;
}

void DiagramTemplate::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF left = pagePoint({0, 100, 0}), right = pagePoint({0, 0, 100}),
                  apex = pagePoint({100, 0, 0});
    const auto pen = [](double width) {
        return QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    };

    // The limits between fields, each once; the sides of the triangle are the frame's.
    using Key = std::pair<std::pair<qint64, qint64>, std::pair<qint64, qint64>>;
    const auto pointKey = [](QPointF p) {
        return std::make_pair(qRound64(p.x() * 1e6), qRound64(p.y() * 1e6));
    };
    const auto segmentKey = [&](QPointF a, QPointF b) {
        auto ka = pointKey(a), kb = pointKey(b);
        return ka < kb ? Key{ka, kb} : Key{kb, ka};
    };
    std::set<Key> drawn;
    QPainterPath limits;
    for (std::size_t f = 0; f < m_diagram.fields.size(); ++f) {
        const DiagramField &field = m_diagram.fields[f];
        for (std::size_t i = 0; i < field.polygon.size(); ++i) {
            const Composition &a = field.polygon[i];
            const Composition &b = field.polygon[(i + 1) % field.polygon.size()];
            if (sideOf(a, b) != Side::None)
                continue;
            const QPointF pa = pagePoint(a), pb = pagePoint(b);
            if (!drawn.insert(segmentKey(pa, pb)).second)
                continue;
            limits.moveTo(down(pa));
            limits.lineTo(down(pb));
        }
    }
    painter.strokePath(limits, pen(kLimitWidth));

    // The diagram's own lines, dashed, where they do not run along a limit already drawn.
    QPen dashed = pen(kLineWidth);
    dashed.setDashPattern({3.0 / kLineWidth, 2.0 / kLineWidth});
    for (const DiagramLine &line : m_diagram.lines) {
        QPainterPath path;
        bool open = false;
        for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
            const QPointF pa = pagePoint(line.points[i]), pb = pagePoint(line.points[i + 1]);
            if (drawn.count(segmentKey(pa, pb))) {
                open = false;
                continue;
            }
            if (!open)
                path.moveTo(down(pa));
            path.lineTo(down(pb));
            open = true;
        }
        painter.strokePath(path, dashed);
    }

    // Ticks at every tenth, along the lines of the share they count, with its percentage.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    QPainterPath ticks;
    const struct
    {
        Side side;
        QPointF direction; // outward along the lines of constant share
    } sides[] = {{Side::Left, QPointF(-1.0, 0.0)},
                 {Side::Right, QPointF(0.5, Diagram::kHalfSqrt3)},
                 {Side::Base, QPointF(0.5, -Diagram::kHalfSqrt3)}};
    const Measure &measure = Measure::of(false);
    for (const auto &side : sides) {
        for (int k = 1; k <= 9; ++k) {
            const QPointF at = pagePoint(onSide(side.side, k / 10.0));
            const QPointF end = at + side.direction * kTickLength;
            ticks.moveTo(down(at));
            ticks.lineTo(down(end));
            const QString text = QString::number(10 * k);
            const double w = measure.width(text, kTickTextSize) / 2.0;
            const double h = (measure.capHeight(kTickTextSize)) / 2.0;
            const double dx = std::fabs(side.direction.x()), dy = std::fabs(side.direction.y());
            const double reach = std::min(dx > 1e-9 ? w / dx : 1e9, dy > 1e-9 ? h / dy : 1e9);
            drawCentredLine(painter, text, kTickTextSize, end + side.direction * (1.2 + reach));
        }
    }
    painter.strokePath(ticks, pen(kLimitWidth));

    QPainterPath frame;
    frame.moveTo(down(left));
    frame.lineTo(down(right));
    frame.lineTo(down(apex));
    frame.closeSubpath();
    painter.strokePath(frame, pen(kFrameWidth));

    // The apex names, a long one broken before its parenthesis.
    const auto apexLines = [](const QString &name) {
        const qsizetype open = name.indexOf(QStringLiteral(" ("));
        return open > 0 ? QStringList{name.left(open), name.mid(open + 1)} : QStringList{name};
    };
    const Measure &bold = Measure::of(true);
    const auto blockWidth = [&](const QStringList &lines, double size) {
        double w = 0.0;
        for (const QString &line : lines)
            w = std::max(w, bold.width(line, size));
        return w;
    };
    {
        const QStringList lines = apexLines(m_diagram.topApex);
        const double pitch = linePitch(kApexTextSize);
        const QPointF centre = apex + QPointF(0.0, 7.0 + (lines.size() - 1) * pitch / 2.0);
        for (int i = 0; i < lines.size(); ++i)
            drawCentredLine(painter, lines[i], kApexTextSize,
                            centre + QPointF(0.0, ((lines.size() - 1) / 2.0 - i) * pitch), true);
    }
    for (const bool isLeft : {true, false}) {
        const QStringList lines = apexLines(isLeft ? m_diagram.leftApex : m_diagram.rightApex);
        double size = kApexTextSize;
        const double room = (isLeft ? left.x() : kPageSize - right.x()) - 6.0;
        while (size > 6.0 && blockWidth(lines, size) > room)
            size -= 0.5;
        const double pitch = linePitch(size);
        const double w = blockWidth(lines, size);
        const QPointF corner = isLeft ? left : right;
        // Beside the corner, below the base's extension, clear of the tick numbers.
        const double x = isLeft ? corner.x() - 3.0 - w / 2.0 : corner.x() + 3.0 + w / 2.0;
        for (int i = 0; i < lines.size(); ++i)
            drawCentredLine(painter, lines[i], size, QPointF(x, corner.y() - 8.0 - i * pitch),
                            true);
    }

    // Field labels; those of thin fields outside their side with a thin leader.
    for (const TemplateLabel &label : m_labels) {
        if (label.inside) {
            drawBlock(painter, label.lines, label.size, label.centre);
            continue;
        }
        // The leader runs along the side's normal up to the text's box.
        const QPointF along = label.centre - label.anchor;
        const QPointF unit = along / std::hypot(along.x(), along.y());
        const QSizeF box = blockSize(label.lines, label.size);
        const double reach =
            std::fabs(unit.x()) * box.width() / 2.0 + std::fabs(unit.y()) * box.height() / 2.0;
        QPainterPath leader;
        leader.moveTo(down(label.anchor + unit * 1.0));
        leader.lineTo(down(label.centre - unit * (reach + 1.5)));
        painter.strokePath(leader, pen(0.3));
        drawBlock(painter, label.lines, label.size, label.centre);
    }

    // The key of the codes shown, in columns under the triangle.
    const std::vector<int> keyed = keyedFields();
    if (!keyed.empty()) {
        const Measure &regular = Measure::of(false);
        double codeWidth = 0.0, nameWidth = 0.0;
        for (int f : keyed) {
            codeWidth = std::max(codeWidth,
                                 bold.width(m_diagram.fields[std::size_t(f)].code, kKeyTextSize));
            nameWidth = std::max(
                nameWidth, regular.width(m_diagram.fields[std::size_t(f)].name, kKeyTextSize));
        }
        const double gap = 4.0, columnGap = 12.0;
        const double columnWidth = codeWidth + gap + nameWidth;
        const double usable = kPageSize - 16.0;
        int columns =
            std::max(1, std::min(3, int((usable + columnGap) / (columnWidth + columnGap))));
        const int rows = int((keyed.size() + std::size_t(columns) - 1) / std::size_t(columns));
        columns = int((keyed.size() + std::size_t(rows) - 1) / std::size_t(rows));
        const double pitch = linePitch(kKeyTextSize) + 0.6;
        const double total = columns * columnWidth + (columns - 1) * columnGap;
        const double x0 = (kPageSize - total) / 2.0;
        const double top = 60.0;
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            const DiagramField &field = m_diagram.fields[std::size_t(keyed[i])];
            const int column = int(i) / rows, row = int(i) % rows;
            const double x = x0 + column * (columnWidth + columnGap);
            const double y = top - row * pitch;
            drawTextAt(painter, field.code, kKeyTextSize, down(QPointF(x, y)), true);
            drawTextAt(painter, field.name, kKeyTextSize, down(QPointF(x + codeWidth + gap, y)));
        }
    }
}

QByteArray DiagramTemplate::pdf(const QString &title) const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Corvane"));
        writer.setTitle(title);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(kPageSize, kPageSize), QPageSize::Point, QString(),
                                     QPageSize::ExactMatch));
        const QString xmp =
            QStringLiteral(
                "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                "  <rdf:Description rdf:about=\"\"\n"
                "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
                "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt>"
                "</dc:title>\n"
                "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li>"
                "</rdf:Alt></dc:description>\n"
                "   <dc:source>%3</dc:source>\n"
                "   <xmp:CreatorTool>Corvane</xmp:CreatorTool>\n"
                "   <pdf:Producer>Corvane</pdf:Producer>\n"
                "  </rdf:Description>\n"
                " </rdf:RDF>\n"
                "</x:xmpmeta>\n"
                "<?xpacket end=\"w\"?>")
                .arg(xmlEscaped(title), xmlEscaped(m_diagram.title),
                     xmlEscaped(m_diagram.source.join(QLatin1Char('\n'))));
        writer.setDocumentXmpMetadata(xmp.toUtf8());
        QPainter painter(&writer);
        draw(painter);
    }
    return data;
}
