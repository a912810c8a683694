// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotFixture.h"
#include "TestSupport.h"
#include "platform/Controls.h"
#include "plotview/PDFImageRep.h"

#include <QBuffer>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

/// The corners of the triangle points are placed on, by placing points at the corners.
QPointF placed(double top, double left, double right, float scale)
{
    // With a single non-zero component the point falls on a corner: top gives the apex, left and
    // right the ends of the base. The tests thus measure the drawing against the placement of
    // points, not against fixed coordinates.
    DataPoint point;
    point.setTop(DecimalNumber::fromFloat(float(top)));
    point.setLeft(DecimalNumber::fromFloat(float(left)));
    point.setRight(DecimalNumber::fromFloat(float(right)));
    point.setViewRatio(scale);
    // The location is read only after this call, which comes once the components and the ratio are
    // set.
    point.calculateRect();
    return QPointF(point.Xlocation(), point.Ylocation());
}

struct Subpath
{
    std::vector<QPointF> points;
};

// Splits a path at its moves and maps each element to canvas coordinates. Curve control points
// would be listed like corners, so it suits straight-lined paths only.
std::vector<Subpath> subpathsOf(const QPainterPath &path, const RecordingDevice &device)
{
    std::vector<Subpath> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            result.emplace_back();
        // A non-empty QPainterPath begins with a move, so there is a subpath to append to.
        result.back().points.push_back(device.canvasPoint(QPointF(e.x, e.y)));
    }
    return result;
}

// The tolerance applies to each axis separately and includes the limit itself.
bool near(QPointF a, QPointF b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Returns the first shape whose dash pattern begins with the given length, or null. The pointer
// refers into the device's recording, so the device must outlive it.
const RecordingDevice::Shape *findDashed(const RecordingDevice &device, qreal on)
{
    for (const auto &shape : device.shapes())
        if (shape.pen.style() == Qt::CustomDashLine && shape.pen.dashPattern().value(0) == on)
            return &shape;
    return nullptr;
}

class CanvasWidths : public testing::TestWithParam<float>
{
};

TEST_P(CanvasWidths, GridCornersLieOnTenthsOfThePlacementTriangle)
{
    // The diagram's scale against its base width: 1 for 340 and 2 for 680.
    const float s = GetParam() / 340.0f;
    PlotFixture plot(GetParam(), GetParam());
    Matrix grid;
    grid.setCellTags({0, 1});
    grid.selectCellWithTag(1);
    plot.canvas.toggleDrawGrid(grid);
    const auto device = plot.record();

    const RecordingDevice::Shape *shape = findDashed(*device, 4.0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->pen.dashPattern(), (QList<qreal>{4.0, 2.0}));
    EXPECT_EQ(shape->pen.dashOffset(), 0.0);
    EXPECT_EQ(shape->pen.color(), Color::darkGrayColor().toQColor());

    const QPointF L = placed(0, 100, 0, s), R = placed(0, 0, 100, s), A = placed(100, 0, 0, s);
    // Tenths along the sides: a climbs from the left corner to the apex, b from the right corner
    // to the apex, and c runs along the base from left to right.
    const auto a = [&](int k) { return L + (A - L) * (k / 10.0); };
    const auto b = [&](int k) { return R + (A - R) * (k / 10.0); };
    const auto c = [&](int k) { return L + (R - L) * (k / 10.0); };
    std::vector<std::vector<QPointF>> expected;
    // Each loop strings six grid lines into one closed subpath. For k = 1 it runs level from a1 to
    // b1, down to c9, up to a9, level to b9, down to c1 and back to a1, each leg parallel to a
    // side.
    for (int k = 1; k <= 4; ++k)
        expected.push_back({a(k), b(k), c(10 - k), a(10 - k), b(10 - k), c(k), a(k)});
    // At the middle k and 10 - k coincide, so the loop closes after three lines. Together that
    // makes 4 * 6 + 3 = 27 lines, nine in each direction.
    expected.push_back({a(5), b(5), c(5), a(5)});

    const std::vector<Subpath> drawn = subpathsOf(shape->path, *device);
    ASSERT_EQ(drawn.size(), expected.size());
    // Subpaths and corners are compared by index, so the order of drawing is part of what is
    // tested.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(drawn[i].points.size(), expected[i].size()) << "subpath " << i;
        for (std::size_t j = 0; j < expected[i].size(); ++j)
            EXPECT_TRUE(near(drawn[i].points[j], expected[i][j], 0.025 * s))
                << "subpath " << i << " corner " << j << ": (" << drawn[i].points[j].x() << ", "
                << drawn[i].points[j].y() << ")";
    }
}

TEST_P(CanvasWidths, PlainTriangleIsAClosedBlackStrokeOnThePlacementTriangle)
{
    const float s = GetParam() / 340.0f;
    PlotFixture plot(GetParam(), GetParam());
    const auto device = plot.record();
    // With no series and the grid left alone, the triangle must be the only shape.
    ASSERT_EQ(device->shapes().size(), 1u);
    const auto &shape = device->shapes().front();
    EXPECT_EQ(shape.pen.color(), QColor(Qt::black));
    EXPECT_EQ(shape.pen.widthF() * (shape.pen.isCosmetic() ? 1.0 : s),
              1.0 * (shape.pen.isCosmetic() ? 1.0 : s));
    EXPECT_EQ(shape.brush.style(), Qt::NoBrush);
    const std::vector<Subpath> drawn = subpathsOf(shape.path, *device);
    ASSERT_EQ(drawn.size(), 1u);
    // Three corners and a fourth point that returns to the first.
    ASSERT_EQ(drawn[0].points.size(), 4u);
    EXPECT_TRUE(near(drawn[0].points[3], drawn[0].points[0], 1e-3));
    // Slightly inside the placement triangle: the base on it, the other corners within a unit.
    const QPointF corners[] = {placed(0, 100, 0, s), placed(0, 0, 100, s), placed(100, 0, 0, s)};
    // The outline must run left, right, apex, in the order of corners.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(drawn[0].points[i], corners[i], 0.4 * s)) << "corner " << i;
    EXPECT_NEAR(drawn[0].points[0].y(), corners[0].y(), 1e-3);
    EXPECT_NEAR(drawn[0].points[1].y(), corners[0].y(), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(PDFView, CanvasWidths, testing::Values(340.0f, 680.0f),
                         TestSupport::CaseName());

TEST(PDFView, DashesStartAfreshOnEverySubpathOfTheGrid)
{
    PlotFixture plot(680.0f, 680.0f);
    Matrix grid;
    grid.setCellTags({0, 2});
    grid.selectCellWithTag(2);
    plot.canvas.toggleDrawGrid(grid);
    // Black on white gives the strongest ink, which the thresholds below depend on.
    ColorWell black;
    black.setColor(Color::blackColor());
    plot.canvas.setGridColor(black);
    const QImage image = plot.image();
    // Each subpath starts at a_k and runs along y_k towards b_k: 4 on, 2 off, from its start.
    const QPointF L = placed(0, 100, 0, 2.0f), A = placed(100, 0, 0, 2.0f);
    for (int k = 1; k <= 5; ++k) {
        const QPointF start = L + (A - L) * (k / 10.0);
        const double y = 680.0 - start.y();
        // Adds up the two pixel rows on either side of the line's centre, so the ink stays about
        // the same however smoothing shares the line between them. For y 100.3 these are rows 99
        // and 100.
        const auto inkAround = [&](double x) {
            const int px = int(std::floor(x - 0.5));
            return inkAt(image, px, int(std::floor(y - 0.5))) +
                   inkAt(image, px, int(std::floor(y + 0.5)));
        };
        // A period is 4 on and 2 off, so an offset of 2 is the middle of a dash and 5 the middle
        // of a gap. A pattern carried over from the previous subpath would be shifted against
        // these samples.
        for (int period = 0; period < 3; ++period) {
            const double x0 = start.x() + 6.0 * period;
            EXPECT_GT(inkAround(x0 + 2.0), 150) << "dash " << period << " of subpath " << k;
            EXPECT_LT(inkAround(x0 + 5.0), 40) << "gap " << period << " of subpath " << k;
        }
    }
}

TEST(PDFView, WiderThanTallScalesTheDiagramByWidthAndStretchesTheTemplate)
{
    PlotFixture plot(680.0f, 340.0f);
    const auto device = plot.record();
    ASSERT_FALSE(device->shapes().empty());
    const QRectF box = device->shapes().front().path.boundingRect();
    // At width 340 the base runs from x 42 to 283.9, and at 680 it is twice as long, 483.8,
    // although the height is still 340.
    EXPECT_NEAR(box.width(), (283.9 - 42.0) * 2.0, 0.01);

    QByteArray page;
    QBuffer buffer(&page);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and the writer, which completes the PDF, before its
        // bytes are read.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so the 100 by 100 rectangle fills the page
        // exactly; the zero margins keep its origin at the page corner.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF());
        writer.setPageSize(
            QPageSize(QSizeF(100, 100), QPageSize::Point, {}, QPageSize::ExactMatch));
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 100, 100), Qt::black);
    }
    const auto rep = PDFImageRep::imageRepWithData(page);
    ASSERT_TRUE(rep);
    plot.canvas.setPDFRepImage(rep.get());
    const QImage image = plot.image();
    // Opposite corners are both black only if the square page is stretched to 2:1; a proportional
    // fit would leave one of them bare.
    EXPECT_GT(inkAt(image, 2, 2), 200);
    EXPECT_GT(inkAt(image, 677, 337), 200);
}

TEST(PDFView, ScreenHasAWhiteBackgroundOtherOutputNone)
{
    PlotFixture plot;
    // Pixel (5, 5) lies outside the triangle, and without series there is no legend there, so it
    // shows the background alone.
    EXPECT_EQ(plot.image(true).pixel(5, 5), qRgba(255, 255, 255, 255));
    EXPECT_EQ(qAlpha(plot.image(false).pixel(5, 5)), 0);
    // The exported PDF is read back and rasterised, to show that its page has the canvas's size
    // and no background of its own.
    const auto rep = PDFImageRep::imageRepWithData(plot.canvas.plotPDF());
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->pageSize(), (Size{340.0f, 340.0f}));
    EXPECT_EQ(qAlpha(rep->rasterOfSize(QSize(340, 340)).pixel(5, 5)), 0);
}

// Selected is an index into tags, not a tag, and -1 selects no cell. For tags {0, 2}, index 1
// means tag 2, which switches the grid on.
struct GridSwitchCase
{
    const char *name;
    std::vector<int> tags;
    int selected;
    bool grid;
};
class GridSwitch : public testing::TestWithParam<GridSwitchCase>
{
};

TEST_P(GridSwitch, FollowsTheTagOfTheSelectedCell)
{
    PlotFixture plot;
    Matrix sender;
    sender.setCellTags(GetParam().tags);
    sender.selectCellAtIndex(GetParam().selected);
    // A redraw must be requested in every case, including those that end with the grid off; how
    // many requests are made is left open.
    const unsigned before = plot.canvas.displayRequests();
    plot.canvas.toggleDrawGrid(sender);
    EXPECT_EQ(plot.canvas.drawGrid(), GetParam().grid);
    EXPECT_GT(plot.canvas.displayRequests(), before);
}

INSTANTIATE_TEST_SUITE_P(PDFView, GridSwitch,
                         testing::ValuesIn(std::vector<GridSwitchCase>{
                             GridSwitchCase{"TagTwo", {0, 2}, 1, true},
                             GridSwitchCase{"TagOne", {0, 1}, 1, true},
                             GridSwitchCase{"TagZero", {0, 1}, 0, false},
                             GridSwitchCase{"NoSelection", {0, 1}, -1, false}}),
                         TestSupport::CaseName());

TEST(PDFView, LegendSwitchTwiceIsAsBefore)
{
    PlotFixture plot;
    // The starting state is read, not assumed, so the test holds for either default.
    const bool before = plot.canvas.drawLegend();
    plot.canvas.toggleDrawLegend();
    EXPECT_NE(plot.canvas.drawLegend(), before);
    plot.canvas.toggleDrawLegend();
    EXPECT_EQ(plot.canvas.drawLegend(), before);
}

TEST(PDFView, CanvasFromAFrameAloneDrawsOnlyTheTriangle)
{
    // Built without the fixture, so neither a document nor awakeFromNib has touched its settings.
    PDFView canvas(Rect{0, 0, 340, 340});
    EXPECT_FALSE(canvas.drawGrid());
    EXPECT_FALSE(canvas.drawLegend());
    EXPECT_FALSE(canvas.gridColor().isValid());
    RecordingDevice device(QSize(340, 340));
    QPainter painter(&device);
    canvas.renderInto(painter, canvas.bounds(), QRectF(0, 0, 340, 340), false);
    EXPECT_EQ(device.shapes().size(), 1u);
    EXPECT_TRUE(device.texts().empty());
}

TEST(PDFView, RubberBandIsDrawnBeneathThePoints)
{
    PlotFixture plot;
    DataPoint point;
    point.setShapeForRep(0);
    point.setColor(Color::deviceRGB(0, 0, 1));
    point.setFrame(Rect{100, 100, 8, 8});
    plot.canvas.addSubview(&point);
    plot.canvas.setDragging(true);
    // The left edge at 104.5 is the centre of pixel column 104, so the line falls on that column,
    // through the point's centre at (104, 104).
    plot.canvas.setDragRect(Rect{104.5f, 50, 100, 100}); // its left edge crosses the point
    const QImage image = plot.image();
    const QColor underPoint = image.pixelColor(104, 340 - 104);
    EXPECT_EQ(underPoint.red(), 0);
    EXPECT_GT(underPoint.blue(), 200);
    // Elsewhere on that edge the dashes show in red.
    int red = 0;
    // Rows 200 to 279 are canvas y 60 to 140, inside the edge's span of 50 to 150. The low green
    // value rules out white background, and 20 of 80 rows leaves room for the gaps and the point.
    for (int y = 340 - 140; y < 340 - 60; ++y)
        red += image.pixelColor(104, y).red() > 200 && image.pixelColor(104, y).green() < 100;
    EXPECT_GT(red, 20);
    // The point is a local declared after plot and is destroyed first, so it is taken out before
    // the fixture's destructor walks the canvas's subviews.
    point.removeFromSuperview();
}

} // namespace
