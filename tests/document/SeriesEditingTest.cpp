// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditingFixture.h"
#include "TestSupport.h"
#include "platform/Event.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

/// The series list as the document's index walks leave it, computed the slow, literal way:
/// erasing one point and one series at a time and re-examining the same index.
struct Walk
{
    // titles and names run in parallel: index i means the same series in both, so every insertion
    // and removal must touch the two together.
    std::vector<QString> titles;
    std::vector<QStringList> names;
    // The expected browser row, or -1 when no series is left.
    int row = -1;
    // How much the document's change count should have grown, not its absolute value.
    int changes = 0;

    // The row moves to the series before the removed one, whichever row was selected earlier.
    // Removing index 2 gives row 1, removing index 0 gives row 0, and removing the last remaining
    // series gives -1.
    void removeSerie(std::size_t i)
    {
        titles.erase(titles.begin() + std::ptrdiff_t(i));
        names.erase(names.begin() + std::ptrdiff_t(i));
        row = titles.empty() ? -1 : (i == 0 ? 0 : int(i) - 1);
        ++changes;
    }
    // Moves the selected names out of series i and returns them in their old order. The index
    // advances only when a name is kept, because after a removal the next name slides into
    // position j.
    QStringList takeSelected(std::size_t i, const std::set<QString> &selected)
    {
        QStringList taken;
        QStringList &list = names[i];
        for (int j = 0; j < list.size();) {
            if (selected.count(list[j])) {
                taken << list[j];
                list.removeAt(j);
            } else {
                ++j;
            }
        }
        return taken;
    }
    // Strips all series first, then removes the empty ones. Each removed series counts as one
    // change, and all the shortened survivors together count as one more. For B0, B1 and C0, B
    // goes and C is shortened: two changes, and the row becomes 0 because B stood at index 1.
    void deleteSelected(const std::set<QString> &selected)
    {
        bool shortened = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool lost = !takeSelected(i, selected).isEmpty();
            // A series that lost everything is left out here, since its removal is already counted
            // by removeSerie.
            shortened = shortened || (lost && !names[i].isEmpty());
        }
        for (std::size_t i = 0; i < names.size();)
            names[i].isEmpty() ? removeSerie(i) : void(++i);
        changes += shortened;
    }
    // Collects and removes in a single pass, then appends the collected points as a last series
    // and selects it. With all of B and C selected, two removals and one addition make three
    // changes, and the new series lands at row 2 behind A and D.
    void makeSubset(const std::set<QString> &selected, const std::map<QString, int> &heights)
    {
        QStringList collected;
        for (std::size_t i = 0; i < names.size();) {
            collected << takeSelected(i, selected);
            names[i].isEmpty() ? removeSerie(i) : void(++i);
        }
        // With nothing collected there is no new series, and the row stays where it was.
        if (collected.isEmpty())
            return;
        // Points are ordered by rising height. The stable sort keeps points of equal height in the
        // order they were collected, and at() throws if a name was never recorded.
        std::stable_sort(
            collected.begin(), collected.end(),
            [&](const QString &a, const QString &b) { return heights.at(a) < heights.at(b); });
        titles.push_back("New subset");
        names.push_back(collected);
        row = int(titles.size()) - 1;
        ++changes;
    }
    // Moves selected points from the other series to the end of the target while t follows the
    // target's shifting index. With row 2 and all of A, B and D selected, removing A and B takes t
    // from 2 to 0, and removing D leaves it there. That makes four changes: three removals and the
    // final one.
    void addPointsToSerie(const std::set<QString> &selected)
    {
        int t = row;
        const QString target = titles[std::size_t(t)];
        for (std::size_t i = 0; i < names.size();) {
            // The target is recognised by its title, so its own selected points stay in place and
            // are not appended a second time.
            if (titles[i] == target) {
                ++i;
                continue;
            }
            names[std::size_t(t)] << takeSelected(i, selected);
            if (names[i].isEmpty()) {
                // Only a removal above the target shifts it; one below leaves t as it is.
                if (int(i) < t)
                    --t;
                // Erased directly, since removeSerie would move the row to a neighbour instead of
                // keeping it on the target.
                titles.erase(titles.begin() + std::ptrdiff_t(i));
                names.erase(names.begin() + std::ptrdiff_t(i));
                ++changes;
            } else {
                ++i;
            }
        }
        row = t;
        // Counted even when no point moved, so an empty selection still gives one change.
        ++changes;
    }
    QStringList contents() const
    {
        QStringList all;
        for (std::size_t i = 0; i < titles.size(); ++i)
            all << titles[i] + ": " + names[i].join(' ');
        return all;
    }
};

struct SelectionCase
{
    const char *name;
    QStringList selected;
    int row; // the selected series: the target of addPointsToSerie
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const SelectionCase &c, std::ostream *os)
{
    *os << c.name;
}

/// Four series A (3 points), B (2), C (4), D (1).
class SelectionWalks : public EditingFixture, public testing::WithParamInterface<SelectionCase>
{
protected:
    // Builds the document and copies its starting state into the walk before any test acts, so
    // that both sides begin from the same lists and the same row.
    SelectionWalks()
    {
        for (auto [title, count] : {std::pair{"A", 3}, {"B", 2}, {"C", 4}, {"D", 1}})
            addSerie(title, count);
        walk.row = GetParam().row;
        for (const Controller *serie : document.fileArray()) {
            walk.titles.push_back(serie->title());
            walk.names.push_back(names(*serie));
            // Heights are keyed by sample name alone, which works because names such as A0 and B0
            // are unique across the series.
            for (const DataPoint *p : serie->dataArray())
                heights[p->sample()] = int(p->height().floatValue());
        }
        selectRow(GetParam().row);
        select(GetParam().selected);
        selected = std::set<QString>(GetParam().selected.begin(), GetParam().selected.end());
        // Taken last, so that building the series and selecting points do not count towards the
        // expected changes.
        changesBefore = document.changeCount();
    }
    // Compares the document with the walk after the same operation ran on both; each test must
    // therefore apply its operation to both before calling this.
    void expectAsWalked()
    {
        EXPECT_EQ(contents(), walk.contents());
        EXPECT_EQ(selectedRow(), walk.row);
        EXPECT_EQ(document.changeCount() - changesBefore, walk.changes);
        EXPECT_FALSE(document.plotView()->checkSelected());
        // The canvas holds exactly the series' points, series after series.
        QStringList all;
        for (const Controller *serie : document.fileArray())
            all << names(*serie);
        QStringList shown = canvasNames();
        // Both lists are sorted, so this checks which points are on the canvas, and how many
        // times, but not their order.
        std::sort(all.begin(), all.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, all);
        expectSeriesConsistent();
        EXPECT_EQ(document.removeButton()->isEnabled(), !document.fileArray().empty());
    }

    Walk walk;
    std::map<QString, int> heights;
    std::set<QString> selected;
    int changesBefore = 0;
};

TEST_P(SelectionWalks, DeleteKeyOnTheCanvas)
{
    walk.deleteSelected(selected);
    // The key goes through the canvas's event entry point, so the path from the canvas to the
    // document is exercised as well.
    document.plotView()->sendEvent(Event::keyDown(Event::deleteKeyCharacters()));
    // Only the points the delete key took were selected.
    for (const Controller *serie : document.fileArray())
        for (const DataPoint *p : serie->dataArray())
            EXPECT_FALSE(p->checkSelected());
    expectAsWalked();
}

TEST_P(SelectionWalks, MakeSubset)
{
    walk.makeSubset(selected, heights);
    document.makeSubset();
    expectAsWalked();
}

TEST_P(SelectionWalks, AddPointsToSerie)
{
    walk.addPointsToSerie(selected);
    document.addPointsToSerie();
    expectAsWalked();
}

// Each case runs through all three operations. The rows matter most for adding points, where
// series vanish above, below or on both sides of the target. The last case empties everything:
// deleting leaves row -1 after four changes, while making a subset leaves one series at row 0
// after five.
INSTANTIATE_TEST_SUITE_P(
    FourSeries, SelectionWalks,
    testing::ValuesIn(std::vector<SelectionCase>{
        SelectionCase{"Nothing", {}, 3}, SelectionCase{"Holes", {"A0", "A2", "C1", "C3"}, 1},
        SelectionCase{"OneSeriesEmptied", {"B0", "B1", "C0"}, 3},
        SelectionCase{"TwoInARow", {"B1", "B0", "C0", "C1", "C2", "C3"}, 3},
        SelectionCase{"AboveTheTarget", {"A0", "A1", "A2", "B0", "B1", "D0"}, 2},
        SelectionCase{"FirstAndLast", {"A0", "A1", "A2", "D0", "C2"}, 1},
        SelectionCase{"TheTwoFirstIntoTheLast", {"A0", "A1", "A2", "B0", "B1"}, 3},
        SelectionCase{"TheFirstEmptiedAboveTheThird", {"A0", "A1", "A2"}, 2},
        SelectionCase{"TargetsOwnPoints", {"C0", "C1", "C2", "C3", "A1"}, 2},
        SelectionCase{
            "Everything", {"A0", "A1", "A2", "B0", "B1", "C0", "C1", "C2", "C3", "D0"}, 0}}),
    TestSupport::CaseName());

class SeriesEditing : public EditingFixture
{
};

struct RemovalCase
{
    const char *name;
    int series;
    int removedRow;
    // The row expected after the removal, -1 when no series remains.
    int rowAfter;
};

void PrintTo(const RemovalCase &c, std::ostream *os)
{
    *os << c.name;
}

class RemovingASeries : public EditingFixture, public testing::WithParamInterface<RemovalCase>
{
};

// Removal has two stages: removeFile only shows the warning, and the series goes once the default
// button is answered. The checks before the answer make sure nothing was removed early.
TEST_P(RemovingASeries, AfterTheWarningSelectsTheSeriesBefore)
{
    const RemovalCase &c = GetParam();
    QStringList titles;
    for (int i = 0; i < c.series; ++i)
        titles << addSerie(QString(QChar('A' + i)), 2).title();
    selectRow(c.removedRow);
    const int changes = document.changeCount();
    document.removeFile();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const Alert &alert = alerts.shown()[0].alert;
    EXPECT_EQ(alert.title, "Warning");
    EXPECT_EQ(alert.message, "Do you really want to remove " + titles[c.removedRow] + "?");
    EXPECT_EQ(alert.defaultButton, "Ok");
    EXPECT_EQ(alert.alternateButton, "Cancel");
    EXPECT_EQ(alerts.shown()[0].window, document.dataWindow());
    EXPECT_EQ(document.dataWindow()->firstResponder, "tableView");
    EXPECT_EQ(document.fileArray().size(), std::size_t(c.series));

    // Read after the warning is up, so that the later comparison counts only the redraw caused by
    // the removal.
    const unsigned displays = document.plotView()->immediateDisplays();
    ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
    titles.removeAt(c.removedRow);
    QStringList left;
    for (const Controller *serie : document.fileArray())
        left << serie->title();
    EXPECT_EQ(left, titles);
    EXPECT_EQ(selectedRow(), c.rowAfter);
    EXPECT_EQ(document.changeCount(), changes + 1);
    EXPECT_EQ(document.plotView()->immediateDisplays(), displays + 1);
    EXPECT_EQ(document.removeButton()->isEnabled(), c.series > 1);
    EXPECT_EQ(document.fileBrowser()->cells().size(), std::size_t(c.series - 1));
    // The table must show the newly selected series. Once the list is empty its source has to be
    // null, and the branch also keeps -1 from being used as an index.
    if (c.rowAfter >= 0)
        EXPECT_EQ(document.tableView()->dataSource(), document.fileArray()[c.rowAfter]);
    else
        EXPECT_EQ(document.tableView()->dataSource(), nullptr);
    EXPECT_TRUE(document.plotWindow()->isFront);
    // Every series was added with two points, so removing one must take exactly its two points off
    // the canvas.
    EXPECT_EQ(canvasNames().size(), 2 * (c.series - 1));
    expectSeriesConsistent();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RemovingASeries,
    testing::ValuesIn(std::vector<RemovalCase>{
        RemovalCase{"FirstOfThree", 3, 0, 0}, RemovalCase{"MiddleOfThree", 3, 1, 0},
        RemovalCase{"ThirdOfThree", 3, 2, 1}, RemovalCase{"TheOnlyOne", 1, 0, -1}}),
    TestSupport::CaseName());

TEST_F(SeriesEditing, WarningCancelledOrOtherwiseEndedRemovesNothing)
{
    addSerie("A", 2);
    addSerie("<b>B</b>", 2);
    const int changes = document.changeCount();
    // The scripted answers are used in order, one for each warning: the first call is cancelled
    // and the second ends with the other return code.
    alerts.script({AlertAlternateReturn, AlertOtherReturn});
    document.removeFile();
    // Markup in a title has to appear literally in the message.
    EXPECT_EQ(alerts.shown().back().alert.message, "Do you really want to remove <b>B</b>?");
    // Cancelling moves the focus to the browser, whereas the other ending leaves it on the table,
    // where showing the warning put it.
    EXPECT_EQ(document.dataWindow()->firstResponder, "fileBrowser");
    document.dataWindow()->firstResponder.clear();
    document.removeFile();
    EXPECT_EQ(document.dataWindow()->firstResponder, "tableView");
    EXPECT_EQ(document.fileArray().size(), 2u);
    EXPECT_EQ(document.changeCount(), changes);
}

TEST_F(SeriesEditing, DocumentKeyDownAsksOnlyForTheDeleteCharacter)
{
    addSerie("A", 2);
    document.keyDown(Event::keyDown("x"));
    EXPECT_TRUE(alerts.shown().empty());
    document.keyDown(Event::keyDown(Event::deleteKeyCharacters()));
    EXPECT_EQ(alerts.shownTitles(), std::vector<QString>{"Warning"});
    // One sheet at a time on the data window.
    document.keyDown(Event::keyDown(Event::deleteKeyCharacters()));
    // The second key press arrives while the first warning is still unanswered and must not queue
    // another.
    EXPECT_EQ(alerts.pendingCount(), 1);
    alerts.answer(AlertDefaultReturn);
    EXPECT_TRUE(document.fileArray().empty());
}

// The answer must apply to the series the question named, not to whichever row is selected when it
// arrives. By then B is gone and row 0 is A, so removing by the current row would delete the wrong
// series.
TEST_F(SeriesEditing, WarningAnsweredAfterTheCanvasRemovedItsSeriesRemovesNoOther)
{
    addSerie("A", 2);
    addSerie("B", 2);
    document.removeFile();
    // The plot window is not blocked by the sheet: B goes with the delete key meanwhile.
    select({"B0", "B1"});
    document.plotView()->keyDown(Event::keyDown(Event::deleteKeyCharacters()));
    EXPECT_EQ(contents(), QStringList{"A: A0 A1"});
    EXPECT_EQ(selectedRow(), 0);
    alerts.answer(AlertDefaultReturn);
    EXPECT_EQ(contents(), QStringList{"A: A0 A1"});
}

TEST_F(SeriesEditing, DeletingPointsRestylesTheSeriesFromItsOwnStyle)
{
    addSerie("A", 4);
    Controller &b = addSerie("B", 2);
    selectRow(0);
    document.gradientButton()->setState(Button::OnState);
    // Applies the gradient setting to A, the selected series; the control changes that follow are
    // deliberately not applied.
    document.updateGraphic();
    const Controller &a = *document.fileArray()[0];
    const Color aColor = a.color();
    // The shared controls now show something else, without being applied.
    document.colorWell()->setColor(Color::deviceRGB(0, 1, 0));
    document.pointShape()->selectItemAtIndex(7);
    document.isVisibleButton()->setState(Button::OffState);
    selectRow(1);
    document.colorWell()->setColor(Color::deviceRGB(0, 1, 1));

    // Both series lose points but neither is emptied, so the whole deletion counts as one change.
    select({"A0", "A2", "B1"});
    const int changes = document.changeCount();
    document.deleteSelectedFiles();
    EXPECT_EQ(contents(), (QStringList{"A: A1 A3", "B: B0"}));
    EXPECT_EQ(document.changeCount(), changes + 1);
    expectSeriesConsistent();
    // A's gradient now runs over two points: fractions 0 and 0.5.
    EXPECT_EQ(a.dataArray()[0]->color(), *aColor.blendedColorWithFraction(0.0f, a.gradientColor()));
    EXPECT_EQ(a.dataArray()[1]->color(), *aColor.blendedColorWithFraction(0.5f, a.gradientColor()));
    // The visibility control is off by now, so a restyle that read the controls instead of the
    // series would have hidden this point.
    EXPECT_TRUE(a.dataArray()[1]->isDrawn());
    EXPECT_EQ(b.dataArray()[0]->color(), b.color());
    EXPECT_FALSE(a.image().isNull());
}

TEST_F(SeriesEditing, DeleteKeyWithNothingSelectedChangesNothingAndRedraws)
{
    addSerie("A", 2);
    const int changes = document.changeCount();
    const unsigned displays = document.plotView()->immediateDisplays();
    // An empty selection leaves the change count alone but still causes one immediate redraw.
    document.plotView()->sendEvent(Event::keyDown(Event::deleteKeyCharacters()));
    EXPECT_EQ(contents(), QStringList{"A: A0 A1"});
    EXPECT_EQ(document.changeCount(), changes);
    EXPECT_EQ(document.plotView()->immediateDisplays(), displays + 1);
}

TEST_F(SeriesEditing, RenamingGoesThroughThePanel)
{
    addSerie("A", 1);
    addSerie("B", 1);
    selectRow(0);
    document.changeFileName();
    EXPECT_EQ(document.serieNameField()->stringValue(), "A");
    EXPECT_TRUE(document.namePanel()->isKey);
    const int changes = document.changeCount();
    // An empty name is accepted as well. Each confirmation counts as one change, hence the two at
    // the end, and closes the panel and gives the key status back to the data window.
    for (const QString &name : {QStringLiteral("Granites"), QString()}) {
        document.serieNameField()->setStringValue(name);
        document.changeName();
        EXPECT_EQ(document.fileArray()[0]->title(), name);
        EXPECT_FALSE(document.namePanel()->isVisible);
        EXPECT_TRUE(document.dataWindow()->isKey);
    }
    EXPECT_EQ(document.fileArray()[1]->title(), "B");
    EXPECT_EQ(document.changeCount(), changes + 2);
}

TEST_F(SeriesEditing, ChooseFilesShowsTheSelectedSeries)
{
    addSerie("A", 2);
    document.gradientButton()->setState(Button::OnState);
    document.gradientTypeButton()->setState(Button::OnState);
    document.isLinkedButton()->setState(Button::OnState);
    document.sizeSlider()->setDoubleValue(120);
    document.updateGraphic();
    addSerie("B", 2);
    // Selecting a row only loads the controls from the series, so the count must be the same after
    // both selections.
    const int changes = document.changeCount();
    selectRow(0);
    const Controller &a = *document.fileArray()[0];
    EXPECT_EQ(document.tableView()->dataSource(), &a);
    EXPECT_EQ(document.sizeSlider()->floatValue(), 120.0f);
    EXPECT_EQ(document.sizeField()->stringValue(), "120");
    EXPECT_EQ(document.gradientButton()->state(), Button::OnState);
    EXPECT_EQ(document.gradientTypeButton()->state(), Button::OnState);
    EXPECT_EQ(document.isLinkedButton()->state(), Button::OnState);
    EXPECT_EQ(document.colorWell()->color(), a.color());
    EXPECT_EQ(document.pointShape()->indexOfSelectedItem(), a.shape());
    selectRow(1);
    EXPECT_EQ(document.gradientButton()->state(), Button::OffState);
    // B keeps its own 55 although the slider stood at 120 when it was added, and showing it must
    // replace the values loaded for A.
    EXPECT_EQ(document.sizeSlider()->floatValue(), 55.0f);
    EXPECT_EQ(document.changeCount(), changes);
}

TEST_F(SeriesEditing, SortingTheSelectedSeriesRestylesIt)
{
    addSerie("A", 3);
    addSerie("B", 2);
    selectRow(0);
    const int changes = document.changeCount();
    document.sortButton()->selectItemAtIndex(1);
    document.sortData();
    // Only the selected series is reordered; B keeps its order.
    EXPECT_EQ(contents(), (QStringList{"A: A2 A1 A0", "B: B0 B1"}));
    EXPECT_EQ(document.fileArray()[0]->sorting(), 1);
    EXPECT_EQ(document.changeCount(), changes + 1);
    expectSeriesConsistent();
}

TEST_F(SeriesEditing, UpdateSizeKeepsToTheSlidersLimits)
{
    addSerie("A", 2);
    // The typed size is limited to the range 1 to 300: 500 becomes 300 and -4 becomes 1, while
    // 80.5 passes unchanged. The field is rewritten with the value that was used.
    for (auto [typed, shown] : {std::pair{"500", "300"}, {"-4", "1"}, {"80.5", "80.5"}}) {
        document.sizeField()->setStringValue(typed);
        document.updateSize();
        EXPECT_EQ(document.sizeField()->stringValue(), shown) << typed;
        EXPECT_EQ(document.fileArray()[0]->factor(), document.sizeSlider()->floatValue());
    }
    // The series keeps 80.5 as its factor, while its points carry the whole number 80.
    EXPECT_EQ(document.fileArray()[0]->dataArray()[0]->plotFactor(), 80);
}

TEST_F(SeriesEditing, WithoutASelectedSeriesNothingHappens)
{
    addSerie("A", 2);
    // Row -1 clears the selection. Each action below has to check for that before using the row as
    // an index, including performRemoveFile, which is called here without its warning.
    document.fileBrowser()->selectRow(-1, 0);
    const int changes = document.changeCount();
    document.removeFile();
    document.performRemoveFile();
    document.changeFileName();
    document.changeName();
    document.sortData();
    document.updateGraphic();
    document.addPointsToSerie();
    document.selectPointsFromSerie();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_FALSE(document.namePanel()->isVisible);
    EXPECT_EQ(contents(), QStringList{"A: A0 A1"});
    EXPECT_EQ(document.changeCount(), changes);
    EXPECT_FALSE(document.plotView()->checkSelected());
}

} // namespace
