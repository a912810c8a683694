// SPDX-License-Identifier: GPL-3.0-or-later
#include "plotview/LinkRaster.h"

#include "ImageCheck.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The clips in kScenes and the coordinates of the line cases are chosen for this size: 110 is
// still inside the image, 300 is far outside.
constexpr int kSide = 120;

/// What is drawn, in device pixels: lines, then filled and outlined triangles.
struct Drawing
{
    std::vector<std::array<QPointF, 2>> lines;
    std::vector<std::array<QPointF, 3>> triangles;
};

// painted() and rastered() both take the same Scene and start from the same backdrop, so any
// difference between their images comes from the drawing itself.
struct Scene
{
    QColor background;
    QColor color;
    QRect clip;
    int side = kSide;
};

// The format matters to rastered(), which lets LinkRaster write straight into these bytes with a
// premultiplied colour.
QImage backdrop(const Scene &scene)
{
    QImage image(scene.side, scene.side, QImage::Format_ARGB32_Premultiplied);
    image.fill(scene.background);
    return image;
}

/// The raster painter's drawing: a 1-pixel cosmetic pen with flat caps, antialiased.
QImage painted(const Scene &scene, const Drawing &drawing)
{
    QImage image = backdrop(scene);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(scene.clip);
    QPen pen(scene.color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (const auto &line : drawing.lines)
        painter.drawLine(line[0], line[1]);
    // Set only after the lines; the pen stays active, so each triangle is filled and then
    // outlined. With a translucent colour, the inner half of the outline covers the fill a second
    // time, and the raster has to reproduce that.
    painter.setBrush(scene.color);
    for (const auto &triangle : drawing.triangles)
        painter.drawPolygon(triangle.data(), 3);
    return image;
}

QImage rastered(const Scene &scene, const Drawing &drawing)
{
    QImage image = backdrop(scene);
    // The colour is multiplied by its alpha at 16 bits a channel and rounded to 8 bits once at the
    // end, which keeps it close to what the painter blends. The raster works on the memory of
    // image, so image must outlive it.
    LinkRaster raster(image.bits(), image.bytesPerLine(), image.size(), scene.clip,
                      scene.color.rgba64().premultiplied().toArgb32());
    for (const auto &line : drawing.lines)
        raster.drawLine(line[0], line[1]);
    for (const auto &triangle : drawing.triangles)
        raster.drawTriangle(triangle.data());
    return image;
}

// Counts the pixels that differ from an untouched backdrop, by however little, and so sees traces
// that the tolerance would let through.
int inked(const QImage &image, const Scene &scene)
{
    const QImage plain = backdrop(scene);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != plain.pixel(x, y);
    return count;
}

// Antialiasing may round a level or two apart from the painter's; a misplaced pixel is far more.
constexpr int kTolerance = 8;

// Each scene adds one difficulty: opaque on white; opaque on nothing, where alpha has to be
// written too; alpha 140, where overlaps blend; and a clip inside the image, covering columns 13
// to 82 and rows 21 to 75.
const Scene kScenes[] = {
    {Qt::white, QColor(250, 0, 10), QRect(0, 0, kSide, kSide)},
    {Qt::transparent, QColor(20, 120, 200), QRect(0, 0, kSide, kSide)},
    {Qt::white, QColor(30, 160, 40, 140), QRect(0, 0, kSide, kSide)},
    {QColor(255, 255, 200), QColor(250, 0, 10), QRect(13, 21, 70, 55)},
};

struct LineCase
{
    const char *name;
    QPointF from, to;
};

class Lines : public testing::TestWithParam<LineCase>
{
};

TEST_P(Lines, DrawAsThePainterDraws)
{
    const Drawing drawing{{{GetParam().from, GetParam().to}}, {}};
    for (const Scene &scene : kScenes) {
        const QImage expected = painted(scene, drawing);
        const QImage actual = rastered(scene, drawing);
        // The largest difference is judged, not an average, so a single misplaced pixel is enough
        // to fail.
        EXPECT_LE(TestSupport::largestDifference(actual, expected), kTolerance)
            << "background " << scene.background.name(QColor::HexArgb).toStdString() << ", clip "
            << scene.clip.x() << "," << scene.clip.y();
        // A very faint line could be missing altogether and still be within the tolerance. Here
        // both images must have ink or neither, which also holds a line wholly outside to leaving
        // no trace.
        EXPECT_EQ(inked(actual, scene) > 0, inked(expected, scene) > 0);
    }
}

// FarAway ends ten million pixels out: with 16 fraction bits that would overflow a 32-bit
// fixed-point number, so the line must be cut to the clip first. The very short lines and the one
// of no length test the ends, where coverage is partial or there is no direction to follow.
INSTANTIATE_TEST_SUITE_P(LinkRaster, Lines,
                         testing::ValuesIn(std::vector<LineCase>{
                             LineCase{"Horizontal", {10.3, 40.6}, {100.8, 40.6}},
                             LineCase{"HorizontalOnPixelCentres", {10.5, 40.5}, {100.5, 40.5}},
                             LineCase{"Vertical", {60.2, 5.1}, {60.2, 110.9}},
                             LineCase{"Diagonal", {5.0, 5.0}, {115.0, 115.0}},
                             LineCase{"Shallow", {3.7, 80.2}, {117.1, 61.4}},
                             LineCase{"Steep", {50.9, 118.3}, {71.2, 2.6}},
                             LineCase{"ShorterThanAPixel", {40.2, 40.7}, {40.9, 40.9}},
                             LineCase{"WithinOnePixel", {70.1, 30.1}, {70.6, 30.3}},
                             LineCase{"ThreePixels", {20.4, 90.4}, {23.1, 91.9}},
                             LineCase{"LeavingTheImage", {60.0, 60.0}, {400.0, -150.0}},
                             LineCase{"CrossingTheImage", {-80.0, 10.0}, {300.0, 100.0}},
                             LineCase{"WhollyOutside", {-50.0, -20.0}, {-10.0, 200.0}},
                             LineCase{"FarAway", {60.0, 60.0}, {1e7, 3e6}},
                             LineCase{"BackwardsAndUp", {110.0, 100.0}, {12.0, 9.0}},
                             LineCase{"FromAPointToItself", {33.3, 44.6}, {33.3, 44.6}}}),
                         TestSupport::CaseName());

/// An arrowhead as the links draw it: its tip at p, arms of arm at 45 degrees back from angle.
std::array<QPointF, 3> arrowheadAt(QPointF p, double angle, double arm)
{
    // For angle 0 and arm 10, c is 0.707 and s is -0.707, so the other two corners are p + (-7.07,
    // 7.07) and p + (-7.07, -7.07): both behind the tip, with a right angle between the arms.
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double c = (ux + uy) * M_SQRT1_2, s = (uy - ux) * M_SQRT1_2;
    return {p, p + QPointF(-arm * c, -arm * s), p + QPointF(arm * s, -arm * c)};
}

TEST(LinkRaster, ArrowheadsDrawAsThePainterDraws)
{
    Drawing drawing;
    // 24 heads in six columns and four rows, each turned 15 degrees further than the last. The
    // added 0.05 radians keeps the edges from lying exactly along the axes or diagonals.
    for (int i = 0; i < 24; ++i) {
        // All round the turn, at every fraction of a pixel, a few across the clip's edges.
        const QPointF tip(12.0 + (i % 6) * 19.3 + i * 0.13, 10.0 + (i / 6) * 28.7 + i * 0.29);
        drawing.triangles.push_back(arrowheadAt(tip, i * 2.0 * M_PI / 24 + 0.05, i % 2 ? 6 : 12.5));
    }
    for (const Scene &scene : kScenes) {
        const QImage expected = painted(scene, drawing);
        EXPECT_LE(TestSupport::largestDifference(rastered(scene, drawing), expected), kTolerance)
            << "background " << scene.background.name(QColor::HexArgb).toStdString() << ", clip "
            << scene.clip.x() << "," << scene.clip.y();
    }
}

// Thousands of links over one another fill their middle with the colour, and the raster steps
// over what is filled: what it leaves out must be what drawing it would not have changed, however
// far the filling has gone.
class CrowdedLinks : public testing::TestWithParam<int>
{
};

TEST_P(CrowdedLinks, DrawAsThePainterDraws)
{
    // The seed is fixed, so a failure comes back with the same points on the next run.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<QPointF> points;
    for (int i = 0; i < GetParam(); ++i) {
        double a = unit(random), b = unit(random);
        // Folds the far half of the unit square back onto the near one: a = 0.9, b = 0.6 becomes
        // 0.1 and 0.4. The points stay evenly spread and fall in the triangle with corners (20,
        // 280), (280, 280) and (150, 40).
        if (a + b > 1.0) {
            a = 1.0 - a;
            b = 1.0 - b;
        }
        // Within a triangle, as samples of a diagram, and a few far out.
        points.emplace_back(20.0 + a * 260.0 + b * 130.0, 280.0 - b * 240.0);
        // Moves point 0 and every 997th after it beyond the right edge of the 300-pixel image, so
        // the links to and from it cross the border.
        if (i % 997 == 0)
            points.back() += QPointF(500.0, -40.0);
    }
    Drawing drawing;
    // Each point is linked to the one before it, so n points give n - 1 links. Their arrowheads
    // sit halfway along and point towards the later point.
    for (std::size_t j = 1; j < points.size(); ++j) {
        const QPointF p1 = points[j - 1], p2 = points[j];
        drawing.lines.push_back({p1, p2});
        drawing.triangles.push_back(
            arrowheadAt((p1 + p2) / 2.0, std::atan2(p2.y() - p1.y(), p2.x() - p1.x()), 12.0));
    }
    constexpr int kLarge = 300;
    // All three colours are opaque: only then does drawing over a filled pixel leave it unchanged,
    // which is what allows the raster to step over it. The last clip ends inside the crowd, so
    // skipping and clipping have to work together.
    const Scene scenes[] = {
        {Qt::white, QColor(250, 0, 10), QRect(0, 0, kLarge, kLarge), kLarge},
        {Qt::transparent, QColor(20, 120, 200), QRect(0, 0, kLarge, kLarge), kLarge},
        {Qt::white, QColor(250, 0, 10), QRect(37, 51, 190, 170), kLarge}};
    for (const Scene &scene : scenes) {
        const QImage expected = painted(scene, drawing);
        EXPECT_LE(TestSupport::largestDifference(rastered(scene, drawing), expected), kTolerance)
            << "background " << scene.background.name(QColor::HexArgb).toStdString() << ", clip "
            << scene.clip.x() << "," << scene.clip.y();
    }
}

// The smaller count leaves the filling less complete, the larger drives it much further, so the
// skipping is tested at different stages.
INSTANTIATE_TEST_SUITE_P(LinkRaster, CrowdedLinks, testing::Values(2000, 20000),
                         TestSupport::CaseName());

} // namespace
