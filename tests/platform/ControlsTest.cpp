// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Controls.h"

#include <gtest/gtest.h>

namespace {

// Exercises the value controls without a window: a slider's limits, a pop-up button's titles and
// selection, and the two ways a control reports to others. Values are set through the public
// setters and read straight back.
TEST(Slider, LimitsClampTheValue)
{
    Slider slider;
    slider.setMinValue(1.0);
    slider.setMaxValue(300.0);
    for (auto [given, kept] : {std::pair{55.9, 55.9}, {0.0, 1.0}, {1000.0, 300.0}, {-5.0, 1.0}}) {
        slider.setDoubleValue(given);
        EXPECT_EQ(slider.doubleValue(), kept) << given;
    }
    // The value was left at 1.0 by the clamped -5.0, which lies within the new limit, so lowering
    // the maximum must not move it.
    slider.setMaxValue(50.0);
    EXPECT_EQ(slider.doubleValue(), 1.0);
}

TEST(PopUpButton, HoldsEachTitleOnceAndTheLaterPlaceWins)
{
    PopUpButton popUp;
    popUp.addItemsWithTitles({"Alpha", "Beta", "Alpha"});
    EXPECT_EQ(popUp.itemTitles(), (QStringList{"Beta", "Alpha"}));
    // An unknown title clears the selection instead of keeping the former one.
    popUp.selectItemWithTitle("Gamma");
    EXPECT_EQ(popUp.indexOfSelectedItem(), -1);
    EXPECT_EQ(popUp.titleOfSelectedItem(), QString());
    popUp.selectItemWithTitle("Alpha");
    EXPECT_EQ(popUp.indexOfSelectedItem(), 1);

    // Items added as items are kept even with equal (empty) titles.
    PopUpButton shapes;
    for (int i = 0; i < 8; ++i)
        shapes.addItem(MenuItem{QString(), QString::number(i), 0});
    EXPECT_EQ(shapes.numberOfItems(), 8);
}

TEST(Controls, ActionsGoToTheTargetAndChangesToObservers)
{
    Matrix matrix;
    matrix.setCellTags({0, 1, 2});
    int observed = 0, acted = 0;
    matrix.addChangeObserver([&] { ++observed; });
    matrix.setAction([&](Control &sender) {
        ++acted;
        EXPECT_EQ(&sender, &matrix);
    });
    EXPECT_TRUE(matrix.selectCellWithTag(2));
    EXPECT_FALSE(matrix.selectCellWithTag(7));
    EXPECT_EQ(matrix.selectedTag(), 2);
    matrix.sendAction();
    // One successful selection makes one notice. The refused tag 7 and sendAction add none, and
    // the action runs once in all.
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(acted, 1);
}

} // namespace
