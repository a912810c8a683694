// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "platform/Controls.h"
#include "platform/View.h"
#include "points/DataPoint.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks that a point's selection works together with its canvas and that a selection band flips
// it. isSelected does more than answer: on a selected point it also takes the point off its
// superview, and the state outlives that. The band cases read the state through checkSelected
// instead, and run each frame and band twice, from the deselected and from the selected state.
TEST(DataPointSelection, IsSelectedTakesASelectedPointOffTheCanvas)
{
    View canvas(Rect{0, 0, 340, 340});
    DataPoint selected, unselected;
    canvas.addSubview(&selected);
    canvas.addSubview(&unselected);
    selected.select();
    EXPECT_TRUE(selected.isSelected());
    EXPECT_EQ(selected.superview(), nullptr);
    EXPECT_TRUE(selected.isSelected());
    EXPECT_TRUE(selected.checkSelected());
    EXPECT_FALSE(unselected.isSelected());
    EXPECT_EQ(canvas.subviews(), std::vector<View *>{&unselected});
}

struct HighlightCase
{
    const char *name;
    Rect frame;
    bool drawn;
    // Frame and band must share some area. A frame from x 110 to 118 is left alone by a band that
    // starts at 118, and by one of width 0 at 112 inside it.
    Rect band;
    bool flips;
};

void PrintTo(const HighlightCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckHighlight : public testing::TestWithParam<HighlightCase>
{
};

TEST_P(CheckHighlight, FlipsADrawnPointTheBandTouches)
{
    const HighlightCase &c = GetParam();
    View canvas(Rect{0, 0, 340, 340});
    for (bool before : {false, true}) {
        DataPoint point;
        point.setFrame(c.frame);
        Button visible;
        visible.setState(c.drawn ? Button::OnState : Button::OffState);
        point.setDraw(visible);
        canvas.addSubview(&point);
        before ? point.select() : point.deselect();
        point.checkHighlight(c.band);
        EXPECT_EQ(point.checkSelected(), c.flips ? !before : before) << before;
        // The canvas lists plain pointers and outlives this round's point.
        point.removeFromSuperview();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, CheckHighlight,
    testing::ValuesIn(std::vector<HighlightCase>{
        HighlightCase{"Overlapping", {110, 110, 8, 8}, true, {115, 115, 20, 20}, true},
        HighlightCase{"Inside", {110, 110, 8, 8}, true, {100, 100, 50, 50}, true},
        HighlightCase{"Apart", {110, 110, 8, 8}, true, {5, 5, 10, 10}, false},
        HighlightCase{"TouchingAnEdge", {110, 110, 8, 8}, true, {118, 100, 10, 30}, false},
        HighlightCase{"Hidden", {110, 110, 8, 8}, false, {100, 100, 50, 50}, false},
        HighlightCase{"EmptyBand", {110, 110, 8, 8}, true, {112, 100, 0, 50}, false},
        HighlightCase{"EmptyFrame", {110, 110, 0, 0}, true, {100, 100, 50, 50}, false}}),
    TestSupport::CaseName());

} // namespace
