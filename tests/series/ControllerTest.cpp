// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeriesFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Takes a series controller through setup, filling, sorting, styling and removal, and reads the
// results back from its controls, canvas and points. The usual path is to build SeriesControls,
// create a Controller, pass dictionary() to setInterface, hand points to updateData and then look
// at dataArray. The dictionary holds plain pointers, so the controls are declared before the
// controller and outlive it. What a test sets before setInterface is a starting state that the
// call may overwrite; what it sets later has to be picked up by updateData, sortData or
// updateGraphicState.
TEST(Controller, NewSeriesSetsItsStartingControls)
{
    SeriesControls controls;
    // Size 12 and the linked button's on state both differ from the expected 55 and off, so a
    // setInterface that left the controls alone would fail here.
    controls.size.setDoubleValue(12);
    controls.linked.setState(Button::OnState);
    Controller serie;
    serie.setInterface(controls.dictionary());
    EXPECT_EQ(controls.size.doubleValue(), 55.0);
    EXPECT_EQ(controls.visible.state(), Button::OnState);
    EXPECT_EQ(controls.linked.state(), Button::OffState);
    EXPECT_EQ(serie.columnNames(), Controller::defaultColumnTitles());
}

TEST(Controller, DecodedSeriesKeepsControlsAndItsTitlesComeFirst)
{
    SeriesControls controls;
    controls.size.setDoubleValue(12);
    Controller serie;
    // The loading flag and the titles have to be in place before setInterface, which decides from
    // them whether to keep size 12 or set 55 and how many titles to add.
    serie.setLoadingFromFile(true);
    serie.changeColumnNames({"a", "b", "c", "d", "e"});
    serie.setInterface(controls.dictionary());
    EXPECT_EQ(controls.size.doubleValue(), 12.0);
    // Its five titles stay five: a reopened series would otherwise grow by five at each save.
    EXPECT_EQ(serie.columnNames(), (QStringList{"a", "b", "c", "d", "e"}));
    // Two titles of its own fill places one and two; places three to five then come from the
    // default titles, giving five in all.
    Controller shorter;
    shorter.setLoadingFromFile(true);
    shorter.changeColumnNames({"a", "b"});
    shorter.setInterface(controls.dictionary());
    EXPECT_EQ(shorter.columnNames(), (QStringList{"a", "b", "Top", "Left", "Right"}));
}

struct SortCase
{
    const char *name;
    // Index into the sort pop-up: 0 is increasing, 1 decreasing, and -1 means that nothing is
    // selected.
    int sortIndex;
    std::vector<float> expected;
};

class SortOrder : public testing::TestWithParam<SortCase>
{
};

TEST_P(SortOrder, FollowsTheSortPopUp)
{
    SeriesControls controls;
    // The fixture offers two items, so a third is needed for the case with index 2 to select a
    // real one.
    controls.sort.addItemWithTitle("Other");
    controls.sort.selectItemAtIndex(GetParam().sortIndex);
    Controller serie;
    serie.setInterface(controls.dictionary());
    // Counted after setInterface, so that a reload during setup cannot pass for the one updateData
    // must cause.
    const unsigned reloads = controls.table.reloadCount();
    serie.updateData(pointsWithHeights({10, 2.5, 100, 7}));
    EXPECT_EQ(heightsOf(serie), GetParam().expected);
    EXPECT_GT(controls.table.reloadCount(), reloads);
    EXPECT_EQ(controls.canvas.subviews().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Controller, SortOrder,
                         testing::ValuesIn(std::vector<SortCase>{
                             SortCase{"Increasing", 0, {2.5, 7, 10, 100}},
                             SortCase{"Decreasing", 1, {100, 10, 7, 2.5}},
                             SortCase{"AnyOtherIndexIncreases", 2, {2.5, 7, 10, 100}},
                             SortCase{"NoneSelectedIncreases", -1, {2.5, 7, 10, 100}}}),
                         TestSupport::CaseName());

// Heights 5, 1, 5, 5 belong to p0 to p3. The 1 moves p1 to the front, and the three fives must
// follow as p0, p2, p3, which needs a stable sort.
TEST(Controller, EqualHeightsKeepTheirOrderWhenIncreasing)
{
    SeriesControls controls;
    Controller serie;
    serie.setInterface(controls.dictionary());
    serie.updateData(pointsWithHeights({5, 1, 5, 5}));
    std::vector<QString> samples;
    for (const DataPoint *p : serie.dataArray())
        samples.push_back(p->sample());
    EXPECT_EQ(samples, (std::vector<QString>{"p1", "p0", "p2", "p3"}));
}

namespace {
std::vector<QString> samplesOf(const Controller &serie)
{
    std::vector<QString> samples;
    for (const DataPoint *p : serie.dataArray())
        samples.push_back(p->sample());
    return samples;
}
} // namespace

struct EqualHeightsCase
{
    const char *name;
    int sortIndex;
    // Sample names rather than heights, because points of equal height can be told apart only by
    // name.
    std::vector<QString> expected;
};

class EqualHeights : public testing::TestWithParam<EqualHeightsCase>
{
};

// Reversing an ascending sort put equal heights in reverse text order, and every later sort
// swapped them again: rows jumped and links changed.
TEST_P(EqualHeights, KeepTextOrderAndStayPutWhenSortedAgain)
{
    SeriesControls controls;
    controls.sort.selectItemAtIndex(GetParam().sortIndex);
    Controller serie;
    serie.setInterface(controls.dictionary());
    // Text order gives p0=5, p1=1, p2=5, p3=9, p4=5, p5=1. Increasing is p1 p5, then p0 p2 p4,
    // then p3; decreasing swaps the groups but keeps the order inside each.
    serie.updateData(pointsWithHeights({5, 1, 5, 9, 5, 1}));
    EXPECT_EQ(samplesOf(serie), GetParam().expected);
    // updateData has already sorted once, so the rounds here are sorts two to four, hence the
    // "again + 2" in the message.
    for (int again = 0; again < 3; ++again) {
        serie.sortData();
        EXPECT_EQ(samplesOf(serie), GetParam().expected) << "after sort " << again + 2;
    }
    // The other direction and back again: the same order as at first.
    controls.sort.selectItemAtIndex(1 - GetParam().sortIndex);
    serie.sortData();
    controls.sort.selectItemAtIndex(GetParam().sortIndex);
    serie.sortData();
    EXPECT_EQ(samplesOf(serie), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Controller, EqualHeights,
    testing::ValuesIn(std::vector<EqualHeightsCase>{
        EqualHeightsCase{"Increasing", 0, {"p1", "p5", "p0", "p2", "p4", "p3"}},
        EqualHeightsCase{"Decreasing", 1, {"p3", "p0", "p2", "p4", "p1", "p5"}}}),
    TestSupport::CaseName());

TEST(Controller, StylingHandsEveryPointTheControlsAndKeepsASnapshot)
{
    SeriesControls controls;
    // Twice the fixture's 340 on both sides, which is where the expected size ratio of 2 comes
    // from.
    controls.canvas.setFrameSize(Size{680, 680});
    Controller serie;
    serie.setInterface(controls.dictionary());
    serie.updateData(pointsWithHeights({1, 2, 3, 4}));
    // A fraction above one half tells truncation from rounding: the points get plot factor 60, not
    // 61, while the series keeps 60.7.
    controls.size.setDoubleValue(60.7);
    controls.shape.selectItemAtIndex(3);
    controls.linked.setState(Button::OnState);
    controls.gradient.setState(Button::OnState);
    controls.gradientType.setState(Button::OffState);
    // The mixed state counts as not drawn for a point, yet the series snapshot must keep it as
    // mixed and not reduce it to off.
    controls.visible.setState(Button::MixedState);
    serie.updateGraphicState();

    // Point i of four is blended at i / 4, so the last stops at 0.75 and does not reach the full
    // gradient colour.
    const std::vector<float> fractions = {0, 0.25f, 0.5f, 0.75f};
    for (std::size_t i = 0; i < 4; ++i) {
        const DataPoint &p = *serie.dataArray()[i];
        EXPECT_EQ(p.sizeRatio(), 2.0f);
        EXPECT_EQ(p.plotFactor(), 60);
        EXPECT_EQ(p.shape(), 3);
        EXPECT_FALSE(p.isDrawn());
        // Compares addresses: the points must share one list, not hold equal copies of it.
        EXPECT_EQ(p.dataSerie().get(), serie.dataArray()[0]->dataSerie().get()) << "one list";
        EXPECT_EQ(*p.dataSerie(), serie.dataArray());
        EXPECT_EQ(p.color(), *Color::deviceRGB(1, 0, 0).blendedColorWithFraction(
                                 fractions[i], Color::deviceRGB(0, 0, 1)));
    }
    EXPECT_FLOAT_EQ(serie.factor(), 60.7f);
    EXPECT_EQ(serie.isDrawned(), Button::MixedState);
    EXPECT_TRUE(serie.isLinked());
    EXPECT_TRUE(serie.hasGradient());
    EXPECT_FALSE(serie.usesIncreasingColumn());
    EXPECT_EQ(serie.shape(), 3);
    EXPECT_EQ(serie.color(), Color::deviceRGB(1, 0, 0));
    EXPECT_EQ(serie.gradientColor(), Color::deviceRGB(0, 0, 1));

    // The icon is drawn at scale 1 in the plain series colour.
    const QImage &icon = serie.image().raster();
    // Stops the test here on a null image, since the pixel read below needs a real one.
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(serie.image().size(), (Size{8, 8}));
}

TEST(Controller, StylingAnEmptySeriesStillTakesTheSnapshotAndIcon)
{
    SeriesControls controls;
    Controller serie;
    serie.setInterface(controls.dictionary());
    // With no points there is nothing to style, but the series' own colour, factor and icon must
    // still be taken from the controls.
    serie.updateGraphicState();
    EXPECT_EQ(serie.color(), Color::deviceRGB(1, 0, 0));
    EXPECT_EQ(serie.factor(), 55.0f);
    EXPECT_FALSE(serie.image().isNull());
}

TEST(Controller, RemovingPointsTakesThemOffTheCanvasOnly)
{
    SeriesControls controls;
    Controller serie;
    serie.setInterface(controls.dictionary());
    serie.updateData(pointsWithHeights({1, 2, 3}));
    // The views leave the canvas while dataArray keeps its three points, which is why drawData can
    // put them back without new data.
    serie.removeAllPoints();
    EXPECT_TRUE(controls.canvas.subviews().empty());
    EXPECT_EQ(serie.dataArray().size(), 3u);
    serie.drawData();
    EXPECT_EQ(controls.canvas.subviews().size(), 3u);
}

} // namespace
