// The links of the linked series: a line from each point to the next, with an arrowhead at its
// middle. Into an image they are drawn band by band on every core, and the screen keeps what it
// drew for the next pass while nothing they depend on changes.
#include "PDFView.h"

#include "PlotDocument.h"
#include "platform/Parallel.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>

namespace {

/// The centres of one linked series' points that have a place, in series order.
struct LinkedPoints
{
    QColor color;
    std::vector<QPointF> centres;
};

// Below this many links one thread draws them all.
constexpr std::size_t kLinksPerPart = 16384;

inline std::uint64_t mixBits(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// The linked series' centres, gathered on every core for a long series; with a hash of them
/// when fingerprint is given.
std::vector<LinkedPoints> linkedPoints(const PlotDocument &document, std::uint64_t *fingerprint)
{
    std::vector<LinkedPoints> result;
    std::uint64_t h = 0x452821e638d01377ULL;
    for (const Controller *serie : document.fileArray()) {
        if (!serie->isLinked())
            continue;
        const auto &points = serie->dataArray();
        LinkedPoints linked{serie->color().toQColor(), {}};
        const std::size_t parts = Parallel::partCount(points.size(), kLinksPerPart);
        std::vector<std::vector<QPointF>> centres(parts);
        std::vector<std::uint64_t> hashes(parts, 0);
        Parallel::forParts(points.size(), kLinksPerPart, [&](std::size_t part, std::size_t first,
                                                            std::size_t last) {
            std::vector<QPointF> &mine = centres[part];
            mine.reserve(last - first);
            std::uint64_t partHash = 0;
            for (std::size_t i = first; i < last; ++i) {
                // Points sorted by height lie all over the heap: ask for the next ones early.
                if (i + 16 < last)
                    __builtin_prefetch(points[i + 16]);
                const DataPoint *point = points[i];
                // A point without a place is skipped: its neighbours join each other.
                if (!point->hasPlace())
                    continue;
                const QPointF c(point->Xlocation(), point->Ylocation());
                mine.push_back(c);
                if (fingerprint)
                    partHash = mixBits(mixBits(partHash, bitsOf(c.x())), bitsOf(c.y()));
            }
            hashes[part] = partHash;
        });
        std::size_t total = 0;
        for (const auto &part : centres)
            total += part.size();
        linked.centres.reserve(total);
        for (std::size_t part = 0; part < parts; ++part) {
            linked.centres.insert(linked.centres.end(), centres[part].begin(), centres[part].end());
            h = mixBits(h, hashes[part]);
        }
        h = mixBits(mixBits(h, linked.color.rgba64()), total);
        result.push_back(std::move(linked));
    }
    if (fingerprint)
        *fingerprint = h;
    return result;
}

QPen linkPen(const QPainter &painter, const QColor &color)
{
    // A 1-unit line; at one device unit per unit a cosmetic pen is that line, and PDF writes it
    // as a plain stroke.
    QPen pen(color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QTransform &t = painter.worldTransform();
    pen.setCosmetic(std::abs(std::abs(t.m11()) - 1.0) < 1e-6 &&
                    std::abs(std::abs(t.m22()) - 1.0) < 1e-6 && !t.isRotating());
    return pen;
}

/// The arrowhead of the link from p1 to p2: its tip on the middle, its two arms of 6 units
/// (times the canvas scale) back at 45 degrees on either side.
inline void arrowhead(QPointF p1, QPointF p2, float s, QPointF corners[3])
{
    const QPointF tip = p1 + (p2 - p1) / 2.0;
    const QPointF d = p2 - p1;
    const double length = std::hypot(d.x(), d.y());
    const double ux = d.x() / length, uy = d.y() / length;
    // The arms (-6s, 0) and (0, -6s) turned by the link's angle less 45 degrees.
    const double c = (ux + uy) * M_SQRT1_2, si = (uy - ux) * M_SQRT1_2;
    const double arm = 6.0 * double(s);
    corners[0] = tip;
    corners[1] = tip + QPointF(-arm * c, -arm * si);
    corners[2] = tip + QPointF(arm * si, -arm * c);
}

/// The drawing every output but an image gets, in the painter's own coordinates: one line and
/// one filled and outlined arrowhead per link. Within a series every link has the same colour,
/// so the lines go first in long runs and the arrowheads after them, each with one pen and one
/// brush: PDF then sets its graphics state twice a series rather than three times a link.
void drawLinksAsVectors(QPainter &painter, float s, const std::vector<LinkedPoints> &series)
{
    std::vector<QLineF> lines;
    for (const LinkedPoints &serie : series) {
        const std::vector<QPointF> &points = serie.centres;
        painter.setPen(linkPen(painter, serie.color));
        painter.setBrush(Qt::NoBrush);
        for (std::size_t j = 1; j < points.size(); ++j) {
            lines.emplace_back(points[j - 1], points[j]);
            if (lines.size() == 4096 || j + 1 == points.size()) {
                painter.drawLines(lines.data(), int(lines.size()));
                lines.clear();
            }
        }
        painter.setBrush(serie.color);
        for (std::size_t j = 1; j < points.size(); ++j) {
            // Two samples at one place give no direction to point in.
            if (points[j - 1] == points[j])
                continue;
            QPointF corners[3];
            arrowhead(points[j - 1], points[j], s, corners);
            painter.drawPolygon(corners, 3);
        }
    }
}

/// The image a painter paints straight into, with the one rectangle it is clipped to, when
/// nothing else stands between: no rotation, plain source-over at full opacity.
QImage *imageTarget(const QPainter &painter, QRect &deviceClip)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster ||
        painter.device()->devType() != QInternal::Image)
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.opacity() != 1.0)
        return nullptr;
    auto *image = static_cast<QImage *>(painter.device());
    deviceClip = image->rect();
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        if (clip.rectCount() > 1)
            return nullptr;
        deviceClip &= t.mapRect(QRectF(clip.boundingRect())).toAlignedRect();
    }
    return image;
}

/// Draws the links into the rows of image between each band's top and bottom, every band on its
/// own core with its own painter: each band draws its links in order, so every pixel ends as if
/// one painter had drawn them all.
void drawLinksInBands(QImage &image, const QTransform &transform, const QRect &clip,
                      bool antialiased, float s, const std::vector<LinkedPoints> &series,
                      const std::vector<QPen> &pens)
{
    std::size_t links = 0;
    for (const LinkedPoints &serie : series)
        links += serie.centres.size();
    if (links == 0 || clip.isEmpty())
        return;
    const int bands =
        std::max(1, std::min(int(Parallel::partCount(links, kLinksPerPart)), clip.height() / 8));
    const double m22 = transform.m22(), dy = transform.dy();
    // How far below and above its ends a link's ink can reach, in device rows.
    const double reach = std::abs(m22) * 6.0 * double(s) + 2.0 + std::abs(m22);
    Parallel::forParts(std::size_t(bands), 1, [&](std::size_t, std::size_t first,
                                                  std::size_t last) {
        for (std::size_t band = first; band < last; ++band) {
            const int top = clip.top() + int(band) * clip.height() / bands;
            const int bottom = clip.top() + int(band + 1) * clip.height() / bands;
            if (bottom <= top)
                continue;
            QImage rows(image.scanLine(top), image.width(), bottom - top, image.bytesPerLine(),
                        image.format());
            QPainter painter(&rows);
            painter.setRenderHint(QPainter::Antialiasing, antialiased);
            painter.setClipRect(QRect(clip.left(), 0, clip.width(), bottom - top));
            painter.setTransform(transform * QTransform::fromTranslate(0, -top));
            const double low = top - reach, high = bottom + reach;
            // Within one series every link has the same colour, and blending one colour over
            // itself gives the same pixels in any order: the lines go in long runs, then the
            // arrowheads.
            std::vector<QLineF> lines;
            for (std::size_t k = 0; k < series.size(); ++k) {
                const std::vector<QPointF> &points = series[k].centres;
                painter.setPen(pens[k]);
                painter.setBrush(series[k].color);
                const auto drawLines = [&] {
                    painter.drawLines(lines.data(), int(lines.size()));
                    lines.clear();
                };
                for (std::size_t j = 1; j < points.size(); ++j) {
                    const QPointF p1 = points[j - 1], p2 = points[j];
                    const double y1 = m22 * p1.y() + dy, y2 = m22 * p2.y() + dy;
                    if (std::max(y1, y2) < low || std::min(y1, y2) > high)
                        continue;
                    lines.emplace_back(p1, p2);
                    if (lines.size() == 4096)
                        drawLines();
                }
                drawLines();
                for (std::size_t j = 1; j < points.size(); ++j) {
                    const QPointF p1 = points[j - 1], p2 = points[j];
                    const double y = m22 * (p1.y() + p2.y()) / 2.0 + dy;
                    if (y < low || y > high || p1 == p2)
                        continue;
                    QPointF corners[3];
                    arrowhead(p1, p2, s, corners);
                    painter.drawPolygon(corners, 3);
                }
            }
        }
    });
}

} // namespace

/// What the screen drew of the links in its last pass, and what they were drawn from.
struct PDFView::LinksLayer
{
    QImage image;
    std::uint64_t fingerprint = 0;
    bool valid = false;
};

PDFView::LinksLayerHolder::LinksLayerHolder() = default;
PDFView::LinksLayerHolder::~LinksLayerHolder() = default;

void PDFView::drawLinks(QPainter &painter, float s)
{
    if (!m_documentController)
        return;
    QRect clip;
    QImage *target = imageTarget(painter, clip);
    const bool keep = target && m_keepsDrawnPoints;
    std::uint64_t fingerprint = 0;
    const std::vector<LinkedPoints> series =
        linkedPoints(*m_documentController, keep ? &fingerprint : nullptr);
    if (!target) {
        drawLinksAsVectors(painter, s, series);
        return;
    }
    if (!keep && series.empty())
        return;
    std::vector<QPen> pens;
    for (const LinkedPoints &serie : series)
        pens.push_back(linkPen(painter, serie.color));
    const QTransform transform = painter.deviceTransform();
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    if (!keep) {
        drawLinksInBands(*target, transform, clip, antialiased, s, series, pens);
        return;
    }

    if (!m_linksLayer.layer)
        m_linksLayer.layer = std::make_unique<LinksLayer>();
    LinksLayer &layer = *m_linksLayer.layer;
    const auto chainDouble = [&](double v) { fingerprint = mixBits(fingerprint, bitsOf(v)); };
    for (double v : {transform.m11(), transform.m22(), transform.dx(), transform.dy(), double(s)})
        chainDouble(v);
    fingerprint = mixBits(mixBits(fingerprint, std::uint64_t(clip.left()) << 32 | std::uint32_t(clip.top())),
                          std::uint64_t(clip.width()) << 32 | std::uint32_t(clip.height()));
    fingerprint = mixBits(fingerprint, std::uint64_t(antialiased) << 1 | pens.empty());
    fingerprint = mixBits(fingerprint, std::uint64_t(target->width()) << 32 | std::uint32_t(target->height()));
    if (series.empty()) {
        layer.valid = false;
        return;
    }
    if (!layer.valid || layer.fingerprint != fingerprint || layer.image.size() != target->size()) {
        if (layer.image.size() != target->size())
            layer.image = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
        layer.image.fill(Qt::transparent);
        drawLinksInBands(layer.image, transform, clip, antialiased, s, series, pens);
        layer.fingerprint = fingerprint;
        layer.valid = true;
    }
    layer.image.setDevicePixelRatio(target->devicePixelRatio());
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(0.0, 0.0), layer.image);
    painter.restore();
}
