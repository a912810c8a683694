// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotview/SubviewSprites.h"
#include "PlotFixture.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>

namespace {

/// The points of plot drawn by sprites at scale pixels a unit, antialiased, with the canvas's
/// own transform; clip, when given, stands in the way of blending straight into the pixels.
QImage drawPoints(SubviewSprites &sprites, PlotFixture &plot, double scale,
                  const QRegion *clip = nullptr)
{
    const int side = int(340 * scale);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (clip)
        painter.setClipRegion(*clip);
    painter.translate(0, side);
    painter.scale(scale, -scale);
    DrawContext context{painter, true};
    sprites.draw(context, plot.canvas.subviews(), false);
    return image;
}

TEST(SubviewSprites, KeepsItsSymbolImagesFromPassToPassAndKeysThemByScale)
{
    PlotFixture plot;
    Controller &serie = plot.addSerie({}, Color::deviceRGB(0, 0, 1));
    for (int i = 0; i < 40; ++i)
        plot.placePoint(serie, float(i % 7 + 1), float(i % 5 + 1), float(i % 3 + 1),
                        Color::deviceRGB(float(i % 2), 0, 1));
    SubviewSprites sprites;
    const QImage first = drawPoints(sprites, plot, 1.0);
    const std::size_t made = sprites.spriteCount();
    ASSERT_GT(made, 0u);
    EXPECT_LE(made, 2u * 16u) << "at most one image per colour and quarter-pixel placement";

    EXPECT_EQ(drawPoints(sprites, plot, 1.0), first);
    EXPECT_EQ(sprites.spriteCount(), made) << "the second pass makes no new images";

    // Another scale changes every symbol's pixels: its own images, beside the first scale's.
    const QImage larger = drawPoints(sprites, plot, 2.0);
    EXPECT_GT(sprites.spriteCount(), made);
    const std::size_t both = sprites.spriteCount();
    SubviewSprites fresh;
    EXPECT_EQ(drawPoints(fresh, plot, 2.0), larger);
    EXPECT_EQ(drawPoints(sprites, plot, 1.0), first);
    EXPECT_EQ(sprites.spriteCount(), both);
}

TEST(SubviewSprites, AFullStoreIsEmptiedWithoutLosingTheSymbolsWaitingToBeBlended)
{
    // More looks than the store holds, few enough points to be located one at a time: the
    // store empties within the pass, after the symbols waiting in the bands are blended.
    PlotFixture plot;
    Controller &serie = plot.addSerie({}, Color::deviceRGB(0, 0, 1));
    const int looks = int(SubviewSprites::kMaxSprites) + 600;
    for (int i = 0; i < looks; ++i)
        plot.placePoint(serie, float(i % 97 + 1), float(i % 89 + 1), float(i % 83 + 1),
                        Color::deviceRGB(float(i % 256) / 255, float(i / 256) / 255, 0.5f, 0.5f));
    SubviewSprites sprites;
    const QImage blended = drawPoints(sprites, plot, 1.0);
    EXPECT_LT(sprites.spriteCount(), std::size_t(looks));

    // The painter draws each symbol in turn when the clip is no rectangle (the corner pixel,
    // where nothing is drawn, is left out).
    const QRegion clip = QRegion(0, 0, 340, 340) - QRegion(339, 339, 1, 1);
    SubviewSprites oneByOne;
    QImage painted = drawPoints(oneByOne, plot, 1.0, &clip);
    painted.setPixel(339, 339, blended.pixel(339, 339));
    EXPECT_EQ(blended, painted);
}

} // namespace
