// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFView.h"

#include "platform/Parallel.h"

#include "CurveLayer.h"
#include "LinePen_p.h"
#include "PDFImageRep.h"
#include "PdfUnits_p.h"
#include "PixelBlend_p.h"
#include "PlotDocument.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/InputFile.h"
#include "platform/Pasteboard.h"
#include "platform/PrintPanel.h"
#include "platform/SvgWriter.h"
#include "points/DataPoint.h"
#include "points/SymbolGeometry.h"
#include "series/Controller.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <unordered_map>

namespace {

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
constexpr float kGridBaseY = 97.0f;

QFont legendFont()
{
    QFont font(PDFView::legendFontFamily());
    font.setPixelSize(12);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

/// Text whose line box has its lower-left corner at (x, y) in y-up coordinates, set upright.
void drawLegendText(QPainter &painter, const QString &text, float x, float y)
{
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

struct SpriteKey
{
    int shape;
    float width, height, scaleX, scaleY;
    QRgb color;
    bool selected;
    std::uint8_t phaseX, phaseY;
    bool antialiased;
    bool operator==(const SpriteKey &) const = default;
};

struct SpriteKeyHash
{
    std::size_t operator()(const SpriteKey &k) const
    {
        std::size_t h = std::hash<float>()(k.width) * 31 + std::hash<float>()(k.height);
        h = h * 31 + std::hash<float>()(k.scaleX) * 7 + std::hash<float>()(k.scaleY);
        h = h * 31 + k.color;
        return h * 31 + std::size_t(k.shape) * 1031 + k.phaseX * 131 + k.phaseY * 17 +
               std::size_t(k.selected) * 3 + std::size_t(k.antialiased);
    }
};

// Quarter-pixel placement keeps sprites within 1/8 pixel of where the vector symbol lies.
constexpr int kPhases = 4;
constexpr int kSpritePad = 1;
constexpr std::size_t kMaxSprites = 1 << 14;

constexpr std::size_t kPrefetchAhead = 16;
// Passes over at least this many points run on every core, in parts of kPointsPerPart or more.
constexpr std::size_t kLargePass = 65536;
constexpr std::size_t kPointsPerPart = 16384;

template <typename T> inline void prefetchObject(const T *object)
{
    const char *bytes = reinterpret_cast<const char *>(object);
    for (std::size_t offset = 0; offset < sizeof(DataPoint); offset += 64)
        __builtin_prefetch(bytes + offset);
}

} // namespace

/// Symbol images for the screen, by everything that changes their pixels.
struct PDFView::SpriteCache
{
    std::unordered_map<SpriteKey, Sprite, SpriteKeyHash> sprites;

    /// The plotted points at the bottom of the subviews as last drawn, with what they were
    /// drawn from: while nothing changes, a pass blends this image instead of every symbol.
    struct PointsLayer
    {
        QImage image;
        std::size_t count = 0;
        std::uint64_t fingerprint = 0;
        QTransform transform;
        QRect clip;
        bool antialiased = false;
    } layer;
};

namespace {

/// Brings every point's frame up to date before it draws; placing is per point, so a large plot
/// is placed on all cores. Returns whether it did (small plots place as they draw).
bool placeAllPoints(const std::vector<View *> &children)
{
    if (children.size() < kLargePass)
        return false;
    Parallel::forParts(
        children.size(), kLargePass, [&](std::size_t, std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i)
                if (auto *point = dynamic_cast<DataPoint *>(children[i]); point && !point->isIcon())
                    point->calculateRect();
        });
    return true;
}

inline std::uint64_t chain(std::uint64_t h, std::uint64_t v)
{
    return (h ^ v) * 0x100000001b3ULL + (h >> 29);
}
} // namespace

PDFView::PDFView(const Rect &frame) : View(frame) {}

PDFView::~PDFView()
{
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
    m_chosenImage = rep ? rep->copy() : nullptr;
}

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
        symbol->removeFromSuperview();
        delete symbol;
    }
    m_legendSubviewArray.clear();
}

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

        const Color &first = serie->sorting() == 0 ? serie->color() : serie->gradientColor();
        const Color &second = serie->sorting() == 0 ? serie->gradientColor() : serie->color();
        const auto blend = [&](float f) {
            return first.blendedColorWithFraction(f, second).value_or(first).toQColor();
        };
        const float y = float(H - 15 * n - 15);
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
        drawLegendText(painter, QStringLiteral("-         + (") + column + QStringLiteral(")"),
                       12.0f, float(H - 15 * n - 18));
        ++n;
    }
}

void PDFView::display(DrawContext &context)
{
    drawRect(context, bounds());
    setNeedsDisplay(false);
    if (paintsImage(context.painter))
        drawSubviewsAsSprites(context);
    else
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
    if (fine) {
        place = base * QTransform::fromScale(PdfUnits::kPerDeviceUnit, PdfUnits::kPerDeviceUnit);
        stepsPerUnit = 1.0;
        painter.setWorldTransform(PdfUnits::painterTransform());
    } else if (flatten) {
        place = base;
        painter.setWorldTransform(QTransform());
    }
    const bool placed = placeAllPoints(subviews());
    for (View *child : subviews()) {
        auto *point = dynamic_cast<DataPoint *>(child);
        if (!point) {
            painter.save();
            painter.setWorldTransform(base);
            painter.translate(child->frame().x, child->frame().y);
            child->display(context);
            painter.restore();
            continue;
        }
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

void PDFView::drawSubviewsAsSprites(DrawContext &context)
{
    QPainter &painter = context.painter;
    if (!m_sprites)
        m_sprites = std::make_unique<SpriteCache>();
    auto &sprites = m_sprites->sprites;
    const QTransform base = painter.deviceTransform();
    const float scaleX = float(std::abs(base.m11()));
    const float scaleY = float(std::abs(base.m22()));
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);

    // Straight into the pixels when nothing but a rectangular clip stands between: one call
    // into the painter per symbol costs more than blending its few pixels.
    QRect deviceClip;
    QImage *target = imageTarget(painter, deviceClip);
    if (target && target->format() != QImage::Format_ARGB32_Premultiplied)
        target = nullptr;

    // Consecutive points mostly share their look: the last one's sprites, by phase. The colour
    // is the sprite's own, in 8 bits a channel: a gradient's neighbours mostly share it.
    struct Style
    {
        int shape;
        Rect frameSize;
        QRgb color;
        bool selected;
        bool operator==(const Style &) const = default;
    };
    struct LastLook
    {
        std::optional<Style> style;
        Color color; // the last point's own, whose 8-bit form the style holds
        const Sprite *sprites[kPhases * kPhases] = {};
        void forget()
        {
            style.reset();
            std::fill(std::begin(sprites), std::end(sprites), nullptr);
        }
    };
    LastLook lastLook;

    painter.save();
    painter.setWorldTransform(QTransform());
    const std::vector<View *> &children = subviews();
    const std::size_t count = children.size();
    bool placed = false;
    const double m11 = base.m11(), m22 = base.m22(), dx = base.dx(), dy = base.dy();

    // The plotted points below everything else go through the points layer.
    std::size_t start = 0, layerEnd = 0;
    std::uint64_t drawnFingerprint = 0;
    QImage *const finalTarget = target;
    auto &layer = m_sprites->layer;
    if (target && m_keepsDrawnPoints && !base.isRotating()) {
        std::size_t k = 0;
        std::uint64_t fingerprint = 0;
        for (; k < count; ++k) {
            View *child = children[k];
            if (k + kPrefetchAhead < count)
                prefetchObject(children[k + kPrefetchAhead]);
            if (typeid(*child) != typeid(DataPoint) || static_cast<DataPoint *>(child)->isIcon())
                break;
            fingerprint = chain(fingerprint, static_cast<DataPoint *>(child)->drawingFingerprint());
        }
        const bool unchanged = k > 0 && layer.count == k && layer.fingerprint == fingerprint &&
                               layer.transform == base && layer.clip == deviceClip &&
                               layer.antialiased == antialiased &&
                               layer.image.size() == target->size();
        if (unchanged) {
            painter.drawImage(QPoint(0, 0), layer.image);
            start = k;
        } else if (k > 0) {
            if (layer.image.size() != target->size())
                layer.image = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
            layer.image.fill(Qt::transparent);
            layer.count = 0;
            target = &layer.image;
            layerEnd = k;
        }
    }
    // Points are placed before they draw: all at once, on every core, when all will draw.
    if (layerEnd || start == 0)
        placed = placeAllPoints(children);

    // Symbols bound for an image are collected by the bands of rows they touch, then blended
    // band by band on every core: each band takes its symbols in order, so every pixel ends
    // as if they were blended one by one.
    struct Stamp
    {
        int x, y;
        const Sprite *sprite;
    };
    const int bands = target ? int(Parallel::partCount(count, 16384)) : 1;
    std::vector<std::vector<Stamp>> stamps(static_cast<std::size_t>(bands));
    std::vector<QRect> bandClips;
    for (int band = 0; band < bands; ++band) {
        const int top = deviceClip.top() + band * deviceClip.height() / bands;
        const int bottom = deviceClip.top() + (band + 1) * deviceClip.height() / bands;
        bandClips.emplace_back(deviceClip.left(), top, deviceClip.width(), bottom - top);
    }
    std::size_t stamped = 0;
    const auto stamp = [&](int x, int y, const Sprite *sprite) {
        const int last = y + sprite->height - 1;
        for (int band = 0; band < bands; ++band)
            if (bandClips[std::size_t(band)].top() <= last &&
                y <= bandClips[std::size_t(band)].bottom())
                stamps[std::size_t(band)].push_back(Stamp{x, y, sprite});
        ++stamped;
    };
    const auto flush = [&] {
        if (stamped == 0)
            return;
        const Pixels image{target->bits(), target->bytesPerLine()};
        Parallel::forParts(std::size_t(bands), 1,
                           [&](std::size_t, std::size_t first, std::size_t last) {
                               for (std::size_t band = first; band < last; ++band) {
                                   for (const Stamp &s : stamps[band])
                                       blendSprite(image, *s.sprite, s.x, s.y, bandClips[band]);
                                   stamps[band].clear();
                               }
                           });
        stamped = 0;
    };

    // Where a point's symbol goes and which sprite draws it; nothing for a point not drawn.
    // Parts located on other cores look in a map of their own before they take the shared one's
    // lock: with a gradient, every core would otherwise queue for it at nearly every point.
    using SeenSprites = std::unordered_map<SpriteKey, const Sprite *, SpriteKeyHash>;
    const auto locate = [&](DataPoint *point, LastLook &look, std::mutex *shared,
                            SeenSprites *seen) -> std::optional<Stamp> {
        const Rect f = point->frame();
        if (!point->isDrawn() || f.isEmpty() || !point->color().isValid())
            return std::optional<Stamp>();
        // The device rectangle as QTransform::mapRect makes it for a scale and shift, inline.
        double deviceX = m11 * f.x + dx, deviceY = m22 * f.y + dy;
        double deviceWidth = m11 * f.width, deviceHeight = m22 * f.height;
        if (deviceWidth < 0) {
            deviceWidth = -deviceWidth;
            deviceX -= deviceWidth;
        }
        if (deviceHeight < 0) {
            deviceHeight = -deviceHeight;
            deviceY -= deviceHeight;
        }
        const QRectF device(deviceX, deviceY, deviceWidth, deviceHeight);
        double left = std::floor(deviceX);
        double top = std::floor(deviceY);
        int phaseX = int(std::floor((deviceX - left) * kPhases + 0.5));
        int phaseY = int(std::floor((deviceY - top) * kPhases + 0.5));
        if (phaseX == kPhases) {
            phaseX = 0;
            left += 1.0;
        }
        if (phaseY == kPhases) {
            phaseY = 0;
            top += 1.0;
        }
        const Color &color = point->color();
        const bool sameColor = look.style && look.color == color;
        const QRgb rgba = sameColor ? look.style->color : color.toQColor().rgba();
        const Style style{int(symbolShapeForIndex(point->shape())),
                          Rect{0.0f, 0.0f, f.width, f.height}, rgba, point->selected()};
        if (!look.style || !(*look.style == style)) {
            look.style = style;
            std::fill(std::begin(look.sprites), std::end(look.sprites), nullptr);
        }
        if (!sameColor)
            look.color = color;
        const Sprite *&sprite = look.sprites[phaseY * kPhases + phaseX];
        if (!sprite) {
            const SpriteKey key{style.shape,
                                f.width,
                                f.height,
                                scaleX,
                                scaleY,
                                style.color,
                                style.selected,
                                std::uint8_t(phaseX),
                                std::uint8_t(phaseY),
                                antialiased};
            if (seen) {
                if (const auto known = seen->find(key); known != seen->end()) {
                    sprite = known->second;
                    return std::optional<Stamp>(
                        Stamp{int(left) - kSpritePad, int(top) - kSpritePad, sprite});
                }
            }
            // Parts drawn on other cores share the cache: one at a time when they do.
            std::unique_lock<std::mutex> lock;
            if (shared)
                lock = std::unique_lock(*shared);
            auto found = sprites.find(key);
            if (found == sprites.end()) {
                if (sprites.size() >= kMaxSprites && !shared) {
                    flush();
                    sprites.clear();
                    std::fill(std::begin(look.sprites), std::end(look.sprites), nullptr);
                }
                const double offsetX = kSpritePad + double(phaseX) / kPhases;
                const double offsetY = kSpritePad + double(phaseY) / kPhases;
                const int width = int(std::ceil(offsetX + device.width())) + kSpritePad;
                const int height = int(std::ceil(offsetY + device.height())) + kSpritePad;
                QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                {
                    QPainter spritePainter(&image);
                    spritePainter.setRenderHint(QPainter::Antialiasing, antialiased);
                    spritePainter.translate(offsetX, offsetY + device.height());
                    spritePainter.scale(scaleX, -scaleY);
                    spritePainter.setClipRect(QRectF(0, 0, f.width, f.height));
                    point->drawSymbol(spritePainter);
                }
                found = sprites.emplace(key, Sprite(std::move(image))).first;
            }
            sprite = &found->second;
            if (seen)
                seen->emplace(key, sprite);
        }
        return std::optional<Stamp>(Stamp{int(left) - kSpritePad, int(top) - kSpritePad, sprite});
    };

    // A long run of points bound for an image is located on every core, part by part; the
    // parts' symbols then join the bands in order.
    std::size_t from = start;
    if (target && placed && !base.isRotating()) {
        std::size_t end = layerEnd ? layerEnd : start;
        if (!layerEnd)
            while (end < count && typeid(*children[end]) == typeid(DataPoint))
                ++end;
        if (end - start >= kLargePass) {
            // Sprites stay put while other cores hold them: make room before, not during.
            if (sprites.size() >= kMaxSprites / 2) {
                sprites.clear();
                lastLook.forget();
            }
            const std::size_t n = end - start;
            std::vector<std::vector<Stamp>> located(Parallel::partCount(n, kPointsPerPart));
            std::vector<std::uint64_t> prints(layerEnd ? n : 0);
            std::mutex shared;
            Parallel::forParts(
                n, kPointsPerPart, [&](std::size_t part, std::size_t first, std::size_t last) {
                    LastLook look;
                    SeenSprites seen;
                    std::vector<Stamp> &mine = located[part];
                    mine.reserve(last - first);
                    for (std::size_t i = first; i < last; ++i) {
                        auto *point = static_cast<DataPoint *>(children[start + i]);
                        if (layerEnd)
                            prints[i] = point->drawingFingerprint();
                        if (const std::optional<Stamp> found = locate(point, look, &shared, &seen))
                            mine.push_back(*found);
                    }
                });
            for (std::uint64_t print : prints)
                drawnFingerprint = chain(drawnFingerprint, print);
            for (const std::vector<Stamp> &part : located)
                for (const Stamp &s : part)
                    stamp(s.x, s.y, s.sprite);
            from = end;
        }
    }

    for (std::size_t i = from; i < count; ++i) {
        if (layerEnd && i == layerEnd) {
            // The layer is complete: keep it with what it was drawn from and show it.
            layer.count = layerEnd;
            layer.fingerprint = drawnFingerprint;
            layer.transform = base;
            layer.clip = deviceClip;
            layer.antialiased = antialiased;
            flush();
            target = finalTarget;
            painter.drawImage(QPoint(0, 0), layer.image);
            layerEnd = 0;
        }
        View *child = children[i];
        // Points sorted by height lie all over the heap: ask for the next ones early.
        if (i + kPrefetchAhead < count)
            prefetchObject(children[i + kPrefetchAhead]);
        // The exact type is one comparison; a cast through the hierarchy costs more at 10^6.
        auto *point = typeid(*child) == typeid(DataPoint) ? static_cast<DataPoint *>(child)
                                                          : dynamic_cast<DataPoint *>(child);
        if (!point || base.isRotating()) {
            flush();
            painter.restore();
            painter.save();
            painter.translate(child->frame().x, child->frame().y);
            child->display(context);
            painter.restore();
            painter.save();
            painter.setWorldTransform(QTransform());
            continue;
        }
        if (!point->isIcon() && !placed)
            point->calculateRect();
        if (layerEnd)
            drawnFingerprint = chain(drawnFingerprint, point->drawingFingerprint());
        const std::optional<Stamp> located = locate(point, lastLook, nullptr, nullptr);
        if (!located)
            continue;
        if (target)
            stamp(located->x, located->y, located->sprite);
        else
            painter.drawImage(QPoint(located->x, located->y), located->sprite->image);
    }
    flush();
    if (layerEnd) {
        layer.count = layerEnd;
        layer.fingerprint = drawnFingerprint;
        layer.transform = base;
        layer.clip = deviceClip;
        layer.antialiased = antialiased;
        painter.drawImage(QPoint(0, 0), layer.image);
    }
    painter.restore();
}

QByteArray PDFView::plotPDF()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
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
    pasteboard.setData(plotPDF(), Pasteboard::PDFType);
}

void PDFView::cut(Control *sender)
{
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
    return panel->runPrint(job, Size{b.width, b.height},
                           [this, b](QPainter &painter, const QRectF &target) {
                               renderInto(painter, b, target, false);
                           });
}
