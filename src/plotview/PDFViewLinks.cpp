// SPDX-License-Identifier: GPL-3.0-or-later
// The links of the linked series: a line from each point to the next, with an arrowhead at its
// middle. Into an image they are drawn band by band on every core, and the screen keeps what it
// drew for the next pass while nothing they depend on changes.
#include "PDFView.h"

#include "LinePen_p.h"
#include "LinkRaster.h"
#include "LinkedPoints.h"
#include "PdfUnits_p.h"
#include "PixelBlend_p.h"
#include "PlotDocument.h"
#include "platform/Fingerprint.h"
#include "platform/Parallel.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// Below this many links one thread draws them all.
constexpr std::size_t kLinksPerPart = 16384;

/// The drawing every output but an image gets, in the painter's own coordinates: one line and
/// one filled and outlined arrowhead per link. Within a series every link has the same colour,
/// so the lines go first in long runs and the arrowheads after them, each with one pen and one
/// brush: PDF then sets its graphics state twice a series rather than three times a link.
void drawLinksAsVectors(QPainter &painter, float s, const std::vector<LinkedPoints> &series)
{
    // Into a PDF at one device unit per unit, in whole hundredths of a device unit.
    const QTransform canvas = painter.worldTransform();
    const bool fine = PdfUnits::isPdf(painter) && isUnitScale(canvas);
    const auto at = [&](QPointF p) {
        if (!fine)
            return p;
        const QPointF d = canvas.map(p) * PdfUnits::kPerDeviceUnit;
        return QPointF(std::round(d.x()), std::round(d.y()));
    };
    if (fine) {
        painter.save();
        painter.setWorldTransform(PdfUnits::painterTransform());
    }
    std::vector<QLineF> lines;
    for (const LinkedPoints &serie : series) {
        const std::vector<QPointF> &points = serie.centres;
        QPen pen = linePen(painter, serie.color);
        if (fine) {
            pen.setCosmetic(false);
            pen.setWidthF(PdfUnits::kPerDeviceUnit);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (std::size_t j = 1; j < points.size(); ++j) {
            lines.emplace_back(at(points[j - 1]), at(points[j]));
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
            for (QPointF &corner : corners)
                corner = at(corner);
            painter.drawPolygon(corners, 3);
        }
    }
    if (fine)
        painter.restore();
}

/// The arrowheads of one series as images, by direction (in kAngles steps) and by quarter-pixel
/// place: within 0.01 of a turn and 1/8 pixel of the drawn arrowhead, and blended in a fraction
/// of the time a painter takes to fill and outline it. Made on first use, by any band's thread.
class ArrowSprites
{
public:
    static constexpr int kAngles = 512;
    static constexpr int kPhases = 4;

    ArrowSprites(const QTransform &transform, float s, const QPen &pen, const QColor &color,
                 bool antialiased)
        : m_transform(transform.m11(), 0.0, 0.0, transform.m22(), 0.0, 0.0), m_arm(6.0 * double(s)),
          m_pen(pen), m_color(color), m_antialiased(antialiased),
          m_slots(std::size_t(kAngles * kPhases * kPhases))
    {
        const double scale = std::max(std::abs(transform.m11()), std::abs(transform.m22()));
        m_reach = int(std::ceil(m_arm * scale + std::max(1.0, pen.widthF() * scale))) + 2;
    }

    /// Makes every sprite at once, on every core: for a long series, before the parts need them.
    void prepare()
    {
        const std::size_t count = m_slots.size();
        m_made.resize(count);
        Parallel::forParts(count, 64, [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                const int angle = int(i) / (kPhases * kPhases);
                const int phaseY = (int(i) / kPhases) % kPhases, phaseX = int(i) % kPhases;
                m_made[i] = draw(angle, phaseX, phaseY);
                m_slots[i].store(&m_made[i], std::memory_order_release);
            }
        });
    }

    /// Where the tip lies in every sprite, from its top-left corner.
    int reach() const { return m_reach; }

    const Sprite &sprite(int angle, int phaseX, int phaseY)
    {
        std::atomic<const Sprite *> &slot =
            m_slots[std::size_t((angle * kPhases + phaseY) * kPhases + phaseX)];
        if (const Sprite *made = slot.load(std::memory_order_acquire))
            return *made;
        std::lock_guard lock(m_mutex);
        if (const Sprite *made = slot.load(std::memory_order_relaxed))
            return *made;
        Sprite &made = m_made.emplace_back(draw(angle, phaseX, phaseY));
        slot.store(&made, std::memory_order_release);
        return made;
    }

private:
    Sprite draw(int angle, int phaseX, int phaseY) const
    {
        const int size = 2 * m_reach + 1;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, m_antialiased);
            painter.setTransform(m_transform *
                                 QTransform::fromTranslate(m_reach + double(phaseX) / kPhases,
                                                           m_reach + double(phaseY) / kPhases));
            painter.setPen(m_pen);
            painter.setBrush(m_color);
            const double phi = 2.0 * M_PI * angle / kAngles;
            QPointF corners[3];
            arrowhead(QPointF(0.0, 0.0), QPointF(2.0 * std::cos(phi), 2.0 * std::sin(phi)), 1.0f,
                      corners);
            // arrowhead() put the tip at the middle of that link, (cos, sin); the arms are 6 s.
            const QPointF tip = corners[0];
            const double k = m_arm / 6.0;
            const QPointF placed[3] = {QPointF(0, 0), (corners[1] - tip) * k,
                                       (corners[2] - tip) * k};
            painter.drawPolygon(placed, 3);
        }
        return Sprite(std::move(image));
    }

    QTransform m_transform;
    double m_arm;
    QPen m_pen;
    QColor m_color;
    bool m_antialiased;
    int m_reach = 0;
    std::vector<std::atomic<const Sprite *>> m_slots;
    std::mutex m_mutex;
    std::deque<Sprite> m_made;
};

/// Blends the arrowhead sprite of the link from p1 to p2 (canvas coordinates) within clip.
void stampArrowhead(const Pixels &pixels, ArrowSprites &arrows, const QTransform &transform,
                    QPointF p1, QPointF p2, const QRect &clip)
{
    const QPointF mid = (p1 + p2) / 2.0;
    const double x = transform.m11() * mid.x() + transform.dx();
    const double y = transform.m22() * mid.y() + transform.dy();
    double left = std::floor(x), upper = std::floor(y);
    int phaseX = int(std::lround((x - left) * ArrowSprites::kPhases));
    int phaseY = int(std::lround((y - upper) * ArrowSprites::kPhases));
    if (phaseX == ArrowSprites::kPhases) {
        phaseX = 0;
        left += 1.0;
    }
    if (phaseY == ArrowSprites::kPhases) {
        phaseY = 0;
        upper += 1.0;
    }
    const double phi = std::atan2(p2.y() - p1.y(), p2.x() - p1.x());
    int angle = int(std::lround(phi / (2.0 * M_PI) * ArrowSprites::kAngles));
    angle = ((angle % ArrowSprites::kAngles) + ArrowSprites::kAngles) % ArrowSprites::kAngles;
    blendSprite(pixels, arrows.sprite(angle, phaseX, phaseY), int(left) - arrows.reach(),
                int(upper) - arrows.reach(), clip);
}

/// Where the bands of rows begin, and where the last ends: as many as make the cores' work
/// even, with about the same number of links crossing or pointing into each. Samples crowd the
/// middle of the diagram, so bands of equal height would leave most cores idle.
std::vector<int> bandEdges(const std::vector<LinkedPoints> &series, double m22, double dy,
                           const QRect &clip, std::size_t links)
{
    const int rows = clip.height();
    const int parts = int(Parallel::partCount(links, kLinksPerPart));
    // Twice as many bands as cores evens out the work; one core has nothing to even out.
    const int bands = std::max(1, std::min(parts > 1 ? 2 * parts : 1, rows / 4));
    std::vector<int> edges{clip.top()};
    if (bands > 1) {
        // Work per row: a unit for every link crossing it, and more for an arrowhead there.
        constexpr double kArrowhead = 16.0;
        std::vector<double> change(std::size_t(rows) + 2, 0.0), work(std::size_t(rows), 0.0);
        const auto row = [&](double y) {
            return std::clamp(int(std::floor(y)) - clip.top(), 0, rows - 1);
        };
        for (const LinkedPoints &serie : series)
            for (std::size_t j = 1; j < serie.centres.size(); ++j) {
                const double y1 = m22 * serie.centres[j - 1].y() + dy;
                const double y2 = m22 * serie.centres[j].y() + dy;
                change[std::size_t(row(std::min(y1, y2)))] += 1.0;
                change[std::size_t(row(std::max(y1, y2))) + 1] -= 1.0;
                work[std::size_t(row((y1 + y2) / 2.0))] += kArrowhead;
            }
        double crossing = 0.0, total = 0.0;
        for (int r = 0; r < rows; ++r) {
            crossing += change[std::size_t(r)];
            work[std::size_t(r)] += crossing + 1.0;
            total += work[std::size_t(r)];
        }
        double done = 0.0;
        for (int r = 0; r < rows && int(edges.size()) < bands; ++r) {
            done += work[std::size_t(r)];
            if (done >= total * double(edges.size()) / bands &&
                r + 1 - clip.top() > edges.back() - clip.top())
                edges.push_back(clip.top() + r + 1);
        }
    }
    edges.push_back(clip.top() + rows);
    return edges;
}

/// The first count layers over the clip of target, in order, rows on every core.
void layLayersOver(const Pixels &target, const QRect &clip, const std::vector<QImage> &layers,
                   std::size_t count)
{
    Parallel::forParts(
        std::size_t(clip.height()), 64, [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t r = first; r < last; ++r) {
                const int y = clip.top() + int(r);
                auto *row = reinterpret_cast<std::uint32_t *>(target.bits + y * target.stride);
                for (std::size_t layer = 0; layer < count; ++layer) {
                    const auto *source =
                        reinterpret_cast<const std::uint32_t *>(layers[layer].constScanLine(y));
                    for (int x = clip.left(); x <= clip.right(); ++x) {
                        const std::uint32_t pixel = source[x];
                        const std::uint32_t alpha = pixel >> 24;
                        if (alpha == 255)
                            row[x] = pixel;
                        else if (alpha)
                            row[x] = pixel + byteMul(row[x], 255 - alpha);
                    }
                }
            }
        });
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
    const double m22 = transform.m22(), dy = transform.dy();
    const std::vector<int> edges = bandEdges(series, m22, dy, clip, links);
    const int bands = int(edges.size()) - 1;
    // Arrowheads go as sprites straight into the pixels where they can.
    std::vector<std::unique_ptr<ArrowSprites>> sprites(series.size());
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        for (std::size_t k = 0; k < series.size(); ++k)
            sprites[k] =
                std::make_unique<ArrowSprites>(transform, s, pens[k], series[k].color, antialiased);
    const Pixels pixels{image.bits(), image.bytesPerLine()};
    // How far below and above its ends a link's ink can reach, in device rows.
    const double reach = std::abs(m22) * 6.0 * double(s) + 2.0 + std::abs(m22);
    Parallel::forParts(
        std::size_t(bands), 1, [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t band = first; band < last; ++band) {
                const int top = edges[band], bottom = edges[band + 1];
                if (bottom <= top)
                    continue;
                QImage rows(pixels.bits + top * pixels.stride, image.width(), bottom - top,
                            pixels.stride, image.format());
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
                    ArrowSprites *arrows = sprites[k].get();
                    const QRect bandClip(clip.left(), top, clip.width(), bottom - top);
                    for (std::size_t j = 1; j < points.size(); ++j) {
                        const QPointF p1 = points[j - 1], p2 = points[j];
                        const double y = m22 * (p1.y() + p2.y()) / 2.0 + dy;
                        if (y < low || y > high || p1 == p2)
                            continue;
                        if (!arrows) {
                            QPointF corners[3];
                            arrowhead(p1, p2, s, corners);
                            painter.drawPolygon(corners, 3);
                            continue;
                        }
                        stampArrowhead(pixels, *arrows, transform, p1, p2, bandClip);
                    }
                }
            }
        });
}

/// Draws the links of each series in parts, every part on its own core into its own layer the
/// size of the image, then lays the layers over the image in order. Blending over is
/// associative, so every pixel ends as if one painter had drawn all the links in order, and
/// every line is drawn once, wherever the samples crowd. Returns false, drawing nothing, where
/// the layers would take too much memory.
bool drawLinksInLayers(QImage &image, const QTransform &transform, const QRect &clip,
                       bool antialiased, float s, const std::vector<LinkedPoints> &series,
                       const std::vector<QPen> &pens)
{
    constexpr qsizetype kLayersMemory = qsizetype(256) << 20;
    std::size_t most = 0;
    for (const LinkedPoints &serie : series)
        most = std::max(most, Parallel::partCount(serie.centres.size(), kLinksPerPart));
    if (image.format() != QImage::Format_ARGB32_Premultiplied ||
        (most > 1 && image.sizeInBytes() * qsizetype(most) > kLayersMemory))
        return false;
    std::vector<QImage> layers(most > 1 ? most : 0);
    const Pixels target{image.bits(), image.bytesPerLine()};
    for (std::size_t k = 0; k < series.size(); ++k) {
        const std::vector<QPointF> &points = series[k].centres;
        if (points.size() < 2)
            continue;
        ArrowSprites arrows(transform, s, pens[k], series[k].color, antialiased);
        const std::size_t links = points.size() - 1;
        if (links >= kLinksPerPart * 4)
            arrows.prepare();
        const std::size_t parts = Parallel::partCount(links, kLinksPerPart);
        Parallel::forParts(
            links, kLinksPerPart, [&](std::size_t part, std::size_t first, std::size_t last) {
                // The image itself has its painter already: a second one paints through another
                // image over the same pixels.
                QImage direct;
                QImage *into = &direct;
                if (parts > 1) {
                    QImage &layer = layers[part];
                    if (layer.size() != image.size())
                        layer = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
                    layer.fill(Qt::transparent);
                    into = &layer;
                } else {
                    direct = QImage(target.bits, image.width(), image.height(), target.stride,
                                    image.format());
                }
                const Pixels pixels{into->bits(), into->bytesPerLine()};
                {
                    QPainter painter(into);
                    painter.setRenderHint(QPainter::Antialiasing, antialiased);
                    painter.setClipRect(clip);
                    painter.setTransform(transform);
                    painter.setPen(pens[k]);
                    std::vector<QLineF> lines;
                    lines.reserve(4096);
                    for (std::size_t j = first; j < last; ++j) {
                        lines.emplace_back(points[j], points[j + 1]);
                        if (lines.size() == 4096 || j + 1 == last) {
                            painter.drawLines(lines.data(), int(lines.size()));
                            lines.clear();
                        }
                    }
                }
                // Within a series every link has the same colour: the arrowheads may follow.
                for (std::size_t j = first; j < last; ++j)
                    if (points[j] != points[j + 1])
                        stampArrowhead(pixels, arrows, transform, points[j], points[j + 1], clip);
            });
        if (parts < 2)
            continue;
        layLayersOver(target, clip, layers, parts);
    }
    return true;
}

/// Whether LinkRaster draws the links as the painter would: antialiased into a premultiplied
/// image at one device pixel per unit, with 1-pixel cosmetic pens.
bool drawsStraight(const QImage &image, const QTransform &transform, bool antialiased,
                   const std::vector<QPen> &pens)
{
    return antialiased && image.format() == QImage::Format_ARGB32_Premultiplied &&
           isUnitScale(transform) && std::all_of(pens.begin(), pens.end(), [](const QPen &pen) {
               return pen.isCosmetic() && pen.widthF() == 1.0;
           });
}

/// Draws the links straight into the pixels: each series in parts, every part on its own core, the
/// first into the image itself and each other into a layer of its own, laid over the image in
/// order after. Blending over is associative, so every pixel ends as if one pass had drawn the
/// links in order, and each part steps over what its own links have already filled.
void drawLinksStraight(QImage &image, const QTransform &transform, const QRect &clip, float s,
                       const std::vector<LinkedPoints> &series)
{
    if (clip.isEmpty())
        return;
    constexpr qsizetype kLayersMemory = qsizetype(256) << 20;
    const std::size_t mostLayers =
        std::size_t(kLayersMemory / std::max<qsizetype>(1, image.sizeInBytes()));
    std::vector<QImage> layers;
    const Pixels target{image.bits(), image.bytesPerLine()};
    const QSize size = image.size();
    const double m11 = transform.m11(), m22 = transform.m22(), dx = transform.dx(),
                 dy = transform.dy();
    // As QTransform::map() at no more than a scale.
    const auto device = [&](QPointF p) { return QPointF(m11 * p.x() + dx, m22 * p.y() + dy); };
    // How far from its middle an arrowhead's ink reaches, in device pixels.
    const double arm = std::max(std::abs(m11), std::abs(m22)) * 6.0 * double(s) + 3.0;
    for (const LinkedPoints &serie : series) {
        const std::vector<QPointF> &points = serie.centres;
        if (points.size() < 2)
            continue;
        const std::size_t links = points.size() - 1;
        // No more parts than layers fit in memory.
        const std::size_t minimum =
            std::max(kLinksPerPart, (links + mostLayers) / (mostLayers + 1));
        const std::size_t parts = Parallel::partCount(links, minimum);
        if (layers.size() < parts - 1)
            layers.resize(parts - 1);
        const std::uint32_t color = serie.color.rgba64().premultiplied().toArgb32();
        Parallel::forParts(
            links, minimum, [&](std::size_t part, std::size_t first, std::size_t last) {
                Pixels pixels = target;
                if (part > 0) {
                    QImage &layer = layers[part - 1];
                    if (layer.size() != size)
                        layer = QImage(size, QImage::Format_ARGB32_Premultiplied);
                    layer.fill(Qt::transparent);
                    pixels = Pixels{layer.bits(), layer.bytesPerLine()};
                }
                LinkRaster raster(pixels.bits, pixels.stride, size, clip, color);
                QPointF from = device(points[first]);
                for (std::size_t j = first; j < last; ++j) {
                    const QPointF to = device(points[j + 1]);
                    raster.drawLine(from, to);
                    from = to;
                }
                // Within a series every link has the same colour: the arrowheads may follow.
                for (std::size_t j = first; j < last; ++j) {
                    if (points[j] == points[j + 1])
                        continue;
                    // Within the arm's length of the middle: most often all of the colour already.
                    const QPointF middle = device((points[j] + points[j + 1]) / 2.0);
                    if (raster.isSaturated(QRect(QPoint(int(std::floor(middle.x() - arm)),
                                                        int(std::floor(middle.y() - arm))),
                                                 QPoint(int(std::floor(middle.x() + arm)),
                                                        int(std::floor(middle.y() + arm))))))
                        continue;
                    QPointF corners[3];
                    arrowhead(points[j], points[j + 1], s, corners);
                    for (QPointF &corner : corners)
                        corner = device(corner);
                    raster.drawTriangle(corners);
                }
            });
        if (parts < 2)
            continue;
        layLayersOver(target, clip, layers, parts - 1);
    }
}

void drawLinksIntoImage(QImage &image, const QTransform &transform, const QRect &clip,
                        bool antialiased, float s, const std::vector<LinkedPoints> &series,
                        const std::vector<QPen> &pens)
{
    if (drawsStraight(image, transform, antialiased, pens))
        drawLinksStraight(image, transform, clip, s, series);
    else if (!drawLinksInLayers(image, transform, clip, antialiased, s, series, pens))
        drawLinksInBands(image, transform, clip, antialiased, s, series, pens);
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
        pens.push_back(linePen(painter, serie.color));
    const QTransform transform = painter.deviceTransform();
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    if (!keep) {
        drawLinksIntoImage(*target, transform, clip, antialiased, s, series, pens);
        return;
    }

    if (!m_linksLayer.layer)
        m_linksLayer.layer = std::make_unique<LinksLayer>();
    LinksLayer &layer = *m_linksLayer.layer;
    const auto chainDouble = [&](double v) {
        fingerprint = Fingerprint::mix(fingerprint, Fingerprint::bitsOf(v));
    };
    for (double v : {transform.m11(), transform.m22(), transform.dx(), transform.dy(), double(s)})
        chainDouble(v);
    fingerprint = Fingerprint::mix(
        Fingerprint::mix(fingerprint, std::uint64_t(clip.left()) << 32 | std::uint32_t(clip.top())),
        std::uint64_t(clip.width()) << 32 | std::uint32_t(clip.height()));
    fingerprint = Fingerprint::mix(fingerprint, std::uint64_t(antialiased) << 1 | pens.empty());
    fingerprint = Fingerprint::mix(fingerprint, std::uint64_t(target->width()) << 32 |
                                                    std::uint32_t(target->height()));
    if (series.empty()) {
        layer.valid = false;
        return;
    }
    if (!layer.valid || layer.fingerprint != fingerprint || layer.image.size() != target->size()) {
        if (layer.image.size() != target->size())
            layer.image = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
        layer.image.fill(Qt::transparent);
        drawLinksIntoImage(layer.image, transform, clip, antialiased, s, series, pens);
        layer.fingerprint = fingerprint;
        layer.valid = true;
    }
    layer.image.setDevicePixelRatio(target->devicePixelRatio());
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(0.0, 0.0), layer.image);
    painter.restore();
}
