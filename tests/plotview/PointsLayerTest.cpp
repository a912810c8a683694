// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageCheck.h"
#include "PlotFixture.h"
#include "TestSupport.h"
#include "platform/Controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

/// A plot of placed points, drawn on screen with the points layer, to compare against a plot
/// drawn once from scratch after the same change.
struct PlacedPlot
{
    PlotFixture plot;
    std::vector<DataPoint *> points;

    PlacedPlot()
    {
        Controller &serie = plot.addSerie({}, Color::deviceRGB(0, 0, 1));
        for (int i = 0; i < 60; ++i)
            points.push_back(plot.placePoint(serie, float(i % 7 + 1), float(i % 5 + 1),
                                             float(i % 3 + 1),
                                             Color::deviceRGB(float(i % 4) / 4, 0, 1)));
    }
};

struct ChangeCase
{
    const char *name;
    std::function<void(DataPoint &)> change;
    bool showsAlone = true; // the change alone alters pixels
};

class PointsLayer : public testing::TestWithParam<ChangeCase>
{
};

TEST_P(PointsLayer, RedrawAfterAChangeShowsTheChange)
{
    PlacedPlot cached;
    const QImage before = cached.plot.image();
    EXPECT_EQ(cached.plot.image(), before) << "an unchanged plot draws the same";
    GetParam().change(*cached.points[17]);
    const QImage after = cached.plot.image();

    PlacedPlot fresh;
    GetParam().change(*fresh.points[17]);
    EXPECT_EQ(after, fresh.plot.image());
    if (GetParam().showsAlone) {
        EXPECT_NE(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PDFView, PointsLayer,
    testing::ValuesIn(std::vector<ChangeCase>{
        ChangeCase{"Colour", [](DataPoint &p) { p.setColor(Color::deviceRGB(1, 0, 0)); }},
        ChangeCase{"Selection", [](DataPoint &p) { p.select(); }},
        ChangeCase{"Component", [](DataPoint &p) { p.setTop(DecimalNumber::fromFloat(90)); }},
        ChangeCase{"Scale", [](DataPoint &p) { p.setViewRatio(0.5f); }},
        ChangeCase{"Shape", [](DataPoint &p) { p.setShapeForRep(6); }},
        ChangeCase{"Hidden",
                   [](DataPoint &p) {
                       Button off;
                       p.setDraw(off);
                   }},
        ChangeCase{"Removed", [](DataPoint &p) { p.removeFromSuperview(); }},
        ChangeCase{"MovedToTop",
                   [](DataPoint &p) {
                       View *canvas = p.superview();
                       canvas->addSubview(&p);
                   },
                   false}}),
    TestSupport::CaseName());

} // namespace

namespace {

TEST(PDFView, ManySymbolsBlendedByBandsAsOneByOne)
{
    PlotFixture plot;
    Controller &serie = plot.addSerie({}, Color::deviceRGB(0, 0, 1));
    for (int i = 0; i < 70000; ++i) {
        DataPoint *point =
            plot.placePoint(serie, float(i % 97 + 1), float(i % 89 + 1), float(i % 83 + 1),
                            Color::deviceRGB(float(i % 5) / 5, float(i % 3) / 3, 1, 0.5f));
        if (i % 7 == 0)
            point->select();
    }
    // Enough points to be located on every core and blended by bands: kept for the next pass,
    // taken from the kept layer, and drawn once without keeping.
    const QImage kept = plot.image();
    EXPECT_EQ(plot.image(), kept);
    plot.canvas.setKeepsDrawnPoints(false);
    const QImage banded = plot.image();
    // The kept layer is blended onto the background in one step: 8-bit rounding may differ
    // by a step or two from blending each symbol onto it.
    EXPECT_LE(TestSupport::largestDifference(kept, banded), 2);

    // A clip that is no rectangle (the corner pixel, where nothing is drawn, is left out) sends
    // every symbol through the painter, one at a time.
    QImage oneByOne(banded.size(), QImage::Format_ARGB32_Premultiplied);
    oneByOne.fill(Qt::transparent);
    {
        QPainter painter(&oneByOne);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRegion(QRegion(0, 0, 340, 340) - QRegion(339, 339, 1, 1));
        plot.canvas.renderInto(painter, plot.canvas.bounds(), QRectF(0, 0, 340, 340), true);
    }
    oneByOne.setPixel(339, 339, banded.pixel(339, 339)); // outside the clip
    EXPECT_EQ(banded, oneByOne);
}

} // namespace
