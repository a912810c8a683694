// SPDX-License-Identifier: GPL-3.0-or-later
#include "points/DataPoint.h"
#include "TestSupport.h"
#include "platform/Controls.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Pins down how a point works out its frame, its order by height and its gradient colour, and how
// it shares the list of its series. The placement tests set components, view ratio and factor
// first and call calculateRect last, because the frame comes from the values held at that call.
// The gradient and ownership tests hand each point a shared list together with its index in it.
// That list holds plain pointers, so the tests keep the points alive apart from it.
DecimalNumber d(float value)
{
    return DecimalNumber::fromFloat(value);
}

void setComponents(DataPoint &point, float top, float left, float right)
{
    point.setTop(d(top));
    point.setLeft(d(left));
    point.setRight(d(right));
}

void setFactor(DataPoint &point, double factor)
{
    Slider slider;
    // The maximum goes up before the value is set, so that the factors of the cases, up to 100,
    // lie below it.
    slider.setMaxValue(1000);
    slider.setDoubleValue(factor);
    point.setFactor(slider);
}

struct PlacementCase
{
    const char *name;
    // Only the proportions count, not the sum. For 50, 30, 20 the centre's x is 0.5 * 163.00462 +
    // 0.3 * 42 + 0.2 * 284.00925 = 150.90416, and taking off the half side of 4 gives the
    // 146.90416 of the case.
    float top, left, right;
    // Scales the centre but not the side. The apex centre 163.00462 becomes 326.00925 at ratio 2,
    // and the same half side of 4 comes off, which leaves 322.00925.
    float ratio;
    // Side and half side are each cut to a whole number on their own. Around the left corner's
    // centre (42, 97), factor 60 gives side 9 but offset 4, and factor 12 gives side 1 but offset
    // 0.
    int factor;
    Rect frame;
    // False when the components add up to 0, which leaves no proportions, or when the ratio is 0.
    // An empty frame does not mean the same: with factor 0 the point still has its place at (42,
    // 97), with no size.
    bool hasPlace = true;
};

class Placement : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(Placement, FrameComesOutToTheDigits)
{
    const auto &c = GetParam();
    DataPoint point;
    setComponents(point, c.top, c.left, c.right);
    point.setViewRatio(c.ratio);
    setFactor(point, c.factor);
    point.calculateRect();
    // Exact single-precision values of the expected digits.
    EXPECT_EQ(point.frame().x, c.frame.x);
    EXPECT_EQ(point.frame().y, c.frame.y);
    EXPECT_EQ(point.frame().width, c.frame.width);
    EXPECT_EQ(point.frame().height, c.frame.height);
    EXPECT_EQ(point.hasPlace(), c.hasPlace);
}

INSTANTIATE_TEST_SUITE_P(
    DataPoint, Placement,
    testing::ValuesIn(std::vector<PlacementCase>{
        PlacementCase{"Apex", 1, 0, 0, 1.0f, 55, {159.00462f, 302.58f, 8, 8}},
        PlacementCase{"LeftCorner", 0, 1, 0, 1.0f, 55, {38, 93, 8, 8}},
        PlacementCase{"RightCorner", 0, 0, 1, 1.0f, 55, {280.00925f, 93, 8, 8}},
        PlacementCase{"Centroid", 1, 1, 1, 1.0f, 55, {159.00462f, 162.86f, 8, 8}},
        PlacementCase{"Proportions", 50, 30, 20, 1.0f, 55, {146.90416f, 197.79f, 8, 8}},
        PlacementCase{
            "DoubleCanvasMovesOnlyThePosition", 1, 0, 0, 2.0f, 55, {322.00925f, 609.16f, 8, 8}},
        PlacementCase{"Factor100", 0, 1, 0, 1.0f, 100, {34, 89, 16, 16}},
        PlacementCase{"Factor60TruncatesHalfAndSideApart", 0, 1, 0, 1.0f, 60, {38, 93, 9, 9}},
        PlacementCase{"Factor12", 0, 1, 0, 1.0f, 12, {42, 97, 1, 1}},
        PlacementCase{"Factor0IsEmptyAtTheCentre", 0, 1, 0, 1.0f, 0, {42, 97, 0, 0}},
        PlacementCase{"ZeroSumHasNoPlace", 0, 0, 0, 1.0f, 55, {0, 0, 0, 0}, false},
        PlacementCase{"OppositeComponentsHaveNoPlace", 1, -1, 0, 1.0f, 55, {0, 0, 0, 0}, false},
        PlacementCase{"ZeroSumOfSizeZeroHasNoPlace", 0, 0, 0, 1.0f, 0, {0, 0, 0, 0}, false},
        PlacementCase{"NotPlacedYet", 1, 0, 0, 0.0f, 0, {0, 0, 0, 0}, false}}),
    TestSupport::CaseName());

// The bits of a frame: a place of -0 and one of 0 compare equal but are not the same frame.
std::array<std::uint32_t, 4> frameBits(const Rect &f)
{
    return {std::bit_cast<std::uint32_t>(f.x), std::bit_cast<std::uint32_t>(f.y),
            std::bit_cast<std::uint32_t>(f.width), std::bit_cast<std::uint32_t>(f.height)};
}

struct ReplacingCase
{
    const char *name;
    // Run on a point that has already been placed, between its first and its second calculateRect.
    std::function<void(DataPoint &)> change;
};

class Replacing : public testing::TestWithParam<ReplacingCase>
{
};

// A placed point placed again after a change has the frame a point given its values at once
// has; a frame kept from before the change would show the point where it no longer is.
TEST_P(Replacing, GivesTheFrameOfTheValuesAsTheyAreNow)
{
    DataPoint point;
    setComponents(point, 50, 30, 20);
    point.setViewRatio(1.0f);
    setFactor(point, 55);
    point.calculateRect();
    GetParam().change(point);
    // Taken as a copy before the second placing writes over the frame, so that the test can show
    // that the change really mattered.
    const Rect stale = point.frame();
    point.calculateRect();

    DataPoint fresh;
    fresh.setTop(point.top());
    fresh.setLeft(point.left());
    fresh.setRight(point.right());
    fresh.setViewRatio(point.sizeRatio());
    // plotFactor is already cut to a whole number, so it is handed over directly and needs no
    // slider.
    fresh.setFactorValue(float(point.plotFactor()));
    fresh.calculateRect();
    EXPECT_EQ(frameBits(point.frame()), frameBits(fresh.frame()));
    // Each case leaves a frame that is no longer the values' one, or the check above would
    // show nothing.
    if (std::string_view(GetParam().name) != "NothingChanged") {
        EXPECT_NE(frameBits(stale), frameBits(fresh.frame()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    DataPoint, Replacing,
    testing::
        ValuesIn(std::
                     vector<ReplacingCase>{
                         ReplacingCase{"NothingChanged", [](DataPoint &) {}},
                         ReplacingCase{"Top", [](DataPoint &p) { p.setTop(d(10)); }},
                         ReplacingCase{"Left", [](DataPoint &p) { p.setLeft(d(10)); }},
                         ReplacingCase{"Right", [](DataPoint &p) { p.setRight(d(10)); }},
                         ReplacingCase{"Scale", [](DataPoint &p) { p.setViewRatio(2.0f); }},
                         ReplacingCase{"Size", [](DataPoint &p) { setFactor(p, 100); }},
                         ReplacingCase{
                             "ScaleOfMinusZero",
                             [](DataPoint &p) {
                                 // With factor 12 the half side is 0, so nothing is taken off the
                                 // position and the sign of a zero ratio reaches the frame. Since
                                 // 0.0f == -0.0f, a point that compared old and new ratio by value
                                 // would keep the old frame, and only the comparison of bits shows
                                 // it.
                                 setFactor(p, 12);
                                 p.setViewRatio(0.0f);
                                 // Places the point at ratio +0 first, so that the frame to be
                                 // replaced differs from the expected one in the sign alone.
                                 p.calculateRect();
                                 p.setViewRatio(-0.0f);
                             }},
                         ReplacingCase{"FrameSetFromOutside",
                                       [](DataPoint &p) { p.setFrame(Rect{1, 2, 3, 4}); }},
                         ReplacingCase{"FrameSizeSetFromOutside",
                                       [](DataPoint &p) { p.setFrameSize(Size{3, 4}); }}}),
    TestSupport::CaseName());

TEST(DataPoint, CentreIsReportedFromTheFrame)
{
    DataPoint point;
    setComponents(point, 0, 1, 0);
    point.setViewRatio(1.0f);
    setFactor(point, 60);
    point.calculateRect();
    // Half and side are truncated apart, so the centre lies half a unit right of and above.
    EXPECT_EQ(point.Xlocation(), 42.5f);
    // The frame is at (38, 93) with side 9, so its middle is 38 + 4.5 and 93 + 4.5, while the
    // point was placed around (42, 97).
    EXPECT_EQ(point.Ylocation(), 97.5f);
}

TEST(DataPoint, ControlsAreReadAsTheSeriesHandsThem)
{
    DataPoint point;
    // The slider's fraction is dropped, not rounded: 55.9 becomes 55, where rounding would give
    // 56.
    setFactor(point, 55.9);
    EXPECT_EQ(point.plotFactor(), 55);

    Button button;
    // Of these states 1 alone means drawn. A test for "not zero" would also show the point for -1
    // and 2.
    for (auto [state, drawn] : {std::pair{1, true}, {0, false}, {-1, false}, {2, false}}) {
        button.setState(state);
        point.setDraw(button);
        EXPECT_EQ(point.isDrawn(), drawn) << state;
    }

    PopUpButton shapes;
    for (int i = 0; i < 8; ++i)
        shapes.addItem(MenuItem{});
    // The list needs its eight entries first, or there would be no entry 5 to select. The shape is
    // the index of the selected entry.
    shapes.selectItemAtIndex(5);
    point.setShape(shapes);
    EXPECT_EQ(point.shape(), 5);
}

TEST(DataPoint, NewPointsAndLegendSymbolsStartAsTheirKind)
{
    DataPoint point;
    EXPECT_EQ(point.frame(), (Rect{0, 0, 8, 8}));
    EXPECT_TRUE(point.isDrawn());
    EXPECT_FALSE(point.isIcon() || point.plotReady() || point.checkSelected());
    EXPECT_FALSE(point.dataSerie());

    // The coordinates become the corner of the 8 by 8 frame, not its centre. The symbol comes with
    // ratio 1 and its icon flag set, without any call to calculateRect or setIsIcon here.
    const auto legend = DataPoint::initForLegendAtPoint(0, 306, Color::redColor(), 3);
    EXPECT_EQ(legend->frame(), (Rect{0, 306, 8, 8}));
    EXPECT_TRUE(legend->isIcon());
    EXPECT_TRUE(legend->isDrawn());
    EXPECT_EQ(legend->sizeRatio(), 1.0f);
    EXPECT_EQ(legend->shape(), 3);
    EXPECT_EQ(legend->color(), Color::redColor());
}

TEST(DataPoint, PlacingAddsToTheCanvasAndTheSampleIsTheTooltip)
{
    View canvas(Rect{0, 0, 340, 340});
    DataPoint point;
    point.setSample("BH-07");
    setComponents(point, 1, 1, 1);
    // One call does the whole job: it adds the point to the canvas, marks it as ready and makes
    // the sample name its tooltip. The components are set before it, since a sum of 0 has no
    // place.
    point.plotDataInView(canvas);
    EXPECT_EQ(point.superview(), &canvas);
    EXPECT_TRUE(point.plotReady());
    EXPECT_EQ(point.toolTip(), "BH-07");
    point.removeDataInView(&canvas);
    EXPECT_TRUE(canvas.subviews().empty());
}

TEST(DataPoint, SortsByDecimalValueNotByText)
{
    DataPoint a, b;
    a.setHeight(d(2.5f));
    b.setHeight(d(10.0f));
    // As text "10" would come before "2.5"; by value 2.5 is the smaller one, so the result is -1,
    // and 1 the other way round.
    EXPECT_EQ(a.sortArray(b), -1);
    EXPECT_EQ(b.sortArray(a), 1);
    // "2.50" and 2.5 differ in their digits but not in value, so the points rank as equal.
    b.setHeight(*DecimalNumber::fromString("2.50"));
    EXPECT_EQ(a.sortArray(b), 0);
}

struct GradientCase
{
    const char *name;
    std::vector<float> heights; // in series order
    bool byHeight;
    // By position the fraction is index / count, so the last of four gets 0.75 and not 1. By
    // height it is (h - first) / (last - first), held between 0 and 1: for 10, 20, 40 the middle
    // is 10 / 30, and for 10, 0, 50, 20 the 0 gives -1, held at 0, and the 50 gives 4, held at 1.
    // Where first and last are equal there is no range to divide by, and the fraction is 0.
    std::vector<float> fractions;
};

class GradientFractions : public testing::TestWithParam<GradientCase>
{
};

TEST_P(GradientFractions, FollowTheSeriesOrder)
{
    const auto &c = GetParam();
    std::vector<std::unique_ptr<DataPoint>> owned;
    std::vector<DataPoint *> list;
    for (float h : c.heights) {
        // Each point is made on the heap, so its address in the list stays valid while the owning
        // vector grows.
        owned.push_back(std::make_unique<DataPoint>());
        owned.back()->setHeight(d(h));
        list.push_back(owned.back().get());
    }
    // The shared list is const and complete before a point gets it, because the fractions depend
    // on its length and on its first and last point.
    const DataSerie serie = std::make_shared<const std::vector<DataPoint *>>(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]->setDataSerie(serie, int(i));
        EXPECT_FLOAT_EQ(list[i]->gradientFraction(c.byHeight), c.fractions[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    DataPoint, GradientFractions,
    testing::ValuesIn(std::vector<GradientCase>{
        GradientCase{"ByPositionOfFour", {1, 2, 3, 4}, false, {0, 0.25f, 0.5f, 0.75f}},
        GradientCase{"ByPositionOfOne", {7}, false, {0}},
        GradientCase{"ByHeightAscending", {10, 20, 40}, true, {0, 1.0f / 3.0f, 1}},
        GradientCase{"ByHeightDescending", {40, 20, 10}, true, {0, 2.0f / 3.0f, 1}},
        GradientCase{"ByHeightEqualEnds", {5, 9, 5}, true, {0, 0, 0}},
        GradientCase{"ByHeightBeyondTheEndsIsClamped", {10, 0, 50, 20}, true, {0, 0, 1, 1}}}),
    TestSupport::CaseName());

// Points hold their list through their part's one count: the list lives while any point or
// hold keeps it, a point restyled with another list lets go of the first, and the last to go
// takes the list with it, whether it is a point made in a block, on the heap, or a hold.
// A point keeps its shape in a byte: every shape a pop-up list or a document gives (nothing
// chosen, 0 to 7) is kept as given; one beyond a byte is held at its end.
TEST(DataPoint, KeepsEveryShapeItIsGiven)
{
    struct Case
    {
        int given;
        // The range is that of a signed byte, and values beyond it stop at the end instead of
        // wrapping. A plain cast would turn 128 into -128 and -200 into 56.
        int kept;
    };
    const Case cases[] = {{-1, -1},   {0, 0},     {5, 5},        {7, 7},      {8, 8},
                          {127, 127}, {128, 127}, {100000, 127}, {-200, -128}};
    for (const Case c : cases) {
        DataPoint plotted, icon;
        plotted.setShapeForPlot(c.given);
        icon.setShapeForRep(c.given);
        EXPECT_EQ(plotted.shape(), c.kept) << c.given;
        EXPECT_EQ(icon.shape(), c.kept) << c.given;
    }
}

TEST(DataPoint, PointsKeepTheirListThroughTheHoldTheyShare)
{
    auto points = std::make_unique<DataPointBlock>(3);
    std::vector<DataPoint *> list{points->make(), points->make(), points->make()};
    auto onHeap = std::make_unique<DataPoint>();
    list.push_back(onHeap.get());
    // Watches the list without keeping it alive, so expired() tells when the last real holder has
    // let go.
    std::weak_ptr<const std::vector<DataPoint *>> watched;
    {
        const DataSerie serie = std::make_shared<const std::vector<DataPoint *>>(list);
        watched = serie;
        // One hold is handed to all four points. When this block ends, the local pointer and the
        // hold go, and the points alone keep the list.
        const DataSerieHold part(serie);
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i]->setDataSerie(part, int(i));
    }
    // Giving up the block's handle must not end the points made in it: they are read below and
    // deleted one by one, in no special order.
    points.reset();
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_FALSE(watched.expired());
        EXPECT_EQ(list[i]->dataSerie().get(), watched.lock().get()) << i;
        EXPECT_EQ(list[i]->indexInSerie(), int(i));
    }
    // Index 2 in a list of 4 gives 2 / 4, read from the list that now lives through the points
    // alone.
    EXPECT_FLOAT_EQ(list[2]->gradientFraction(false), 0.5f);

    // Another list for one point lets go of the first.
    const DataSerie other = std::make_shared<const std::vector<DataPoint *>>(1, list[1]);
    list[1]->setDataSerie(other, 0);
    EXPECT_EQ(list[1]->dataSerie(), other);
    DataSerieHold kept;
    {
        // A separate hold on the first list, taken through the weak pointer. Moving it into kept
        // passes the list on and leaves the source empty.
        DataSerieHold copy(DataSerieHold(watched.lock()));
        kept = std::move(copy);
        EXPECT_FALSE(copy.serie());
    }
    // An empty hold takes the point off its list altogether, so this point no longer counts as a
    // holder of either list.
    list[1]->setDataSerie(DataSerieHold(), 0);
    EXPECT_FALSE(list[1]->dataSerie());
    delete list[0];
    delete list[2];
    EXPECT_FALSE(watched.expired());
    // The last point of the first list goes here, which leaves kept as its only holder.
    onHeap.reset();
    EXPECT_FALSE(watched.expired()) << "a hold of its own keeps the list";
    kept = DataSerieHold();
    EXPECT_TRUE(watched.expired());
    delete list[1];
}

TEST(DataPoint, GradientBlendsOnlyWhenTheSwitchIsOn)
{
    DataPoint first, last;
    first.setHeight(d(10));
    last.setHeight(d(20));
    // The heights 10 and 20 are the ends of the range, so the first point has fraction 0 and the
    // last has fraction 1.
    const DataSerie serie =
        std::make_shared<const std::vector<DataPoint *>>(std::vector<DataPoint *>{&first, &last});
    first.setDataSerie(serie, 0);
    last.setDataSerie(serie, 1);
    Button on, byHeight;
    on.setState(Button::OnState);
    byHeight.setState(Button::OnState);
    const Color red = Color::deviceRGB(1, 0, 0), blue = Color::deviceRGB(0, 0, 1);

    last.setColor(red);
    // At fraction 1 the blend is entirely the end colour, so red turns to blue.
    last.setGradient(GradientDictionary{blue, &on, &byHeight});
    EXPECT_EQ(last.color(), blue);

    Button off;
    // The gradient has replaced the point's own colour, so red is set again before the next check.
    last.setColor(red);
    last.setGradient(GradientDictionary{blue, &off, &byHeight});
    EXPECT_EQ(last.color(), red);

    first.setColor(red);
    // At fraction 0 the blend stays at the point's own colour, even with the switch on.
    first.setGradient(GradientDictionary{blue, &on, &byHeight});
    EXPECT_EQ(first.color(), Color::deviceRGB(1, 0, 0));
}

} // namespace
