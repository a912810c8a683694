// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PixelBlend_p.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class DataPoint;
class View;
struct DrawContext;

/// The subviews of a canvas drawn into an image, as the screen shows them: each plotted point as
/// a sprite of its symbol, drawn once for each look and quarter-pixel placement and kept from
/// pass to pass, blended straight into the pixels when nothing but a rectangular clip stands
/// between; every other subview through its own display.
///
/// The plotted points at the bottom of the subviews can also be kept as an image of their own,
/// the points layer: while none of them changes, the next pass blends that image instead of
/// every symbol.
class SubviewSprites
{
public:
    SubviewSprites();
    ~SubviewSprites();
    SubviewSprites(const SubviewSprites &) = delete;
    SubviewSprites &operator=(const SubviewSprites &) = delete;

    /// Draws children in order through the painter of context, which paints an image; the
    /// points layer is kept for the next pass when keepsDrawnPoints.
    void draw(DrawContext &context, const std::vector<View *> &children, bool keepsDrawnPoints);

    /// How many symbol images are kept for the next pass.
    std::size_t spriteCount() const { return m_sprites.size(); }

    /// At most this many symbol images are kept: one more empties the store.
    static constexpr std::size_t kMaxSprites = 1 << 14;

private:
    // Quarter-pixel placement keeps sprites within 1/8 pixel of where the vector symbol lies.
    static constexpr int kPhases = 4;
    static constexpr int kSpritePad = 1;
    static constexpr std::size_t kPrefetchAhead = 16;
    // Long runs of points are located on every core, in parts of at least this many points.
    static constexpr std::size_t kPointsPerPart = 16384;

    /// Everything that changes a sprite's pixels.
    struct Key
    {
        int shape;
        float width, height, scaleX, scaleY;
        QRgb color;
        bool selected;
        std::uint8_t phaseX, phaseY;
        bool antialiased;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &k) const;
    };
    using SeenSprites = std::unordered_map<Key, const Sprite *, KeyHash>;

    /// What a pass draws with: the device transform (a scale and shift) and the antialiasing.
    struct Pass
    {
        double m11, m22, dx, dy;
        float scaleX, scaleY;
        bool antialiased;
    };
    /// A sprite and where its top-left corner goes, in device pixels.
    struct Stamp
    {
        int x, y;
        const Sprite *sprite;
    };
    struct LastLook;
    class Bands;

    /// Where a point's symbol goes and which sprite draws it; nothing for a point not drawn.
    /// shared is the store's lock when parts run on other cores, which look in seen, a map of
    /// their own, before they take it; bands are blended before a full store is emptied.
    std::optional<Stamp> locate(const Pass &pass, DataPoint *point, LastLook &look,
                                std::mutex *shared, SeenSprites *seen, Bands &bands);

    /// How many subviews from the first are plotted points, with fingerprint chained over their
    /// drawing fingerprints.
    static std::size_t pointsAtTheBottom(const std::vector<View *> &children,
                                         std::uint64_t &fingerprint);
    /// Locates the points children[start, end) on every core, part by part, and adds their
    /// symbols to bands in order; chains their drawing fingerprints onto fingerprint when asked.
    void locateOnEveryCore(const Pass &pass, const std::vector<View *> &children, std::size_t start,
                           std::size_t end, bool fingerprints, std::uint64_t &fingerprint,
                           Bands &bands);

    std::unordered_map<Key, Sprite, KeyHash> m_sprites;

    /// The points layer, with what it was drawn from.
    struct PointsLayer
    {
        QImage image;
        std::size_t count = 0;
        std::uint64_t fingerprint = 0;
        QTransform transform;
        QRect clip;
        bool antialiased = false;
    } m_layer;
};
