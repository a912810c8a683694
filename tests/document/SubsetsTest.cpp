// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditingFixture.h"
#include "document/Preferences.h"
#include "platform/UserDefaults.h"

#include <QImage>
#include <QPainter>

namespace {

// Checks how points leave their series, either for a new subset made by makeSubset or for the
// series on show through addPointsToSerie. Each test adds series, selects points, sets a sort
// order or style through the controls, makes the call, and compares what the series then hold. The
// row on show matters, because a new subset sorts by the controls as they stand once emptied
// series are gone. Tests of larger mixes work out the expected order from the series' lists before
// the call, since the call takes the points out of them.
class Subsets : public EditingFixture
{
};

// Taking B0, B1, C0 and C2 empties B, so B goes and C keeps only C1. The subset comes last and is
// listed increasing, although C, the series on show when the call starts, sorts decreasing.
TEST_F(Subsets, NewSubsetTakesTheNextEntryTheDefaultTitlesAndTheSortOrder)
{
    addSerie("A", 2);
    addSerie("B", 2);
    Controller &c = addSerie("C", 3);
    // C sorts decreasing; removing B shows A in the controls, and A sorts increasing.
    selectRow(2);
    document.sortButton()->selectItemAtIndex(1);
    document.sortData();
    EXPECT_EQ(names(c), (QStringList{"C2", "C1", "C0"}));
    select({"B0", "B1", "C2", "C0"});
    const int changes = document.changeCount();
    // Read before makeSubset, because this is the entry the new series is expected to take; the
    // colour and shape below are looked up with it.
    const int entry = document.currentColor();
    document.makeSubset();

    EXPECT_EQ(contents(), (QStringList{"A: A0 A1", "C: C1", "New subset: B0 B1 C0 C2"}));
    const Controller &subset = *document.fileArray().back();
    EXPECT_EQ(subset.columnNames().mid(0, 5), Controller::defaultColumnTitles());
    const ColorShapeEntry expected =
        Preferences::colorShapeEntry(UserDefaults::standardUserDefaults(), entry);
    EXPECT_EQ(subset.color(), expected.color);
    EXPECT_EQ(subset.shape(), expected.shape);
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(document.tableView()->dataSource(), &subset);
    // B's removal and the new series.
    EXPECT_EQ(document.changeCount(), changes + 2);
    expectSeriesConsistent();
}

// Increasing order would give A0 B0 B1, so the expected B1 B0 A0 has to come from A's decreasing
// order. A keeps A1 and so is still there to be shown once B is gone.
TEST_F(Subsets, NewSubsetSortsByTheControlsOfTheSeriesShownLast)
{
    addSerie("A", 2);
    addSerie("B", 2);
    selectRow(0);
    document.sortButton()->selectItemAtIndex(1);
    document.sortData();
    select({"A0", "B0", "B1"});
    document.makeSubset();
    // Removing B showed A, which sorts decreasing: so does the subset.
    EXPECT_EQ(contents(), (QStringList{"A: A1", "New subset: B1 B0 A0"}));
}

TEST_F(Subsets, NewSubsetKeepsEqualHeightsInCollectionOrder)
{
    // Heights by sample: series of equal heights, one sorted decreasing, one moved into.
    const auto serie = [this](const QString &title, std::vector<int> heights) {
        DataSet set;
        set.title = title;
        set.columnNames = Controller::defaultColumnTitles();
        for (std::size_t i = 0; i < heights.size(); ++i) {
            auto *p = new DataPoint();
            p->setSample(title + QString::number(i));
            p->setHeight(DecimalNumber::fromFloat(float(heights[i])));
            // The loop variable hides the DataSet of the same name inside the loop. Each pass
            // calls one setter, so all three components get 1 + i: 1.0 for point 0, 4.0 for point
            // 3.
            for (auto set : {&DataPoint::setTop, &DataPoint::setLeft, &DataPoint::setRight})
                (p->*set)(DecimalNumber::fromFloat(1.0f + float(i)));
            set.points.push_back(p);
        }
        document.performAddFiles(std::move(set));
    };
    serie("A", {2, 1, 2, 3, 1});
    serie("B", {2, 2, 5, 0});
    serie("C", {4, 1, 2, 2, 6, 1});
    selectRow(1);
    document.sortButton()->selectItemAtIndex(1);
    document.sortData();
    // Part of A into C: C's list is no longer in order.
    selectRow(2);
    select({"A0", "A4"});
    document.addPointsToSerie();
    // Collected before the call, from the series in row order and each list as it stands:
    // makeSubset takes every point, and the old series are gone afterwards.
    std::vector<DataPoint *> all;
    for (const Controller *s : document.fileArray())
        all.insert(all.end(), s->dataArray().begin(), s->dataArray().end());
    // A negative sortArray puts a before b. The stable sort leaves points that compare equal as
    // they were collected, so of two points of height 2 the one from the earlier series comes
    // first.
    std::stable_sort(all.begin(), all.end(),
                     [](const DataPoint *a, const DataPoint *b) { return a->sortArray(*b) < 0; });
    QStringList expected;
    for (const DataPoint *p : all)
        expected << p->sample();
    selectRow(2);
    document.sortButton()->selectItemAtIndex(0);
    for (const Controller *s : document.fileArray())
        for (DataPoint *p : s->dataArray())
            p->select();
    document.makeSubset();
    ASSERT_EQ(document.fileArray().size(), 1u);
    EXPECT_EQ(names(*document.fileArray()[0]), expected);
}

TEST_F(Subsets, NewSubsetInEitherOrderIsWhatAStableSortGivesPlacedAndOnTheCanvasInOrder)
{
    // Runs of equal heights going up, going down and unordered, collected in either order.
    for (const int order : {0, 1}) {
        SCOPED_TRACE(order);
        MyDocument &d = document;
        // The document outlives a pass of the loop, so the second pass first removes the subset
        // left by the first. Row 0 exists as long as there is a series.
        while (!d.fileArray().empty()) {
            selectRow(0);
            d.performRemoveFile();
        }
        // Set while the document is empty, so that the subset at the end follows this order; its
        // sorting is checked against it below.
        d.sortButton()->selectItemAtIndex(order);
        const auto serie = [&d](const QString &title, std::vector<int> heights) {
            DataSet set;
            set.title = title;
            set.columnNames = Controller::defaultColumnTitles();
            for (std::size_t i = 0; i < heights.size(); ++i) {
                auto *p = new DataPoint();
                p->setSample(title + QString::number(i));
                // Quarters are exact in binary floating point, so equal whole numbers stay equal
                // heights: 1 becomes 0.25 and 9 becomes 2.25. Top follows the index, so points of
                // equal height within a series still differ in place.
                p->setHeight(DecimalNumber::fromFloat(float(heights[i]) / 4.0f));
                p->setTop(DecimalNumber::fromFloat(float(i + 1)));
                p->setLeft(DecimalNumber::fromFloat(float(heights[i] + 2)));
                p->setRight(DecimalNumber::fromFloat(3.5f));
                set.points.push_back(p);
            }
            d.performAddFiles(std::move(set));
        };
        serie("A", {1, 1, 2, 2, 2, 7});
        serie("B", {0, 2, 2, 5, 5});
        serie("C", {9, 4, 4, 2, 1, 1});
        // D keeps its order: moved points land at its end.
        serie("D", {3, 3, 8});
        selectRow(3);
        // C0 (2.25) and C3 and A2 (both 0.5) go behind D's own points. In the tie at 0.5, A3 and
        // A4 then come first, B1 and B2 next, and A2 and C3 last, because D is the last series.
        select({"C0", "C3", "A2"});
        d.addPointsToSerie();
        std::vector<DataPoint *> all;
        for (const Controller *s : d.fileArray())
            all.insert(all.end(), s->dataArray().begin(), s->dataArray().end());
        // For decreasing order the arguments change places instead of the result being reversed.
        // Reversing would also turn round points of equal height, which must stay in collection
        // order in both directions.
        std::stable_sort(all.begin(), all.end(), [order](const DataPoint *a, const DataPoint *b) {
            return (order == 1 ? b->sortArray(*a) : a->sortArray(*b)) < 0;
        });
        QStringList expected;
        for (const DataPoint *p : all)
            expected << p->sample();

        for (const Controller *s : d.fileArray())
            for (DataPoint *p : s->dataArray())
                p->select();
        d.makeSubset();
        ASSERT_EQ(d.fileArray().size(), 1u);
        const Controller &subset = *d.fileArray()[0];
        EXPECT_EQ(subset.sorting(), order);
        EXPECT_EQ(names(subset), expected);
        EXPECT_EQ(canvasNames(), expected);
        for (DataPoint *p : subset.dataArray()) {
            // Placed with the new series' size and scale: where a point given them at once is.
            DataPoint placed;
            placed.setTop(p->top());
            placed.setLeft(p->left());
            placed.setRight(p->right());
            // Ratio and factor come from the point under test, so this shows that its frame agrees
            // with its own size and scale. PointsComeToTheFramesOfTheSubsetsSizeAndScale checks
            // those values themselves.
            placed.setViewRatio(p->sizeRatio());
            placed.setFactorValue(float(p->plotFactor()));
            placed.calculateRect();
            EXPECT_EQ(p->frame(), placed.frame()) << p->sample().toStdString();
            EXPECT_TRUE(p->plotReady());
            EXPECT_FALSE(p->checkSelected());
        }
        expectSeriesConsistent();
    }
}

// Heights of either sign, zero, far apart in scale, equal in value, or of twenty digits (which
// the subset's sort keys cannot hold, so the heights themselves are compared): the subset in
// either order is what a stable sort by height gives.
TEST_F(Subsets, NewSubsetOrdersHeightsOfEverySignAndScaleByValue)
{
    // Equal values are written in different ways and spread over the series: 12.5 and 125e-1,
    // -0.001 and -0.0010. Such pairs, like the zeros, must tie and keep collection order.
    const std::vector<std::vector<const char *>> series = {
        {"-100000", "-12.5", "-12.49", "-0.001", "0", "0.001", "1", "9.99", "10", "1e-30"},
        {"12.5", "-12.5", "0", "0", "1000000000000000000", "-1e30", "1e30", "0.0000001"},
        {"99999999999999999", "1e-12", "-1e-12", "125e-1", "-0.0010", "7"},
    };
    const char *twenty[] = {"12345678901234567890", "-12345678901234567891"};
    for (const bool wide : {false, true})
        for (const int order : {0, 1}) {
            SCOPED_TRACE(std::to_string(wide) + " " + std::to_string(order));
            while (!document.fileArray().empty()) {
                selectRow(0);
                document.performRemoveFile();
            }
            document.sortButton()->selectItemAtIndex(order);
            for (std::size_t s = 0; s < series.size(); ++s) {
                DataSet set;
                set.title = QString::number(s);
                set.columnNames = Controller::defaultColumnTitles();
                // A copy, since the twenty-digit height is added to it and the table serves all
                // four passes. With wide on, series 0 and 2 both get the positive number, which
                // makes a tie between them, and series 1 gets the negative one.
                std::vector<const char *> heights = series[s];
                if (wide)
                    heights.push_back(twenty[s % 2]);
                for (std::size_t i = 0; i < heights.size(); ++i) {
                    auto *p = new DataPoint();
                    p->setSample(set.title + "-" + QString::number(i));
                    p->setHeight(*DecimalNumber::fromString(heights[i]));
                    for (auto put : {&DataPoint::setTop, &DataPoint::setLeft, &DataPoint::setRight})
                        (p->*put)(DecimalNumber::fromFloat(1.0f + float(i)));
                    set.points.push_back(p);
                }
                document.performAddFiles(std::move(set));
            }
            std::vector<DataPoint *> all;
            for (const Controller *serie : document.fileArray())
                all.insert(all.end(), serie->dataArray().begin(), serie->dataArray().end());
            std::stable_sort(all.begin(), all.end(),
                             [order](const DataPoint *a, const DataPoint *b) {
                                 return (order == 1 ? b->sortArray(*a) : a->sortArray(*b)) < 0;
                             });
            QStringList expected;
            for (DataPoint *p : all) {
                expected << p->sample();
                p->select();
            }
            document.makeSubset();
            ASSERT_EQ(document.fileArray().size(), 1u);
            EXPECT_EQ(names(*document.fileArray()[0]), expected);
        }
}

// Points of another size are placed again at the subset's size, in a window resized since the
// series were made; those already at the subset's size and scale keep their frames, which are
// the same. Part of a series, all of another, hidden points among them.
TEST_F(Subsets, PointsComeToTheFramesOfTheSubsetsSizeAndScale)
{
    addSerie("A", 4);
    addSerie("B", 3);
    addSerie("C", 3);
    // Three kinds of source are set up: A at size 140, B hidden, and C left as added. The resize
    // comes after all of them, so it meets points already placed.
    selectRow(0);
    document.sizeSlider()->setDoubleValue(140.0);
    document.updateGraphic(document.sizeSlider());
    selectRow(1);
    document.isVisibleButton()->setState(Button::OffState);
    document.updateGraphic(document.isVisibleButton());
    document.plotView()->setFrameSize(Size{523.0f, 523.0f});
    document.windowDidResize();
    select({"A1", "A3", "B0", "B1", "B2", "C2"});
    document.makeSubset();

    EXPECT_EQ(contents(), (QStringList{"A: A0 A2", "C: C0 C1", "New subset: A1 A3 B0 B1 B2 C2"}));
    const Controller &subset = *document.fileArray().back();
    const float scale = canvasScaleOf(*document.plotView());
    for (const DataPoint *p : subset.dataArray()) {
        DataPoint placed;
        placed.setTop(p->top());
        placed.setLeft(p->left());
        placed.setRight(p->right());
        placed.setViewRatio(scale);
        // 55 is the size expected of the new series, also for A1 and A3, which came from a series
        // set to 140.
        placed.setFactorValue(55.0f);
        placed.calculateRect();
        EXPECT_EQ(p->frame(), placed.frame()) << p->sample().toStdString();
        EXPECT_EQ(p->sizeRatio(), scale) << p->sample().toStdString();
    }
    expectSeriesConsistent();
}

TEST_F(Subsets, SelectAllThenSubsetLeavesNothingSelectedAndUndoSelectsEveryPointAgain)
{
    addSerie("A", 3);
    addSerie("B", 2);
    // Drawn once, the canvas holds the legend's symbols too, which select all reaches.
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends the painter before the image is destroyed, as Qt requires.
        QPainter painter(&image);
        DrawContext context{painter};
        document.plotView()->drawRect(context, document.plotView()->bounds());
    }
    ASSERT_FALSE(document.plotView()->legendSubviewArray().empty());
    // Lists the selected points among the canvas's subviews by sample name. The cast passes over
    // views of other kinds, and a point with an empty sample name is listed as legend.
    const auto selectedOnCanvas = [this] {
        QStringList selected;
        for (View *child : document.plotView()->subviews())
            if (auto *p = dynamic_cast<DataPoint *>(child); p && p->checkSelected())
                selected << (p->sample().isEmpty() ? QStringLiteral("legend") : p->sample());
        return selected;
    };
    document.plotView()->selectAllPoints();
    ASSERT_GE(selectedOnCanvas().size(), 5);
    document.makeSubset();

    EXPECT_EQ(contents(), (QStringList{"New subset: A0 A1 A2 B0 B1"}));
    EXPECT_EQ(selectedOnCanvas(), QStringList());
    for (const DataPoint *p : document.plotView()->legendSubviewArray())
        EXPECT_FALSE(p->checkSelected());
    expectSeriesConsistent();

    document.undo();
    EXPECT_EQ(contents(), (QStringList{"A: A0 A1 A2", "B: B0 B1"}));
    // Undo has to restore the selection as it was when the subset was made, not just the series;
    // the redo below clears it again.
    for (const Controller *serie : document.fileArray())
        for (const DataPoint *p : serie->dataArray())
            EXPECT_TRUE(p->checkSelected()) << p->sample().toStdString();
    expectSeriesConsistent();
    document.redo();
    EXPECT_EQ(contents(), (QStringList{"New subset: A0 A1 A2 B0 B1"}));
    for (const DataPoint *p : document.fileArray().back()->dataArray())
        EXPECT_FALSE(p->checkSelected()) << p->sample().toStdString();
    expectSeriesConsistent();
}

TEST_F(Subsets, NothingSelectedMakesNoSeriesAndKeepsTheSelectedRow)
{
    addSerie("A", 2);
    addSerie("B", 2);
    selectRow(0);
    const int changes = document.changeCount();
    document.makeSubset();
    EXPECT_EQ(contents(), (QStringList{"A: A0 A1", "B: B0 B1"}));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(document.changeCount(), changes);
}

TEST_F(Subsets, MovedPointsTakeTheTargetsStyleAndJoinItsLinksInCollectionOrder)
{
    addSerie("A", 3);
    Controller &b = addSerie("B", 2);
    document.isLinkedButton()->setState(Button::OnState);
    document.updateGraphic();
    // The names are out of order, yet A0 lands before A2: points move in the order of their
    // series' list. B0 is already in the target and keeps its place at the front.
    select({"A2", "A0", "B0"});
    const int changes = document.changeCount();
    document.addPointsToSerie();
    EXPECT_EQ(contents(), (QStringList{"A: A1", "B: B0 B1 A0 A2"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_TRUE(b.isLinked());
    for (const DataPoint *p : b.dataArray()) {
        EXPECT_EQ(p->color(), b.color());
        EXPECT_EQ(p->shape(), b.shape());
        EXPECT_FALSE(p->checkSelected());
    }
    EXPECT_EQ(document.changeCount(), changes + 1);
    expectSeriesConsistent();
}

// A subset is a new series, drawn in the next colour and shape, not in its sources' style: it
// draws no curves until asked, whichever series its points came from, and the series the
// points leave or join keep the curves they asked for.
TEST_F(Subsets, CurveRequestsStayWithTheirSeries)
{
    Controller &a = addSerie("A", 3);
    Controller &b = addSerie("B", 2);
    CurveRequest contours;
    contours.contours = {50.0, 90.0};
    a.setCurveRequest(contours);
    CurveRequest region;
    region.regions = {{RegionKind::Samples, 99.0}};
    b.setCurveRequest(region);

    select({"A0", "B0"});
    document.makeSubset();
    ASSERT_EQ(contents(), (QStringList{"A: A1 A2", "B: B1", "New subset: A0 B0"}));
    Controller &subset = *document.fileArray().back();
    EXPECT_TRUE(subset.curveRequest().isEmpty());
    EXPECT_EQ(a.curveRequest(), contours);
    EXPECT_EQ(b.curveRequest(), region);

    // Moving points into the subset, and the rest of B after them, changes no request either.
    select({"A1", "B1"});
    // Row 2 is the subset while A, B and the subset are all there. Once B1 has left, B goes and
    // the subset moves up to row 1, which is why b is not read again.
    selectRow(2);
    document.addPointsToSerie();
    ASSERT_EQ(contents(), (QStringList{"A: A2", "New subset: A0 B0 A1 B1"}));
    EXPECT_TRUE(subset.curveRequest().isEmpty());
    EXPECT_EQ(a.curveRequest(), contours);
}

// Unlike makeSubset, which counts nothing on an empty selection, this call counts one change
// though no point moves.
TEST_F(Subsets, AddingWithNothingSelectedStillRestylesTheTarget)
{
    addSerie("A", 2);
    addSerie("B", 2);
    const int changes = document.changeCount();
    document.addPointsToSerie();
    EXPECT_EQ(contents(), (QStringList{"A: A0 A1", "B: B0 B1"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(document.changeCount(), changes + 1);
}

// B, added last, is the series on show, and it is hidden on the canvas. Its points are added to
// the selection, so A1 stays selected, and selecting alone raises no change count.
TEST_F(Subsets, SelectPointsFromSerieSelectsHiddenOnesAndMarksNothing)
{
    addSerie("A", 2);
    addSerie("B", 3);
    document.isVisibleButton()->setState(Button::OffState);
    document.updateGraphic();
    select({"A1"});
    const int changes = document.changeCount();
    document.selectPointsFromSerie();
    for (const char *name : {"A1", "B0", "B1", "B2"})
        EXPECT_TRUE(point(name)->checkSelected()) << name;
    EXPECT_FALSE(point("A0")->checkSelected());
    EXPECT_EQ(document.changeCount(), changes);

    // The whole series moves into the subset and its old series goes.
    point("A1")->deselect();
    const int entry = document.currentColor();
    document.makeSubset();
    EXPECT_EQ(contents(), (QStringList{"A: A0 A1", "New subset: B0 B1 B2"}));
    EXPECT_EQ(document.fileArray().back()->color(),
              Preferences::colorShapeEntry(UserDefaults::standardUserDefaults(), entry).color);
}

} // namespace
