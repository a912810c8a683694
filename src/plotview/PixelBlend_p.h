// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

/// x * a / 255 on each of the four bytes of a premultiplied pixel.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

/// The image a painter paints straight into, with the one rectangle it is clipped to, when
/// nothing else stands between: no rotation, plain source-over at full opacity.
inline QImage *imageTarget(const QPainter &painter, QRect &deviceClip)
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

/// The pixels of a premultiplied image to blend into, taken once per pass.
struct Pixels
{
    uchar *bits;
    qsizetype stride;
};

/// A premultiplied image to blend, a symbol's or an arrowhead's, with its ink in runs: opaque
/// runs are copied, the antialiased edges blended, and the empty corners never touched.
struct Sprite
{
    struct Run
    {
        int row, start, length;
        bool opaque;
    };
    QImage image;
    std::vector<Run> runs;
    // Read once: a call into the image for each of 10^6 symbols costs more than blending it.
    const uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0, height = 0;

    Sprite() = default;
    explicit Sprite(QImage drawn) : image(std::move(drawn))
    {
        bits = image.constBits();
        stride = image.bytesPerLine();
        width = image.width();
        height = image.height();
        for (int row = 0; row < image.height(); ++row) {
            const auto *pixels = reinterpret_cast<const std::uint32_t *>(image.constScanLine(row));
            int x = 0;
            while (x < image.width()) {
                const std::uint32_t alpha = pixels[x] >> 24;
                if (pixels[x] == 0) {
                    ++x;
                    continue;
                }
                const bool opaque = alpha == 255;
                const int start = x;
                while (x < image.width() && pixels[x] != 0 && ((pixels[x] >> 24) == 255) == opaque)
                    ++x;
                runs.push_back(Run{row, start, x - start, opaque});
            }
        }
    }
};

/// Source-over of sprite with its top-left corner at (x, y) onto target, within clip.
inline void blendSprite(const Pixels &target, const Sprite &sprite, int x, int y, const QRect &clip)
{
    const QRect area = QRect(x, y, sprite.width, sprite.height) & clip;
    if (area.isEmpty())
        return;
    for (const Sprite::Run &run : sprite.runs) {
        const int row = y + run.row;
        if (row < area.top() || row > area.bottom())
            continue;
        const int from = std::max(x + run.start, area.left());
        const int to = std::min(x + run.start + run.length, area.right() + 1);
        if (from >= to)
            continue;
        const auto *source =
            reinterpret_cast<const std::uint32_t *>(sprite.bits + run.row * sprite.stride) +
            (from - x);
        auto *destination =
            reinterpret_cast<std::uint32_t *>(target.bits + row * target.stride) + from;
        if (run.opaque) {
            std::memcpy(destination, source, std::size_t(to - from) * 4);
            continue;
        }
        for (int i = 0; i < to - from; ++i)
            destination[i] = source[i] + byteMul(destination[i], 255 - (source[i] >> 24));
    }
}
