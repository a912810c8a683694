// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Runs paint passes over hand-made series and checks the links, arrowheads and legend that come
// out. Each test fills a PlotFixture, then either records a pass into a RecordingDevice and
// compares shapes and texts, or renders a QImage and samples its ink. Expected positions are
// canvas coordinates with y upwards, while device and image rows count downwards, so checks on the
// default canvas convert with 340 - y. Drawing also changes the canvas: legend symbols become
// subviews during a pass, so they can be inspected only after one.
const Color kLinkColor = Color::deviceRGB(0.2f, 0.6f, 0.1f);

/// The arrowheads: filled shapes in the link colour, as canvas polygons.
std::vector<QPolygonF> arrowheads(const RecordingDevice &device)
{
    std::vector<QPolygonF> result;
    for (const auto &shape : device.shapes()) {
        // Links are strokes without a brush, so asking for a solid brush keeps them out. Anything
        // else filled in the link colour would be counted too.
        if (shape.brush.style() != Qt::SolidPattern || shape.brush.color() != kLinkColor.toQColor())
            continue;
        QPolygonF polygon;
        // Subpaths are run together into one list of points, in recording order. That suits
        // holds(), which asks only whether a corner is present.
        for (const QPolygonF &part : shape.path.toSubpathPolygons())
            for (const QPointF &p : part)
                polygon << device.canvasPoint(p);
        result.push_back(polygon);
    }
    return result;
}

// Compares each axis within 0.01 and ignores order and repeats, so an arrowhead may start at any
// corner and may list its first point again on closing. An empty polygon holds nothing.
bool holds(const QPolygonF &polygon, QPointF point)
{
    for (const QPointF &p : polygon)
        if (std::abs(p.x() - point.x()) < 0.01 && std::abs(p.y() - point.y()) < 0.01)
            return true;
    return false;
}

// One link between two points in canvas coordinates, with the three corners expected of its
// arrowhead. The width serves for both sides of the canvas, so the scale is width / 340.
struct ArrowCase
{
    const char *name;
    float width;
    QPointF from, to, tip, corner1, corner2;
};
class Arrowheads : public testing::TestWithParam<ArrowCase>
{
};

TEST_P(Arrowheads, TipOnTheMidpointCornersBackAtFortyFiveDegrees)
{
    const ArrowCase &c = GetParam();
    PlotFixture plot(c.width, c.width);
    Controller::Snapshot linked;
    linked.isLinked = true;
    plot.addSerie({c.from, c.to}, kLinkColor, linked);
    const auto device = plot.record();
    const auto heads = arrowheads(*device);
    // Two points make one link and so one arrowhead. The assertion also guards the indexing of
    // heads[0] below.
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(holds(heads[0], c.tip));
    EXPECT_TRUE(holds(heads[0], c.corner1));
    EXPECT_TRUE(holds(heads[0], c.corner2));
}

// About 4.243, the distance of each back corner from the tip along x and along y.
constexpr double d = 6.0 / 1.4142135623730951; // an arm of 6 at 45 degrees
// The back corners lie against the direction of travel: a link to the right has them at 150 - d,
// one to the left at 150 + d. At width 680 the points stay where they are, but the arm doubles
// with the scale, so the corners move back to 150 - 8.485 = 141.515.
INSTANTIATE_TEST_SUITE_P(
    PDFView, Arrowheads,
    testing::ValuesIn(std::vector<ArrowCase>{
        ArrowCase{"Right",
                  340,
                  {100, 100},
                  {200, 100},
                  {150, 100},
                  {150 - d, 100 + d},
                  {150 - d, 100 - d}},
        ArrowCase{"Left",
                  340,
                  {200, 100},
                  {100, 100},
                  {150, 100},
                  {150 + d, 100 + d},
                  {150 + d, 100 - d}},
        ArrowCase{
            "Up", 340, {100, 100}, {100, 200}, {100, 150}, {100 - d, 150 - d}, {100 + d, 150 - d}},
        ArrowCase{"Down",
                  340,
                  {100, 200},
                  {100, 100},
                  {100, 150},
                  {100 - d, 150 + d},
                  {100 + d, 150 + d}},
        ArrowCase{"RightAtTwiceTheScale",
                  680,
                  {100, 100},
                  {200, 100},
                  {150, 100},
                  {150 - 2 * d, 100 + 2 * d},
                  {150 - 2 * d, 100 - 2 * d}}}),
    TestSupport::CaseName());

TEST(PDFView, WorkedArrowheadCorners)
{
    PlotFixture plot;
    Controller::Snapshot linked;
    linked.isLinked = true;
    plot.addSerie({{100, 100}, {200, 100}}, kLinkColor, linked);
    // The recording is a temporary that ends with this statement; the polygons are copies and
    // outlive it.
    const auto heads = arrowheads(*plot.record());
    ASSERT_EQ(heads.size(), 1u);
    // 6 / sqrt(2) is 4.243, so the corners are at x 145.757 and y 104.243 or 95.757, within 0.005
    // of the rounded figures. At least two matches are asked for, not exactly two, because a
    // closed outline may repeat a corner.
    int found = 0;
    for (const QPointF &p : heads[0])
        found += (std::abs(p.x() - 145.76) < 0.005 &&
                  (std::abs(p.y() - 104.24) < 0.005 || std::abs(p.y() - 95.76) < 0.005));
    EXPECT_GE(found, 2);
}

TEST(PDFView, LinksJoinConsecutivePointsOfLinkedSeriesShownOrNot)
{
    // Four linked points give three links, a single linked point gives none, and the unlinked pair
    // adds none: three in all.
    PlotFixture plot;
    Controller::Snapshot hiddenLinked;
    hiddenLinked.isLinked = true;
    // Zero keeps the series out of the legend, as the last check confirms, yet its links must
    // still be drawn.
    hiddenLinked.isDrawned = 0;
    plot.addSerie({{100, 100}, {150, 120}, {200, 180}, {120, 200}}, kLinkColor, hiddenLinked);
    plot.addSerie({{120, 150}}, kLinkColor, hiddenLinked);
    plot.addSerie({{60, 150}, {90, 160}}, kLinkColor); // not linked
    const auto device = plot.record();
    EXPECT_EQ(arrowheads(*device).size(), 3u);
    int lines = 0;
    // A link is a path of two elements, a move and a line, stroked in the link colour. The missing
    // brush tells it from an arrowhead.
    for (const auto &shape : device->shapes())
        lines += shape.brush.style() == Qt::NoBrush && shape.pen.color() == kLinkColor.toQColor() &&
                 shape.path.elementCount() == 2;
    EXPECT_EQ(lines, 3);
    EXPECT_TRUE(plot.canvas.legendSubviewArray().empty());
}

// A point whose components sum to zero has no place: its link and arrowhead ran to the
// canvas's lower-left corner. Links skip it and join the points before and after it.
TEST(PDFView, LinksSkipPointsWithoutAPlace)
{
    PlotFixture plot;
    Controller::Snapshot linked;
    linked.isLinked = true;
    Controller &serie = plot.addSerie({{100, 100}, {200, 100}, {200, 200}}, kLinkColor, linked);
    auto &points = serie.dataArray();
    // The list is evaluated before the first insertion, when the size is 3, so the positions are
    // 0, 2 and 4. With X for a placeless point, the series grows from A B C to X A B C, then X A X
    // B C, then X A X B X C: one at the front and one inside each link.
    for (std::size_t at : {std::size_t(0), std::size_t(2), points.size() + 1}) {
        auto *placeless = new DataPoint; // components 0, 0, 0
        placeless->setViewRatio(1.0f);
        placeless->calculateRect();
        ASSERT_FALSE(placeless->hasPlace());
        points.insert(points.begin() + std::ptrdiff_t(at), placeless);
    }
    ASSERT_EQ(points.size(), 6u);

    const auto device = plot.record();
    const auto heads = arrowheads(*device);
    // The heads come in link order: A to B has its midpoint at (150, 100), B to C at (200, 150).
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(holds(heads[0], QPointF(150, 100)));
    EXPECT_TRUE(holds(heads[1], QPointF(200, 150)));
    // The real points have x of 100 or more, so a stroke reaching left of 50 can only come from a
    // placeless point.
    for (const auto &shape : device->shapes()) {
        if (shape.pen.color() == kLinkColor.toQColor()) {
            EXPECT_GT(shape.path.boundingRect().left(), 50) << "a link runs to the corner";
        }
    }

    // The image shows the same: ink on the joined link, none towards the corner.
    const QImage image = plot.image();
    // Both samples lie past the midpoints 150, where the arrowheads end, so the ink found is that
    // of the lines themselves.
    EXPECT_GT(inkAt(image, 170, 340 - 100), 0);
    EXPECT_GT(inkAt(image, 200, 340 - 170), 0);
    // Walks the diagonal from the lower-left corner and stops at 86, short of the first point at
    // (100, 100).
    for (int i = 2; i < 90; i += 4)
        EXPECT_EQ(inkAt(image, i, 340 - 1 - i), 0) << i;
}

/// The recorded rectangles filled in a solid colour, in canvas coordinates.
std::vector<std::pair<QRectF, QColor>> filledRects(const RecordingDevice &device)
{
    std::vector<std::pair<QRectF, QColor>> result;
    for (const auto &shape : device.shapes()) {
        if (shape.brush.style() != Qt::SolidPattern || shape.pen.style() != Qt::NoPen)
            continue;
        const QRectF r = shape.path.boundingRect();
        // Device y runs downwards, so the lower edge gives the canvas y: a box from row 23 to row
        // 30 becomes y 310, height 7. This holds only for a canvas 340 high.
        result.emplace_back(QRectF(r.x(), 340 - r.bottom(), r.width(), r.height()),
                            shape.brush.color());
    }
    return result;
}

TEST(PDFView, LegendLinesAndGradientKeyOfTwoSeries)
{
    PlotFixture plot;
    Controller::Snapshot gradient;
    gradient.isDrawned = 1;
    gradient.hasGradient = true;
    gradient.gradientColor = Color::deviceRGB(1, 1, 0);
    plot.addSerie({{100, 120}}, Color::deviceRGB(1, 0, 0), gradient, "First");
    Controller::Snapshot plain;
    plain.isDrawned = 1;
    plot.addSerie({{150, 150}}, Color::deviceRGB(0, 0, 1), plain, "Second");
    Controller::Snapshot odd;
    // Only the value 1 earns a legend line here: with 2, neither a symbol nor the name "Odd"
    // appears in the checks below.
    odd.isDrawned = 2;
    plot.addSerie({{160, 150}}, Color::deviceRGB(0, 1, 0), odd, "Odd");
    const auto device = plot.record();

    const auto &symbols = plot.canvas.legendSubviewArray();
    ASSERT_EQ(symbols.size(), 2u);
    // The second symbol sits 30 lower than the first, which leaves the band from y 310 to 317
    // between them for the first series' gradient key.
    EXPECT_EQ(symbols[0]->frame(), (Rect{0, 340 - 17, 8, 8}));
    EXPECT_EQ(symbols[1]->frame(), (Rect{0, 340 - 47, 8, 8}));
    EXPECT_EQ(symbols[1]->color(), Color::deviceRGB(0, 0, 1));

    // The key: five boxes 7 high from x 18 to 42 on line 1, blending red to yellow.
    const auto rects = filledRects(*device);
    // The 24 units are split into five steps of 4.8 with edges on whole units: 18, 22.8, 27.6,
    // 32.4, 37.2 and 42 become 18, 23, 28, 32, 37 and 42. That is why the middle box is only 4
    // wide.
    const double xs[] = {18, 23, 28, 32, 37}, widths[] = {5, 5, 4, 5, 5};
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        const Color expected =
            Color::deviceRGB(1, 0, 0)
                .blendedColorWithFraction(fractions[i], Color::deviceRGB(1, 1, 0))
                .value();
        // The box is searched for among all filled rectangles, so other fills and the drawing
        // order do not matter.
        bool found = false;
        for (const auto &[r, color] : rects)
            found |= std::abs(r.x() - xs[i]) < 1e-3 && std::abs(r.width() - widths[i]) < 1e-3 &&
                     std::abs(r.y() - (340 - 30)) < 1e-3 && std::abs(r.height() - 7) < 1e-3 &&
                     color == expected.toQColor();
        EXPECT_TRUE(found) << "box " << i;
    }
    // The names, and the label with the height column's name.
    ASSERT_EQ(device->texts().size(), 3u);
    // Texts are recorded line by line: a name, then that series' key label, then the next name.
    EXPECT_EQ(device->texts()[0].text, "First");
    EXPECT_EQ(device->texts()[1].text, "-         + (Height/Age)");
    EXPECT_EQ(device->texts()[2].text, "Second");
    EXPECT_NEAR(device->texts()[0].position.x(), 10, 1e-3);
    EXPECT_NEAR(device->texts()[1].position.x(), 12, 1e-3);
    // Upright text: the canvas's y flip is undone where text is set.
    EXPECT_GT(device->texts()[0].transform.m22(), 0.0);
}

TEST(PDFView, DescendingSerieShowsItsGradientColourFirst)
{
    PlotFixture plot;
    Controller::Snapshot descending;
    descending.isDrawned = 1;
    descending.hasGradient = true;
    descending.sorting = 1;
    descending.gradientColor = Color::deviceRGB(1, 1, 0);
    plot.addSerie({{100, 120}}, Color::deviceRGB(1, 0, 0), descending);
    const auto rects = filledRects(*plot.record());
    // Both start as invalid colours, so a missing box fails the comparison instead of passing
    // unnoticed.
    QColor left, right;
    for (const auto &[r, color] : rects) {
        // 18 and 37 are the left edges of the first and the fifth box.
        if (std::abs(r.x() - 18) < 1e-3)
            left = color;
        if (std::abs(r.x() - 37) < 1e-3)
            right = color;
    }
    EXPECT_EQ(left, QColor(255, 255, 0));
    EXPECT_EQ(right, QColor(255, 0, 0));
}

TEST(PDFView, KeyLabelSignsFallOnEitherSideOfTheBoxes)
{
    PlotFixture plot;
    Controller::Snapshot gradient;
    gradient.isDrawned = 1;
    gradient.hasGradient = true;
    gradient.gradientColor = Color::whiteColor();
    // White boxes: within the key's band only the frame and the label's signs are dark.
    plot.addSerie({{100, 120}}, Color::whiteColor(), gradient, "");
    const QImage image = plot.image();
    // One counter for each column. The loop takes rows 24 to 28 and leaves out the outermost row
    // at either side, where the frame is stroked.
    std::vector<int> columnInk(60, 0);
    // The rows inside the key's frame (y 310 to 317, image rows 23 to 30).
    for (int y = 340 - (340 - 30 + 7) + 1; y < 340 - (340 - 30) - 1; ++y)
        for (int x = 0; x < 60; ++x)
            columnInk[x] += inkAt(image, x, y) > 100;
    // The three ranges skip columns 17, 18, 41 and 42, so the frame's upright sides at x 18 and 42
    // count for neither the signs nor the inside.
    int minus = 0, plus = 0, inside = 0;
    for (int x = 10; x < 17; ++x)
        minus += columnInk[x];
    for (int x = 19; x < 41; ++x)
        inside += columnInk[x];
    for (int x = 43; x < 53; ++x)
        plus += columnInk[x];
    EXPECT_GT(minus, 0) << "the minus sign left of x 18";
    EXPECT_GT(plus, 0) << "the plus sign right of x 42";
    EXPECT_EQ(inside, 0) << "nothing of the label over the boxes";
}

TEST(PDFView, LegendTextIsUpright)
{
    PlotFixture plot;
    Controller::Snapshot shown;
    shown.isDrawned = 1;
    plot.addSerie({{100, 120}}, Color::deviceRGB(0, 0, 1), shown, "T");
    const QImage image = plot.image();
    // A T: its widest row of ink is its top row.
    int top = -1, bottom = -1, widest = -1, widestRow = -1;
    // Columns start at 9, beyond the symbol, which is 8 wide from x 0; its ink would otherwise be
    // taken for text.
    for (int y = 0; y < 30; ++y) {
        int ink = 0;
        for (int x = 9; x < 25; ++x)
            ink += inkAt(image, x, y) > 100;
        if (ink) {
            if (top < 0)
                top = y;
            bottom = y;
        }
        // The strict comparison keeps the first of equally wide rows, so a bar several rows thick
        // reports its upper row. Upside down, the widest row would lie near the bottom.
        if (ink > widest) {
            widest = ink;
            widestRow = y;
        }
    }
    // Without any ink top stays -1, and the comparisons below would mean nothing.
    ASSERT_GE(top, 0);
    EXPECT_LE(widestRow, top + 1);
    // The line box's lower edge at H - 20 (image row 20): the baseline a descent above it.
    EXPECT_LT(bottom, 20);
    EXPECT_GT(bottom, 20 - 5);
}

TEST(PDFView, LegendSymbolsLeaveWithTheLegend)
{
    PlotFixture plot;
    Controller::Snapshot shown;
    shown.isDrawned = 1;
    plot.addSerie({{100, 120}}, Color::deviceRGB(0, 0, 1), shown);
    // The recording itself is not needed; the pass is run for its effect on the canvas's subviews.
    plot.record();
    ASSERT_EQ(plot.canvas.legendSubviewArray().size(), 1u);
    // The series' points were never added to the canvas, so the one subview is the legend symbol.
    EXPECT_EQ(plot.canvas.subviews().size(), 1u);
    plot.record();
    EXPECT_EQ(plot.canvas.subviews().size(), 1u) << "each pass replaces the symbols";
    plot.canvas.toggleDrawLegend();
    plot.record();
    EXPECT_TRUE(plot.canvas.legendSubviewArray().empty());
    EXPECT_TRUE(plot.canvas.subviews().empty());
}

TEST(PDFView, LegendFontIsAHelveticaMetricMatch)
{
    const QString family = PDFView::legendFontFamily();
    EXPECT_TRUE(family == "Helvetica" || family == "Nimbus Sans" || family == "Nimbus Sans L" ||
                family == "Liberation Sans" || family == "Arimo")
        << family.toStdString();
    QFont font(family);
    font.setPixelSize(12);
    // QFontInfo reports the font actually chosen, not the one asked for, so equality shows the
    // family is installed and not substituted.
    EXPECT_EQ(QFontInfo(font).family(), family);
}

} // namespace

// A long linked series goes into an image in parts on every core, with arrowhead sprites; an
// image the painter must blend into itself is drawn band by band with painted arrowheads.
// Both show the same links.
TEST(PDFView, LongLinkedSeriesDrawTheSameInPartsAsPainted)
{
    // A serpentine of short links over a large canvas: every line and arrowhead shows.
    constexpr int kSide = 1200, kStep = 6, kCount = kSide / kStep - 2;
    PlotFixture plot(kSide, kSide);
    Controller::Snapshot linked;
    linked.isLinked = true;
    linked.isDrawned = 0;
    std::vector<QPointF> centres;
    // Even rows run left to right and odd rows back, so consecutive points stay 6 apart even at
    // the turns: row 0 ends at x 1188 and row 1 starts there. With kCount 198 this gives 39204
    // points.
    for (int row = 0; row < kCount; ++row)
        for (int i = 0; i < kCount; ++i)
            centres.emplace_back(kStep * (1 + (row % 2 ? kCount - 1 - i : i)), kStep * (1 + row));
    ASSERT_GT(centres.size(), 32768u);
    plot.addSerie(centres, kLinkColor, linked);
    plot.canvas.setKeepsDrawnPoints(false); // straight into the image, as for a file
    const Rect b = plot.canvas.bounds();
    const auto draw = [&](QImage::Format format) {
        QImage image(kSide, kSide, format);
        // A new QImage has undefined pixels, so it is filled before painting.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        plot.canvas.renderInto(painter, b, QRectF(0, 0, kSide, kSide), true);
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    // Canvas, rectangle and flags are the same for both calls; only the image format differs, and
    // it selects the way of drawing.
    const QImage parts = draw(QImage::Format_ARGB32_Premultiplied);
    const QImage painted = draw(QImage::Format_ARGB32);
    int inked = 0, different = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const QRgb a = parts.pixel(x, y), c = painted.pixel(x, y);
            inked += qGray(c) < 200;
            // Counts a pixel when its three channel differences add up to more than 96: 40 + 30 +
            // 20 passes as equal, 40 + 40 + 20 does not. Slight differences in edge smoothing are
            // thus ignored.
            different += std::abs(qRed(a) - qRed(c)) + std::abs(qGreen(a) - qGreen(c)) +
                             std::abs(qBlue(a) - qBlue(c)) >
                         96;
        }
    // At least 180000 dark pixels are required, so that two nearly blank images cannot pass the
    // comparison below.
    EXPECT_GT(inked, kSide * kSide / 8);
    EXPECT_LT(different, inked / 100) << "of " << inked << " inked pixels";
}
