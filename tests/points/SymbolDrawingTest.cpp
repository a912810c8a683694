// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageCheck.h"
#include "TestSupport.h"
#include "platform/Controls.h"
#include "points/DataPoint.h"
#include "points/SymbolGeometry.h"

#include <QPainter>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Each unit is drawn as 8 by 8 pixels, so that a pixel sits well inside a region.
constexpr int kScale = 8;

/// Renders one symbol of the given shape into an 8 by 8 unit frame, without anti-aliasing.
QImage render(int shape, bool selected = false, bool drawn = true,
              Color color = Color::deviceRGB(0, 0, 1))
{
    // The canvas is exactly as large as the symbol's frame, so symbol units and canvas units are
    // the same, and the symbol fills the image.
    View canvas(Rect{0, 0, 8, 8});
    auto point = DataPoint::initForLegendAtPoint(0, 0, color, shape);
    if (selected)
        point->select();
    // setDraw reads the state of a button, so the flag has to be put on one first.
    Button visible;
    visible.setState(drawn ? Button::OnState : Button::OffState);
    point->setDraw(visible);
    canvas.addSubview(point.get());
    QImage image(8 * kScale, 8 * kScale, QImage::Format_ARGB32);
    // A new QImage has undefined contents. The tests read alpha 0 as "nothing was painted here",
    // so the image is cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Maps the 8 by 8 units of the bounds to the whole 64 by 64 pixel image.
    canvas.renderInto(painter, canvas.bounds(), QRectF(0, 0, image.width(), image.height()), true);
    return image;
}

/// The pixel at (x, y) in symbol units, y up.
QColor at(const QImage &image, double x, double y)
{
    // Image rows count from the top, symbol units from the bottom. (1, 1) is column 8 and row 64 -
    // 1 - 8 = 55. Both coordinates must stay below 8, because y = 8 would give row -1.
    return image.pixelColor(int(x * kScale), image.height() - 1 - int(y * kScale));
}

// Without smoothing there are no mixed pixels at the edges, so these colours can be compared
// exactly.
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

TEST(SymbolGeometry, TriangleInAnEightFrame)
{
    // The triangle is 8 * 1.72 / 2 = 6.88 high and its tip touches the top of the frame, so its
    // base lies at 8 - 6.88 = 1.12.
    EXPECT_DOUBLE_EQ(SymbolGeometry::triangleBase(8, 8), 8 - 8 * 1.72 / 2);
    const QPainterPath path = SymbolGeometry::trianglePath(8, 8);
    // The start, two lines to the other corners and the line that closes the path back to the
    // start.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_NEAR(path.elementAt(0).x, 0, 1e-12);
    EXPECT_NEAR(path.elementAt(0).y, 1.12, 1e-12);
    EXPECT_NEAR(path.elementAt(1).x, 8, 1e-12);
    EXPECT_NEAR(path.elementAt(1).y, 1.12, 1e-12);
    EXPECT_NEAR(path.elementAt(2).x, 4, 1e-12);
    EXPECT_NEAR(path.elementAt(2).y, 8, 1e-12);
    // The eight shapes have the indices 0 to 7. An index on either side of them falls back to the
    // square instead of failing.
    EXPECT_EQ(symbolShapeForIndex(8), SymbolShape::Square);
    EXPECT_EQ(symbolShapeForIndex(-1), SymbolShape::Square);
}

struct PixelCase
{
    const char *name;
    int shape;
    double x, y; // symbol units, y up
    // An expected colour with alpha 0 means that the pixel must be unpainted, and then only the
    // alpha is compared.
    QColor color;
};

class SymbolPixels : public testing::TestWithParam<PixelCase>
{
};

TEST_P(SymbolPixels, PaintTheShapeOfTheIndex)
{
    const auto &c = GetParam();
    const QImage image = render(c.shape);
    const QColor pixel = at(image, c.x, c.y);
    if (c.color.alpha() == 0)
        EXPECT_EQ(pixel.alpha(), 0) << pixel.name().toStdString();
    else
        EXPECT_EQ(pixel, c.color) << pixel.name(QColor::HexArgb).toStdString();
}

// Each position lies well within one region or on one line. The outline is read at 0.2 and 7.8,
// close to the frame's edge, and the triangle's base line at its computed height of 1.12.
INSTANTIATE_TEST_SUITE_P(DataPoint, SymbolPixels,
                         testing::ValuesIn(std::vector<PixelCase>{
                             PixelCase{"SquareFilled", 0, 1, 1, kBlue},
                             PixelCase{"SquareOutline", 0, 0.2, 4, kBlack},
                             PixelCase{"OutOfRangeIsSquare", 8, 1, 1, kBlue},
                             PixelCase{"NegativeIsSquare", -1, 7.8, 4, kBlack},
                             PixelCase{"CircleCentre", 1, 4, 4, kBlue},
                             PixelCase{"CircleLeavesCorners", 1, 0.5, 0.5, Qt::transparent},
                             PixelCase{"TriangleInside", 2, 4, 3, kBlue},
                             PixelCase{"TriangleBaseLine", 2, 4, 1.12, kBlack},
                             PixelCase{"TriangleLeavesBelowBase", 2, 4, 0.5, Qt::transparent},
                             PixelCase{"DiamondCentre", 3, 4, 4, kBlue},
                             PixelCase{"DiamondLeavesCorners", 3, 0.7, 0.7, Qt::transparent},
                             PixelCase{"LeftHalfColoured", 4, 2.5, 4, kBlue},
                             PixelCase{"LeftHalfRightWhite", 4, 5.5, 4, kWhite},
                             PixelCase{"LeftHalfMiddleLine", 4, 4, 4, kBlack},
                             PixelCase{"RightHalfColoured", 5, 5.5, 4, kBlue},
                             PixelCase{"RightHalfLeftWhite", 5, 2.5, 4, kWhite},
                             PixelCase{"PlusIsColouredLines", 6, 4, 1, kBlue},
                             PixelCase{"PlusHasNoFill", 6, 2, 2, Qt::transparent},
                             PixelCase{"TimesIsColouredLines", 7, 2, 2, kBlue},
                             PixelCase{"TimesHasNoFill", 7, 4, 1.5, Qt::transparent}}),
                         TestSupport::CaseName());

// The eight shapes side by side, plain above and selected below, as the reference shows them.
TEST(DataPoint, EightSymbolsLookAsTheirReference)
{
    const int side = 8 * kScale;
    // Eight images of 64 pixels across and two rows of them make 512 by 128 pixels.
    QImage strip(8 * side, 2 * side, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int shape = 0; shape < 8; ++shape) {
        painter.drawImage(shape * side, 0, render(shape));
        painter.drawImage(shape * side, side, render(shape, true));
    }
    // The strip is read by the comparison below, so painting on it has to be finished first.
    painter.end();
    EXPECT_IMAGE_MATCHES(strip, "eight-symbols");
}

TEST(DataPoint, SelectionLightensAndMarksTheCorners)
{
    const QImage image = render(0, true);
    const QColor tint = at(image, 4, 4);
    // Selection mixes 0.3 of white into the colour. Blue (0, 0, 1) gets 0.3 in red and green, and
    // its blue stays at 1. The tolerance is for 8-bit channels, where 0.3 * 255 = 76.5 cannot be
    // stored exactly.
    EXPECT_NEAR(tint.redF(), 0.3, 0.01);
    EXPECT_NEAR(tint.greenF(), 0.3, 0.01);
    EXPECT_NEAR(tint.blueF(), 1.0, 0.01);
    // The marks use the platform's colour for selected controls, so it is asked for here and not
    // written down as a fixed value.
    const QColor mark = Color::selectedControlColor().toQColor();
    for (auto [x, y] : {std::pair{1.5, 1.5}, {6.5, 1.5}, {6.5, 6.5}, {1.5, 6.5}})
        EXPECT_EQ(at(image, x, y).rgb(), mark.rgb()) << x << "," << y;

    // The plus takes the tint as well.
    EXPECT_NEAR(at(render(6, true), 4, 4).redF(), 0.3, 0.01);
}

TEST(DataPoint, InvisiblePointsDrawNothingNotEvenMarks)
{
    for (bool selected : {false, true}) {
        const QImage image = render(0, selected, false);
        bool anything = false;
        // Every pixel is looked at, since a leftover corner mark would not show at the centre.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                anything = anything || image.pixelColor(x, y).alpha() != 0;
        EXPECT_FALSE(anything) << selected;
    }
}

TEST(DataPoint, SymbolImageIsTheIconInThePlainColour)
{
    DataPoint icon;
    icon.setColor(Color::deviceRGB(0, 0, 1));
    PopUpButton shapes;
    for (int i = 0; i < 8; ++i)
        shapes.addItem(MenuItem{});
    shapes.selectItemAtIndex(1);
    // Index 1 is the circle, which fills the centre and leaves the corners free, so the two pixels
    // read below can tell it from a square.
    icon.setShape(shapes);
    icon.setViewRatio(1.0f);
    icon.setIsIcon();
    const Image &image = icon.symbolImage();
    EXPECT_EQ(image.size(), (Size{8, 8}));
    // PDF data starts with this signature, so the image holds a document as well as the raster
    // read below.
    EXPECT_TRUE(image.pdfData().startsWith("%PDF-"));
    const QImage &raster = image.raster();
    ASSERT_FALSE(raster.isNull());
    EXPECT_EQ(raster.pixelColor(raster.width() / 2, raster.height() / 2), kBlue);
    EXPECT_EQ(raster.pixelColor(0, 0).alpha(), 0);
    // The frame was not recomputed: an icon keeps its 8 by 8 frame at the origin.
    EXPECT_EQ(icon.frame(), (Rect{0, 0, 8, 8}));
}

TEST(DataPoint, EachPointKeepsItsOwnSymbolImageUntilItMakesAnotherOrGoes)
{
    // The images live beside the points: a point's image must stay its own while others make,
    // remake and drop theirs, and a new point at a freed address must not find an old image.
    const auto iconOf = [](const Color &color) {
        auto icon = std::make_unique<DataPoint>();
        icon->setColor(color);
        icon->setShapeForRep(0);
        return icon;
    };
    const auto centre = [](const Image &image) {
        const QImage &raster = image.raster();
        return raster.pixelColor(raster.width() / 2, raster.height() / 2);
    };
    auto blue = iconOf(Color::deviceRGB(0, 0, 1));
    // This reference is kept while fifty other points make and drop images, so the place where the
    // image lives must not move when others come and go.
    const Image &blueImage = blue->symbolImage();
    std::vector<std::unique_ptr<DataPoint>> others;
    for (int i = 0; i < 50; ++i) {
        others.push_back(iconOf(Color::deviceRGB(1, 0, 0)));
        others.back()->symbolImage();
        // Every third point makes its image a second time and every second one is dropped at once,
        // so making, replacing and removing are mixed. The 25 points with an odd number stay.
        if (i % 3 == 0)
            others.back()->symbolImage();
        if (i % 2 == 0)
            others.pop_back();
    }
    EXPECT_EQ(centre(blueImage), kBlue);
    for (const auto &other : others)
        EXPECT_EQ(centre(other->symbolImage()), QColor(255, 0, 0));
    // The new colour shows in the image made by the next call. The earlier reference is not read
    // again after that, because it belongs to the image that is replaced.
    blue->setColor(Color::deviceRGB(1, 0, 0));
    EXPECT_EQ(centre(blue->symbolImage()), QColor(255, 0, 0));
    // Frees the points, most of them red, so that the blue ones made below may land at the same
    // addresses. A leftover image found by address would then show the wrong colour.
    others.clear();
    blue.reset();
    // Made again and again at the freed places: the first image of each is its own.
    for (int i = 0; i < 20; ++i) {
        auto fresh = iconOf(Color::deviceRGB(0, 0, 1));
        EXPECT_EQ(centre(fresh->symbolImage()), kBlue);
    }
}

} // namespace
