// SPDX-License-Identifier: GPL-3.0-or-later
// What the canvas paints, checked pixel by pixel against reference images: the legend with a
// gradient key, links with arrowheads, and a classification template with points over it.
#include "ImageCheck.h"
#include "PlotFixture.h"
#include "TestSupport.h"
#include "platform/Controls.h"

#include <gtest/gtest.h>

namespace {

const QString kAfm = TestSupport::buildShare() + QStringLiteral("/Earth Sciences/Igneous/AFM.pdf");

// Anti-aliased edges and text may move by a shade between builds of the same libraries.
constexpr TestSupport::ImageTolerance kImageTolerance{8, 40};

struct Components
{
    float top, left, right;
};

/// A series of points placed by their components, in the series' colour at size 55.
Controller &placedSerie(PlotFixture &plot, const std::vector<Components> &points,
                        const Color &color, Controller::Snapshot style = {},
                        const QString &title = "serie")
{
    Controller &serie = plot.addSerie({}, color, style, title);
    for (const Components &c : points)
        plot.placePoint(serie, c.top, c.left, c.right, color);
    return serie;
}

TEST(ReferenceImages, LegendWithAGradientKey)
{
    PlotFixture plot;
    Controller::Snapshot gradient;
    gradient.isDrawned = 1;
    gradient.hasGradient = true;
    gradient.gradientColor = Color::deviceRGB(1, 1, 0);
    placedSerie(plot, {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, Color::deviceRGB(1, 0, 0), gradient,
                "Gradient");
    Controller::Snapshot plain;
    plain.isDrawned = 1;
    placedSerie(plot, {{1, 1, 1}}, Color::deviceRGB(0, 0, 1), plain, "Plain");
    EXPECT_IMAGE_MATCHES(plot.image(), "legend-gradient-key", kImageTolerance);
}

TEST(ReferenceImages, LinksWithArrowheads)
{
    PlotFixture plot;
    plot.canvas.toggleDrawLegend();
    Controller::Snapshot linked;
    linked.isLinked = true;
    plot.addSerie({{60, 60}, {160, 80}, {200, 200}, {90, 250}}, Color::deviceRGB(0.2f, 0.6f, 0.1f),
                  linked);
    EXPECT_IMAGE_MATCHES(plot.image(), "links-arrowheads", kImageTolerance);
}

TEST(ReferenceImages, ClassificationTemplateWithPoints)
{
    PlotFixture plot;
    ASSERT_EQ(plot.canvas.changePDFImage(kAfm), TemplateChange::Changed);
    // Tholeiitic basalts above the dividing line, calc-alkaline ones below it.
    Controller::Snapshot shown;
    shown.isDrawned = 1;
    placedSerie(plot, {{50, 15, 35}, {45, 10, 45}, {55, 20, 25}}, Color::deviceRGB(1, 0, 0), shown,
                "Tholeiitic");
    placedSerie(plot, {{20, 30, 50}, {15, 45, 40}, {25, 25, 50}}, Color::deviceRGB(0, 0, 1), shown,
                "Calc-alkaline");
    EXPECT_IMAGE_MATCHES(plot.image(), "afm-template-points", kImageTolerance);
}

} // namespace
