// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubviewSprites.h"

#include "PointPlacing_p.h"
#include "platform/Parallel.h"
#include "platform/View.h"
#include "points/DataPoint.h"
#include "points/SymbolGeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <typeinfo>
#include <utility>

namespace {

template <typename T> inline void prefetchSubview(const T *object)
{
    const char *bytes = reinterpret_cast<const char *>(object);
    for (std::size_t offset = 0; offset < sizeof(DataPoint); offset += 64)
        __builtin_prefetch(bytes + offset);
}

inline std::uint64_t chainFingerprint(std::uint64_t h, std::uint64_t v)
{
    return (h ^ v) * 0x100000001b3ULL + (h >> 29);
}

} // namespace

std::size_t SubviewSprites::KeyHash::operator()(const Key &k) const
{
    std::size_t h = std::hash<float>()(k.width) * 31 + std::hash<float>()(k.height);
    h = h * 31 + std::hash<float>()(k.scaleX) * 7 + std::hash<float>()(k.scaleY);
    h = h * 31 + k.color;
    return h * 31 + std::size_t(k.shape) * 1031 + k.phaseX * 131 + k.phaseY * 17 +
           std::size_t(k.selected) * 3 + std::size_t(k.antialiased);
}

/// Consecutive points mostly share their look: the last one's sprites, by phase. The colour is
/// the sprite's own, in 8 bits a channel: a gradient's neighbours mostly share it.
struct SubviewSprites::LastLook
{
    struct Style
    {
        int shape;
        Rect frameSize;
        QRgb color;
        bool selected;
        bool operator==(const Style &) const = default;
    };
    std::optional<Style> style;
    Color color; // the last point's own, whose 8-bit form the style holds
    const Sprite *sprites[kPhases * kPhases] = {};
    void forget()
    {
        style.reset();
        std::fill(std::begin(sprites), std::end(sprites), nullptr);
    }
};

/// Symbols bound for an image, collected by the bands of rows they touch, then blended band by
/// band on every core: each band takes its symbols in order, so every pixel ends as if they
/// were blended one by one.
class SubviewSprites::Bands
{
public:
    /// Bands of clip for a pass of count subviews into target (none: one band, never used).
    Bands(QImage *target, const QRect &clip, std::size_t count)
        : m_target(target), m_bands(target ? int(Parallel::partCount(count, 16384)) : 1),
          m_stamps(static_cast<std::size_t>(m_bands))
    {
        for (int band = 0; band < m_bands; ++band) {
            const int top = clip.top() + band * clip.height() / m_bands;
            const int bottom = clip.top() + (band + 1) * clip.height() / m_bands;
            m_clips.emplace_back(clip.left(), top, clip.width(), bottom - top);
        }
    }

    QImage *target() const { return m_target; }
    /// Blends what is collected into the present target, then collects for target.
    void retarget(QImage *target)
    {
        flush();
        m_target = target;
    }

    void add(const Stamp &s)
    {
        const int last = s.y + s.sprite->height - 1;
        for (int band = 0; band < m_bands; ++band)
            if (m_clips[std::size_t(band)].top() <= last &&
                s.y <= m_clips[std::size_t(band)].bottom())
                m_stamps[std::size_t(band)].push_back(s);
        ++m_stamped;
    }

    /// Blends every symbol collected, so that none holds a sprite any more.
    void flush()
    {
        if (m_stamped == 0)
            return;
        const Pixels image{m_target->bits(), m_target->bytesPerLine()};
        Parallel::forParts(std::size_t(m_bands), 1,
                           [&](std::size_t, std::size_t first, std::size_t last) {
                               for (std::size_t band = first; band < last; ++band) {
                                   for (const Stamp &s : m_stamps[band])
                                       blendSprite(image, *s.sprite, s.x, s.y, m_clips[band]);
                                   m_stamps[band].clear();
                               }
                           });
        m_stamped = 0;
    }

private:
    QImage *m_target;
    int m_bands;
    std::vector<std::vector<Stamp>> m_stamps;
    std::vector<QRect> m_clips;
    std::size_t m_stamped = 0;
};

SubviewSprites::SubviewSprites() = default;
SubviewSprites::~SubviewSprites() = default;

std::optional<SubviewSprites::Stamp> SubviewSprites::locate(const Pass &pass, DataPoint *point,
                                                            LastLook &look, std::mutex *shared,
                                                            SeenSprites *seen, Bands &bands)
{
    const Rect f = point->frame();
    if (!point->isDrawn() || f.isEmpty() || !point->color().isValid())
        return std::optional<Stamp>();
    // The device rectangle as QTransform::mapRect makes it for a scale and shift, inline.
    double deviceX = pass.m11 * f.x + pass.dx, deviceY = pass.m22 * f.y + pass.dy;
    double deviceWidth = pass.m11 * f.width, deviceHeight = pass.m22 * f.height;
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
    const LastLook::Style style{int(symbolShapeForIndex(point->shape())),
                                Rect{0.0f, 0.0f, f.width, f.height}, rgba, point->selected()};
    if (!look.style || !(*look.style == style)) {
        look.style = style;
        std::fill(std::begin(look.sprites), std::end(look.sprites), nullptr);
    }
    if (!sameColor)
        look.color = color;
    const Sprite *&sprite = look.sprites[phaseY * kPhases + phaseX];
    if (!sprite) {
        const Key key{style.shape,          f.width,         f.height,       pass.scaleX,
                      pass.scaleY,          style.color,     style.selected, std::uint8_t(phaseX),
                      std::uint8_t(phaseY), pass.antialiased};
        if (seen) {
            if (const auto known = seen->find(key); known != seen->end()) {
                sprite = known->second;
                return std::optional<Stamp>(
                    Stamp{int(left) - kSpritePad, int(top) - kSpritePad, sprite});
            }
        }
        // Parts drawn on other cores share the store: one at a time when they do.
        std::unique_lock<std::mutex> lock;
        if (shared)
            lock = std::unique_lock(*shared);
        auto found = m_sprites.find(key);
        if (found == m_sprites.end()) {
            if (m_sprites.size() >= kMaxSprites && !shared) {
                bands.flush();
                m_sprites.clear();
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
                spritePainter.setRenderHint(QPainter::Antialiasing, pass.antialiased);
                spritePainter.translate(offsetX, offsetY + device.height());
                spritePainter.scale(pass.scaleX, -pass.scaleY);
                spritePainter.setClipRect(QRectF(0, 0, f.width, f.height));
                point->drawSymbol(spritePainter);
            }
            found = m_sprites.emplace(key, Sprite(std::move(image))).first;
        }
        sprite = &found->second;
        if (seen)
            seen->emplace(key, sprite);
    }
    return std::optional<Stamp>(Stamp{int(left) - kSpritePad, int(top) - kSpritePad, sprite});
}

std::size_t SubviewSprites::pointsAtTheBottom(const std::vector<View *> &children,
                                              std::uint64_t &fingerprint)
{
    const std::size_t count = children.size();
    std::size_t k = 0;
    for (; k < count; ++k) {
        View *child = children[k];
        if (k + kPrefetchAhead < count)
            prefetchSubview(children[k + kPrefetchAhead]);
        if (typeid(*child) != typeid(DataPoint) || static_cast<DataPoint *>(child)->isIcon())
            break;
        fingerprint =
            chainFingerprint(fingerprint, static_cast<DataPoint *>(child)->drawingFingerprint());
    }
    return k;
}

void SubviewSprites::locateOnEveryCore(const Pass &pass, const std::vector<View *> &children,
                                       std::size_t start, std::size_t end, bool fingerprints,
                                       std::uint64_t &fingerprint, Bands &bands)
{
    const std::size_t n = end - start;
    std::vector<std::vector<Stamp>> located(Parallel::partCount(n, kPointsPerPart));
    std::vector<std::uint64_t> prints(fingerprints ? n : 0);
    std::mutex shared;
    Parallel::forParts(n, kPointsPerPart,
                       [&](std::size_t part, std::size_t first, std::size_t last) {
                           LastLook look;
                           SeenSprites seen;
                           std::vector<Stamp> &mine = located[part];
                           mine.reserve(last - first);
                           for (std::size_t i = first; i < last; ++i) {
                               auto *point = static_cast<DataPoint *>(children[start + i]);
                               if (fingerprints)
                                   prints[i] = point->drawingFingerprint();
                               if (const std::optional<Stamp> found =
                                       locate(pass, point, look, &shared, &seen, bands))
                                   mine.push_back(*found);
                           }
                       });
    for (std::uint64_t print : prints)
        fingerprint = chainFingerprint(fingerprint, print);
    for (const std::vector<Stamp> &part : located)
        for (const Stamp &s : part)
            bands.add(s);
}

void SubviewSprites::draw(DrawContext &context, const std::vector<View *> &children,
                          bool keepsDrawnPoints)
{
    QPainter &painter = context.painter;
    const QTransform base = painter.deviceTransform();
    const Pass pass{base.m11(),
                    base.m22(),
                    base.dx(),
                    base.dy(),
                    float(std::abs(base.m11())),
                    float(std::abs(base.m22())),
                    painter.testRenderHint(QPainter::Antialiasing)};

    // Straight into the pixels when nothing but a rectangular clip stands between: one call
    // into the painter per symbol costs more than blending its few pixels.
    QRect deviceClip;
    QImage *target = imageTarget(painter, deviceClip);
    if (target && target->format() != QImage::Format_ARGB32_Premultiplied)
        target = nullptr;

    LastLook lastLook;

    painter.save();
    painter.setWorldTransform(QTransform());
    const std::size_t count = children.size();
    bool placed = false;

    // The plotted points below everything else go through the points layer.
    std::size_t start = 0, layerEnd = 0;
    std::uint64_t drawnFingerprint = 0;
    QImage *const finalTarget = target;
    if (target && keepsDrawnPoints && !base.isRotating()) {
        std::uint64_t fingerprint = 0;
        const std::size_t k = pointsAtTheBottom(children, fingerprint);
        const bool unchanged = k > 0 && m_layer.count == k && m_layer.fingerprint == fingerprint &&
                               m_layer.transform == base && m_layer.clip == deviceClip &&
                               m_layer.antialiased == pass.antialiased &&
                               m_layer.image.size() == target->size();
        if (unchanged) {
            painter.drawImage(QPoint(0, 0), m_layer.image);
            start = k;
        } else if (k > 0) {
            if (m_layer.image.size() != target->size())
                m_layer.image = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
            m_layer.image.fill(Qt::transparent);
            m_layer.count = 0;
            target = &m_layer.image;
            layerEnd = k;
        }
    }
    // Points are placed before they draw: all at once, on every core, when all will draw.
    if (layerEnd || start == 0)
        placed = PointPlacing::placeAll(children);

    Bands bands(target, deviceClip, count);
    const auto keepLayer = [&] {
        m_layer.count = layerEnd;
        m_layer.fingerprint = drawnFingerprint;
        m_layer.transform = base;
        m_layer.clip = deviceClip;
        m_layer.antialiased = pass.antialiased;
    };

    // A long run of points bound for an image is located on every core, part by part; the
    // parts' symbols then join the bands in order.
    std::size_t from = start;
    if (target && placed && !base.isRotating()) {
        std::size_t end = layerEnd ? layerEnd : start;
        if (!layerEnd)
            for (; end < count; ++end)
                if (const View &child = *children[end]; typeid(child) != typeid(DataPoint))
                    break;
        if (end - start >= PointPlacing::kLargePass) {
            // Sprites stay put while other cores hold them: make room before, not during.
            if (m_sprites.size() >= kMaxSprites / 2) {
                m_sprites.clear();
                lastLook.forget();
            }
            locateOnEveryCore(pass, children, start, end, layerEnd != 0, drawnFingerprint, bands);
            from = end;
        }
    }

    for (std::size_t i = from; i < count; ++i) {
        if (layerEnd && i == layerEnd) {
            // The layer is complete: keep it with what it was drawn from and show it.
            keepLayer();
            bands.retarget(finalTarget);
            painter.drawImage(QPoint(0, 0), m_layer.image);
            layerEnd = 0;
        }
        View *child = children[i];
        // Points sorted by height lie all over the heap: ask for the next ones early.
        if (i + kPrefetchAhead < count)
            prefetchSubview(children[i + kPrefetchAhead]);
        // The exact type is one comparison; a cast through the hierarchy costs more at 10^6.
        auto *point = typeid(*child) == typeid(DataPoint) ? static_cast<DataPoint *>(child)
                                                          : dynamic_cast<DataPoint *>(child);
        if (!point || base.isRotating()) {
            bands.flush();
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
            drawnFingerprint = chainFingerprint(drawnFingerprint, point->drawingFingerprint());
        const std::optional<Stamp> located = locate(pass, point, lastLook, nullptr, nullptr, bands);
        if (!located)
            continue;
        if (bands.target())
            bands.add(*located);
        else
            painter.drawImage(QPoint(located->x, located->y), located->sprite->image);
    }
    bands.flush();
    if (layerEnd) {
        keepLayer();
        painter.drawImage(QPoint(0, 0), m_layer.image);
    }
    painter.restore();
}
