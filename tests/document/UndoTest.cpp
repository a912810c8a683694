// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditingFixture.h"
#include "analysis/SeriesCurves.h"
#include "document/DocumentFile.h"
#include "document/UndoHistory.h"

#include <QTemporaryDir>

#include <functional>

namespace {

/// Everything an edit may change and undo must give back: the archive (points, order,
/// selection, styles, icons, template), and what the windows show beside it.
struct Observed
{
    QByteArray archive;
    int row = -1;
    QStringList canvas;
    // Compared by address, so undo has to give the table the very object it read from before, not
    // an equal copy.
    const void *tableSource = nullptr;
    QStringList controls;
    /// Every point's frame on the canvas, in series order.
    QString frames;
    bool edited = false;

    // Compares member by member, so a field added to the struct takes part in the undo checks by
    // itself.
    bool operator==(const Observed &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints both states when a comparison
// fails. It gives only the size of the archive and leaves out tableSource and frames, so two
// states that print alike differ in one of these or in the bytes of the archive.
void PrintTo(const Observed &o, std::ostream *os)
{
    *os << "row " << o.row << ", " << o.archive.size() << " archived bytes, canvas "
        << o.canvas.join(' ').toStdString() << ", controls " << o.controls.join(' ').toStdString()
        << (o.edited ? ", changed" : ", unchanged");
}

// Gives each test a saved document with three series, some points selected and an empty history.
// Tests edit, undo and redo, and compare the states that observe returns.
class Undo : public EditingFixture
{
protected:
    // The selection is A1, C0 and all of B, so deleting it empties B and leaves A and C in part.
    // It is made before the save, so the file holds it and the document starts unchanged. The
    // history is forgotten last, because adding the series records steps. The write is checked
    // with EXPECT, as GoogleTest's ASSERT macros return and cannot stand in a constructor.
    Undo()
    {
        addSerie("A", 4);
        addSerie("B", 3);
        addSerie("C", 2);
        select({"A1", "B0", "B1", "B2", "C0"});
        selectRow(2);
        path = dir.filePath("undo.corvane");
        QString error;
        EXPECT_TRUE(document.writeToFile(path, &error)) << error.toStdString();
        document.forgetUndoHistory();
    }

    Observed observe()
    {
        Observed o;
        o.archive = document.dataRepresentationOfType(DocumentFile::kTypeName);
        o.row = selectedRow();
        o.canvas = canvasNames();
        o.tableSource = document.tableView()->dataSource();
        const auto color = [](const Color &c) {
            QStringList parts{QString::number(int(c.colorSpace()))};
            for (float f : c.components())
                parts << QString::number(f);
            return parts.join(',') + '/' + QString::number(c.alphaComponent());
        };
        // The controls are read as text in a fixed order, so an entry stands for the same control
        // in each Observed. A control that undo leaves stale fails the comparison even when the
        // archive is right.
        o.controls = QStringList{color(document.colorWell()->color()),
                                 color(document.gradientColorWell()->color()),
                                 QString::number(document.sizeSlider()->doubleValue()),
                                 document.sizeField()->stringValue(),
                                 QString::number(document.isVisibleButton()->state()),
                                 QString::number(document.isLinkedButton()->state()),
                                 QString::number(document.gradientButton()->state()),
                                 QString::number(document.gradientTypeButton()->state()),
                                 QString::number(document.pointShape()->indexOfSelectedItem()),
                                 QString::number(document.sortButton()->indexOfSelectedItem()),
                                 QString::number(document.removeButton()->isEnabled()),
                                 document.folderPopUp()->titleOfSelectedItem(),
                                 document.plotPopUp()->itemTitles().join('|'),
                                 document.plotPopUp()->titleOfSelectedItem(),
                                 QString::number(document.currentColor())};
        for (const Controller *serie : document.fileArray())
            for (const DataPoint *p : serie->dataArray()) {
                const Rect f = p->frame();
                o.frames +=
                    QStringLiteral("%1 %2 %3 %4;").arg(f.x).arg(f.y).arg(f.width).arg(f.height);
            }
        o.edited = document.isDocumentEdited();
        return o;
    }

    // Sets the value through the table's data source. The row counts within the series on show, so
    // that series has to be selected first; the column's identifier must exist, since the lookup
    // is dereferenced.
    void editCell(const QString &column, int row, const QString &value)
    {
        TableView &table = *document.tableView();
        table.dataSource()->tableViewSetObjectValue(table, value,
                                                    *table.tableColumnWithIdentifier(column), row);
    }

public:
    // The lambdas in kEdits are not members of the fixture and cannot call the protected editCell,
    // so this method and the next give them a public way in.
    void addSerieForTest(const QString &title, int count) { addSerie(title, count); }
    void editCellForTest(const QString &column, int row, const QString &value)
    {
        editCell(column, row, value);
    }

protected:
    QTemporaryDir dir;
    QString path;
};

struct EditCase
{
    const char *name;
    // The part of the menu titles after Undo or Redo. Cases may share it, as SizeSlider and
    // SizeField share Change Size, while name differs in each.
    const char *action;
    std::function<void(Undo &, MyDocument &)> edit;
    /// The row shown when the edit starts, when it is not the last one.
    int row = 2;
    /// What the document comes to, and is saved as, before the edit.
    std::function<void(MyDocument &)> prepare = {};
};

class EveryEdit : public Undo, public testing::WithParamInterface<EditCase>
{
};

// Compares whole states after undo, after redo and after a second undo, so a step is walked back
// again once it has been redone. Each case must start unedited with an empty history, and its edit
// must come to one step.
TEST_P(EveryEdit, UndoGivesBackTheStateBeforeAndRedoTheStateAfter)
{
    // The preparation makes edits of its own, so the result is saved and its steps are forgotten;
    // otherwise the document would start changed and the count below would not be 1.
    if (GetParam().prepare) {
        GetParam().prepare(document);
        ASSERT_TRUE(document.writeToFile(path));
        document.forgetUndoHistory();
    }
    // Comes after the save, so the shown row must not be part of the archive: the last check
    // compares the archive taken here with the file byte by byte.
    selectRow(GetParam().row);
    const Observed before = observe();
    ASSERT_FALSE(before.edited);
    EXPECT_FALSE(document.undoHistory().canUndo());
    GetParam().edit(*this, document);
    const Observed after = observe();
    // An edit that leaves the archive alone would pass the undo checks below without showing
    // anything, so such a case stops here.
    ASSERT_NE(after.archive, before.archive) << "the edit changed nothing";
    EXPECT_TRUE(after.edited);
    EXPECT_EQ(document.undoHistory().count(), 1u);
    EXPECT_EQ(document.undoMenuItemTitle(), QStringLiteral("Undo ") + GetParam().action);
    EXPECT_EQ(document.redoMenuItemTitle(), QStringLiteral("Redo"));

    document.undo();
    EXPECT_EQ(observe(), before);
    EXPECT_EQ(document.undoMenuItemTitle(), QStringLiteral("Undo"));
    EXPECT_EQ(document.redoMenuItemTitle(), QStringLiteral("Redo ") + GetParam().action);

    document.redo();
    EXPECT_EQ(observe(), after);
    document.undo();
    EXPECT_EQ(observe(), before);
    // The document that comes back by undo saves and reopens as the one saved before the edit.
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before.archive);
}

// Without a fourth value a case starts at row 2, series C. Removing row 1 covers a series in the
// middle and removing row 0 the first one.
const EditCase kEdits[] = {
    {"AddSeries", "Add Series", [](Undo &t, MyDocument &) { t.addSerieForTest("D", 3); }},
    {"RemoveSeries", "Remove Series", [](Undo &, MyDocument &d) { d.performRemoveFile(); }, 1},
    {"RemoveFirstSeries", "Remove Series", [](Undo &, MyDocument &d) { d.performRemoveFile(); }, 0},
    {"Rename", "Rename Series",
     [](Undo &, MyDocument &d) {
         d.serieNameField()->setStringValue(QStringLiteral("Renamed"));
         d.changeName();
     }},
    {"Color", "Change Color",
     [](Undo &, MyDocument &d) {
         d.colorWell()->setColor(Color::redColor());
         d.updateGraphic(d.colorWell());
     }},
    {"GradientColor", "Change Gradient Color",
     [](Undo &, MyDocument &d) {
         // The gradient is switched on here as in the two cases after it; the control handed to
         // updateGraphic differs, and the expected step name differs with it.
         d.gradientButton()->setState(Button::OnState);
         d.gradientColorWell()->setColor(Color::deviceRGB(0.0f, 0.5f, 1.0f));
         d.updateGraphic(d.gradientColorWell());
     }},
    {"Gradient", "Change Gradient",
     [](Undo &, MyDocument &d) {
         d.gradientButton()->setState(Button::OnState);
         d.updateGraphic(d.gradientButton());
     }},
    {"GradientByHeight", "Change Gradient Type",
     [](Undo &, MyDocument &d) {
         d.gradientButton()->setState(Button::OnState);
         d.gradientTypeButton()->setState(Button::OnState);
         d.updateGraphic(d.gradientTypeButton());
     }},
    {"Shape", "Change Shape",
     [](Undo &, MyDocument &d) {
         d.pointShape()->selectItemAtIndex(5);
         d.updateGraphic(d.pointShape());
     }},
    {"SizeSlider", "Change Size",
     [](Undo &, MyDocument &d) {
         d.sizeSlider()->setDoubleValue(140.0);
         d.updateGraphic(d.sizeSlider());
     }},
    {"SizeField", "Change Size",
     [](Undo &, MyDocument &d) {
         d.sizeField()->setStringValue(QStringLiteral("80"));
         d.updateSize(d.sizeField());
     }},
    {"Visibility", "Change Visibility",
     [](Undo &, MyDocument &d) {
         d.isVisibleButton()->setState(Button::OffState);
         d.updateGraphic(d.isVisibleButton());
     }},
    {"Links", "Change Links",
     [](Undo &, MyDocument &d) {
         d.isLinkedButton()->setState(Button::OnState);
         d.updateGraphic(d.isLinkedButton());
     }},
    {"Sort", "Change Sort Order",
     [](Undo &, MyDocument &d) {
         d.sortButton()->selectItemAtIndex(1);
         d.sortData(d.sortButton());
     }},
    {"Curves", "Change Curves",
     [](Undo &, MyDocument &d) {
         CurveRequest request;
         request.contours = CurveRequest::defaultContours();
         // An ASSERT inside a lambda leaves only the lambda. The test then goes on to its own
         // check that the archive changed.
         ASSERT_TRUE(d.setCurveRequestOfSelectedSerie(request));
     }},
    {"EditHeightSorts", "Edit Value",
     [](Undo &t, MyDocument &) { t.editCellForTest("height", 0, "1000"); }},
    {"EditComponent", "Edit Value",
     [](Undo &t, MyDocument &) { t.editCellForTest("left", 1, "0.25"); }},
    {"EditSample", "Edit Value",
     [](Undo &t, MyDocument &) { t.editCellForTest("sample", 1, "renamed sample"); }},
    {"DeletePoints", "Delete Points", [](Undo &, MyDocument &d) { d.deleteSelectedFiles(); }},
    {"MakeSubset", "Make Subset", [](Undo &, MyDocument &d) { d.makeSubset(); }},
    // Points of a larger size and hidden ones: the subset places them again at its own size.
    {"MakeSubsetOfHiddenPointsOfAnotherSize", "Make Subset",
     [](Undo &, MyDocument &d) { d.makeSubset(); }, 2,
     [](MyDocument &d) {
         // The lambda gets no fixture, so it chooses series through the browser: row 0 is A, made
         // larger, and row 1 is B, hidden. The constructor's selection includes points of both.
         d.fileBrowser()->selectRow(0, 0);
         d.chooseFiles();
         d.sizeSlider()->setDoubleValue(140.0);
         d.updateGraphic(d.sizeSlider());
         d.fileBrowser()->selectRow(1, 0);
         d.chooseFiles();
         d.isVisibleButton()->setState(Button::OffState);
         d.updateGraphic(d.isVisibleButton());
     }},
    {"MovePoints", "Move Points to Series", [](Undo &, MyDocument &d) { d.addPointsToSerie(); }, 0},
    {"StyleOfTheFirstSeries", "Change Shape",
     [](Undo &, MyDocument &d) {
         d.pointShape()->selectItemAtIndex(7);
         d.updateGraphic(d.pointShape());
     },
     0},
    {"Template", "Change Template",
     [](Undo &, MyDocument &d) {
         ASSERT_GT(d.plotPopUp()->numberOfItems(), 1);
         d.plotPopUp()->selectItemAtIndex(d.plotPopUp()->numberOfItems() - 1);
         d.chooseAPlot(nullptr);
     },
     2,
     [](MyDocument &d) {
         // The folder is changed in the preparation, before the history is forgotten, so choosing
         // the template is the single step the test sees.
         d.folderPopUp()->selectItemAtIndex(d.folderPopUp()->numberOfItems() - 1);
         d.updateDirectory(nullptr);
     }},
    {"Folder", "Change Folder",
     [](Undo &, MyDocument &d) {
         d.folderPopUp()->selectItemAtIndex(d.folderPopUp()->numberOfItems() - 1);
         d.updateDirectory(nullptr);
     }},
};

INSTANTIATE_TEST_SUITE_P(Undo, EveryEdit, testing::ValuesIn(kEdits), TestSupport::CaseName());

TEST_F(Undo, StepsUndoAndRedoInOrderAndTheChangedMarkFollowsTheSavedState)
{
    // The entries of states are 0 the start, 1 after the delete, 2 after selecting A0 and C1, 3
    // after the subset and 4 after the colour. Selecting records no step, so three steps join the
    // five states, and the last undo goes from 2 straight to 0.
    std::vector<Observed> states{observe()};
    document.deleteSelectedFiles();
    states.push_back(observe());
    select({"A0", "C1"});
    states.push_back(observe());
    document.makeSubset();
    states.push_back(observe());
    document.colorWell()->setColor(Color::redColor());
    document.updateGraphic(document.colorWell());
    states.push_back(observe());
    // Saved here: undo goes away from the saved state, redo comes back to it.
    ASSERT_TRUE(document.writeToFile(path));
    states.back().edited = false;
    ASSERT_EQ(observe(), states.back());

    document.undo();
    Observed made = states[3];
    made.edited = true;
    EXPECT_EQ(observe(), made);
    document.undo();
    // Back before the subset: the points it took are selected again.
    made = states[2];
    made.edited = true;
    EXPECT_EQ(observe(), made);
    document.undo();
    made = states[0];
    // The start was unedited when observed, because the constructor had saved it. The later save
    // moved the saved state, so the same content now counts as edited.
    made.edited = true;
    EXPECT_EQ(observe(), made);
    EXPECT_FALSE(document.undoHistory().canUndo());
    document.undo();
    EXPECT_EQ(observe(), made);

    document.redo();
    document.redo();
    document.redo();
    EXPECT_EQ(observe(), states.back());
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(document.undoHistory().canRedo());
}

TEST_F(Undo, PointsStyledWithAnOlderOrderComeBackWithIt)
{
    // An edited height sorts the series again but leaves its points' list as it was styled:
    // the delete after it restyles them, and undo gives the older list back.
    std::vector<Observed> states{observe()};
    editCell("height", 0, "1000");
    states.push_back(observe());
    document.deleteSelectedFiles();
    states.push_back(observe());
    document.undo();
    EXPECT_EQ(observe().archive, states[1].archive);
    document.undo();
    EXPECT_EQ(observe().archive, states[0].archive);
    document.redo();
    document.redo();
    EXPECT_EQ(observe().archive, states[2].archive);
}

TEST_F(Undo, AnOpenedDocumentUndoesBackToTheFileItWasOpenedFrom)
{
    editCell("height", 0, "1000");
    const QByteArray bytes = document.dataRepresentationOfType(DocumentFile::kTypeName);
    MyDocument opened;
    QString error;
    ASSERT_TRUE(opened.loadDataRepresentation(bytes, DocumentFile::kTypeName, &error))
        << error.toStdString();
    opened.makeWindowControllers();
    const QByteArray start = opened.dataRepresentationOfType(DocumentFile::kTypeName);
    EXPECT_FALSE(opened.undoHistory().canUndo());
    opened.fileBrowser()->selectRow(0, 0);
    opened.chooseFiles();
    // The selection came with the archive, so there are points for the subset without selecting
    // any here.
    opened.makeSubset();
    opened.colorWell()->setColor(Color::redColor());
    opened.updateGraphic(opened.colorWell());
    const QByteArray end = opened.dataRepresentationOfType(DocumentFile::kTypeName);
    opened.undo();
    opened.undo();
    EXPECT_EQ(opened.dataRepresentationOfType(DocumentFile::kTypeName), start);
    EXPECT_FALSE(opened.isDocumentEdited());
    opened.redo();
    opened.redo();
    EXPECT_EQ(opened.dataRepresentationOfType(DocumentFile::kTypeName), end);
}

TEST_F(Undo, ANewEditAfterUndoEndsTheStepsThatCouldBeRedone)
{
    document.deleteSelectedFiles();
    document.undo();
    const Observed before = observe();
    selectRow(0);
    document.isLinkedButton()->setState(Button::OnState);
    document.updateGraphic(document.isLinkedButton());
    EXPECT_FALSE(document.undoHistory().canRedo());
    // The undone delete no longer counts: the link edit takes its place instead of being added
    // behind it.
    EXPECT_EQ(document.undoHistory().count(), 1u);
    document.undo();
    Observed back = observe();
    // Selecting the row is no edit: the state before the new edit is the one with row 0.
    EXPECT_EQ(back.row, 0);
    // Row, table source and controls follow the series on show, so they are taken from before;
    // archive, canvas, frames and the edited mark are still compared.
    back.row = before.row;
    back.tableSource = before.tableSource;
    back.controls = before.controls;
    EXPECT_EQ(back, before);
    EXPECT_EQ(contents(), (QStringList{"A: A0 A1 A2 A3", "B: B0 B1 B2", "C: C0 C1"}));
}

TEST_F(Undo, ADocumentThatStopsRecordingForgetsItsHistoryAndRecordsNoMoreSteps)
{
    document.deleteSelectedFiles();
    ASSERT_TRUE(document.undoHistory().canUndo());
    document.stopRecordingUndo();
    EXPECT_FALSE(document.undoHistory().canUndo());
    const int changes = document.changeCount();
    document.isLinkedButton()->setState(Button::OnState);
    document.updateGraphic(document.isLinkedButton());
    EXPECT_TRUE(document.selectedSerie()->isLinked());
    EXPECT_EQ(document.changeCount(), changes + 1);
    EXPECT_FALSE(document.undoHistory().canUndo());
    EXPECT_EQ(document.undoMenuItemTitle(), "Undo");
}

TEST_F(Undo, TheHistoryKeepsAtMostItsCountAndDropsTheOldestFirst)
{
    // The renames go from C to One, to Two, to Three. With room for two steps the first is
    // dropped, so two undos reach One and the title C cannot come back.
    document.undoHistory().setLimits(2, UndoHistory::kDefaultMemoryLimit);
    const QStringList names{"One", "Two", "Three"};
    for (const QString &name : names) {
        document.serieNameField()->setStringValue(name);
        document.changeName();
    }
    EXPECT_EQ(document.undoHistory().count(), 2u);
    document.undo();
    document.undo();
    EXPECT_FALSE(document.undoHistory().canUndo());
    EXPECT_EQ(document.selectedSerie()->title(), QStringLiteral("One"));
    // The oldest step is gone, so the saved state cannot come back.
    EXPECT_TRUE(document.isDocumentEdited());
}

TEST_F(Undo, TheMemoryBoundDropsOlderStepsButKeepsTheNewest)
{
    // With a memory bound of 1 the delete step is dropped once the colour step arrives, but the
    // newest step stays even so. The second undo therefore finds nothing, and the deleted points
    // stay gone.
    document.undoHistory().setLimits(100, 1);
    document.deleteSelectedFiles();
    document.colorWell()->setColor(Color::redColor());
    document.updateGraphic(document.colorWell());
    EXPECT_EQ(document.undoHistory().count(), 1u);
    EXPECT_EQ(document.undoMenuItemTitle(), QStringLiteral("Undo Change Color"));
    document.undo();
    document.undo();
    EXPECT_EQ(contents(), (QStringList{"A: A0 A2 A3", "C: C1"}));
}

TEST_F(Undo, TheBoundsArePreferences)
{
    UserDefaults::standardUserDefaults().setObject(7, QStringLiteral("undoSteps"));
    UserDefaults::standardUserDefaults().setObject(64, QStringLiteral("undoMemoryMiB"));
    document.readUndoLimits();
    EXPECT_EQ(document.undoHistory().stepLimit(), 7u);
    // The preference counts MiB and the history bytes: 64 shifted left by 20 is 67108864.
    EXPECT_EQ(document.undoHistory().memoryLimit(), std::size_t(64) << 20);
    // The standard defaults are shared beyond this document, so the keys are removed again; that
    // also lets the fall-back values be checked, 100 steps and 1 GiB.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("undoSteps"));
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("undoMemoryMiB"));
    document.readUndoLimits();
    EXPECT_EQ(document.undoHistory().stepLimit(), 100u);
    EXPECT_EQ(document.undoHistory().memoryLimit(), std::size_t(1) << 30);
}

TEST_F(Undo, ASliderDragIsOneStep)
{
    const Observed before = observe();
    // Between begin and end the four size changes become one step, and undoing it goes back to the
    // size before 60, not to 120.
    document.beginUndoGrouping();
    for (double size : {60.0, 90.0, 120.0, 150.0}) {
        document.sizeSlider()->setDoubleValue(size);
        document.updateGraphic(document.sizeSlider());
    }
    document.endUndoGrouping();
    EXPECT_EQ(document.undoHistory().count(), 1u);
    EXPECT_EQ(document.undoMenuItemTitle(), QStringLiteral("Undo Change Size"));
    document.undo();
    EXPECT_EQ(observe(), before);
}

TEST_F(Undo, UndoingACellEditHasTheSeriesCurvesMadeAgain)
{
    Controller &serie = *document.selectedSerie();
    editCell("top", 0, "12.5");
    ASSERT_EQ(document.undoHistory().count(), 1u);
    const std::uint64_t edited = serie.compositionRevision();
    document.undo();
    // Undo raises the revision instead of putting the old number back, so curves made for the
    // edited values can be told from those the restored values need. Redo raises it once more.
    EXPECT_GT(serie.compositionRevision(), edited);
    const std::uint64_t undone = serie.compositionRevision();
    document.redo();
    EXPECT_GT(serie.compositionRevision(), undone);
}

TEST_F(Undo, AnEditThatChangesNothingIsNoStep)
{
    EXPECT_FALSE(document.validateMenuItem(QStringLiteral("undo:")));
    // Three edits come to nothing here: a height that is no number, then a subset and a delete
    // with no points selected. None may leave a step, or the user would undo without seeing any
    // effect.
    editCell("height", 0, "not a number");
    document.plotView()->deselectAll();
    document.makeSubset();
    document.deleteSelectedFiles();
    EXPECT_EQ(document.undoHistory().count(), 0u);
    EXPECT_EQ(document.undoMenuItemTitle(), QStringLiteral("Undo"));
    select({"A0"});
    document.makeSubset();
    EXPECT_EQ(document.undoHistory().count(), 1u);
    EXPECT_EQ(document.undoMenuItemTitle(), QStringLiteral("Undo Make Subset"));
    EXPECT_TRUE(document.validateMenuItem(QStringLiteral("undo:")));
    EXPECT_FALSE(document.validateMenuItem(QStringLiteral("redo:")));
}

TEST_F(Undo, UndoingAnAddedSeriesAndEditingAgainReleasesIt)
{
    // Run under the sanitizers: the series and points that no step can bring back are released
    // once, and those still in the document never.
    addSerie("D", 5);
    document.undo();
    // The undo took D out, but redo could still bring it back. This delete ends that step, so D
    // and its five points can no longer return.
    document.deleteSelectedFiles();
    document.undo();
    document.redo();
    selectRow(0);
    document.serieNameField()->setStringValue(QStringLiteral("Z"));
    document.changeName();
    // A step limit of 0 empties the history, the newest step included, so the removed B and the
    // deleted points cannot come back. The document itself keeps its state.
    document.undoHistory().setLimits(0, 0);
    EXPECT_EQ(document.undoHistory().count(), 0u);
    EXPECT_EQ(contents(), (QStringList{"Z: A0 A2 A3", "C: C1"}));
    expectSeriesConsistent();
}

} // namespace
