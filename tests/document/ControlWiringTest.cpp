// SPDX-License-Identifier: GPL-3.0-or-later
// The document's controls are connected to it by the document itself as it makes its windows:
// a change sent from a control is the document's edit, with no window code in between.
#include "EditingFixture.h"
#include "document/MyDocumentWindows.h"

#include <functional>

namespace {

// Drives the controls of a document's windows and reads the outcome off the document, its series
// and its canvas. Each row of a table pairs a control change with the undo title and the series
// state it leads to, and one parameterized test runs the rows on two series with B selected.
// Single tests take the browser, the remove button, the template pop-ups and the plot window's
// switches. A control gets its new value first and sends its action after that, since the action
// works from the value.
struct WiredEdit
{
    const char *name;
    /// Changes a control as a user would and returns it, to send its action.
    std::function<Control &(MyDocumentWindows &)> change;
    // The whole menu title, so a match also shows that this edit is the newest one to undo.
    const char *undoTitle;
    /// Whether the selected series took the change.
    std::function<bool(const Controller &)> taken;
};

class ControlWiring : public EditingFixture, public testing::WithParamInterface<WiredEdit>
{
protected:
    // B is added last and ends up selected, in row 1; A stays as the series that no edit may
    // reach.
    ControlWiring()
    {
        addSerie("A", 3);
        addSerie("B", 3);
    }
    MyDocumentWindows &windows() { return *document.windows(); }
};

/// Sets one of the windows' buttons as a click would.
std::function<Control &(MyDocumentWindows &)> setting(Button MyDocumentWindows::*button, int state)
{
    // The table is built before there are any windows, so the lambda keeps a pointer to member and
    // finds the button in the windows of the running test.
    return [button, state](MyDocumentWindows &w) -> Control & {
        (w.*button).setState(state);
        return w.*button;
    };
}

// Each value must differ from what a new series has, because the test also wants the predicate
// false for the untouched series. That is why visibility is switched off where the other buttons
// are switched on.
const WiredEdit kWiredEdits[] = {
    {"Links", setting(&MyDocumentWindows::isLinkedButton, Button::OnState), "Undo Change Links",
     [](const Controller &s) { return s.isLinked(); }},
    {"Gradient", setting(&MyDocumentWindows::gradientButton, Button::OnState),
     "Undo Change Gradient", [](const Controller &s) { return s.hasGradient(); }},
    {"GradientType", setting(&MyDocumentWindows::gradientTypeButton, Button::OnState),
     "Undo Change Gradient Type", [](const Controller &s) { return s.usesIncreasingColumn(); }},
    {"Visibility", setting(&MyDocumentWindows::isVisibleButton, Button::OffState),
     "Undo Change Visibility", [](const Controller &s) { return s.isDrawned() == 0; }},
    {"Shape",
     [](MyDocumentWindows &w) -> Control & {
         w.pointShape.selectItemAtIndex(5);
         return w.pointShape;
     },
     "Undo Change Shape", [](const Controller &s) { return s.shape() == 5; }},
    {"Color",
     [](MyDocumentWindows &w) -> Control & {
         w.colorWell.setColor(Color::redColor());
         return w.colorWell;
     },
     "Undo Change Color", [](const Controller &s) { return s.color() == Color::redColor(); }},
    {"GradientColor",
     [](MyDocumentWindows &w) -> Control & {
         w.gradientColorWell.setColor(Color::redColor());
         return w.gradientColorWell;
     },
     "Undo Change Gradient Color",
     [](const Controller &s) { return s.gradientColor() == Color::redColor(); }},
    {"SizeSlider",
     [](MyDocumentWindows &w) -> Control & {
         w.sizeSlider.setDoubleValue(120);
         return w.sizeSlider;
     },
     "Undo Change Size", [](const Controller &s) { return s.factor() == 120.0f; }},
    // The field sets the slider first, within its limits.
    {"SizeField",
     [](MyDocumentWindows &w) -> Control & {
         // 500 lies beyond the slider's upper limit, so the series gets 300; a field that passed
         // its own number on would give 500.
         w.sizeField.setStringValue("500");
         return w.sizeField;
     },
     "Undo Change Size", [](const Controller &s) { return s.factor() == 300.0f; }},
    {"Sorting",
     [](MyDocumentWindows &w) -> Control & {
         // The predicate looks at the order of the points too: storing index 1 without sorting
         // would not bring B2 to the front.
         w.sortButton.selectItemAtIndex(1);
         return w.sortButton;
     },
     "Undo Change Sort Order",
     [](const Controller &s) { return s.sorting() == 1 && s.dataArray()[0]->sample() == "B2"; }},
    {"Name",
     [](MyDocumentWindows &w) -> Control & {
         w.serieNameField.setStringValue("Renamed");
         return w.serieNameField;
     },
     "Undo Rename Series", [](const Controller &s) { return s.title() == "Renamed"; }},
};

TEST_P(ControlWiring, AControlsActionIsAnEditOfTheSelectedSeries)
{
    const WiredEdit &edit = GetParam();
    ASSERT_EQ(selectedRow(), 1);
    // Taken just before the action, so that the setup does not count. An edit recorded twice would
    // give changes + 2.
    const int changes = document.changeCount();
    edit.change(windows()).sendAction();
    EXPECT_TRUE(edit.taken(*document.fileArray()[1]));
    EXPECT_FALSE(edit.taken(*document.fileArray()[0]));
    EXPECT_EQ(document.undoMenuItemTitle(), edit.undoTitle);
    EXPECT_EQ(document.changeCount(), changes + 1);
    expectSeriesConsistent();
}

INSTANTIATE_TEST_SUITE_P(Document, ControlWiring, testing::ValuesIn(kWiredEdits),
                         TestSupport::CaseName());

TEST_F(ControlWiring, TheBrowserShowsTheChosenSeriesAndItsDoubleActionAsksForANewName)
{
    // B is selected at the start, so row 0 is a real change. The single action must swap the
    // table's data source and leave the name panel closed; the double action opens it with A's
    // title filled in.
    windows().fileBrowser.selectRow(0, 0);
    windows().fileBrowser.sendAction();
    EXPECT_EQ(document.tableView()->dataSource(), document.fileArray()[0]);
    EXPECT_FALSE(document.namePanel()->isVisible);
    windows().fileBrowser.sendDoubleAction();
    EXPECT_TRUE(document.namePanel()->isVisible);
    EXPECT_EQ(windows().serieNameField.stringValue(), "A");
}

TEST_F(ControlWiring, TheRemoveButtonAsksBeforeItRemoves)
{
    windows().removeButton.sendAction();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].alert.message, "Do you really want to remove B?");
    EXPECT_EQ(alerts.shown()[0].window, document.dataWindow());
}

TEST_F(ControlWiring, TheTemplatePopUpsChooseTheTemplate)
{
    MyDocumentWindows &w = windows();
    ASSERT_GT(w.folderPopUp.numberOfItems(), 1);
    // With more than one folder, the last item is not the first one. The plot list is counted
    // after the folder's action, so its index comes from the list as it stands then.
    w.folderPopUp.selectItemAtIndex(w.folderPopUp.numberOfItems() - 1);
    w.folderPopUp.sendAction();
    EXPECT_EQ(document.undoMenuItemTitle(), "Undo Change Folder");
    ASSERT_GT(w.plotPopUp.numberOfItems(), 0);
    // Kept for its address alone: the canvas must hold another image object after the action.
    const PDFImageRep *before = w.plotView.PDFRepImage();
    w.plotPopUp.selectItemAtIndex(w.plotPopUp.numberOfItems() - 1);
    w.plotPopUp.sendAction();
    EXPECT_EQ(document.undoMenuItemTitle(), "Undo Change Template");
    EXPECT_NE(w.plotView.PDFRepImage(), before);
}

TEST_F(ControlWiring, ThePlotWindowsSwitchesSetTheCanvas)
{
    MyDocumentWindows &w = windows();
    PDFView &canvas = w.plotView;
    ASSERT_FALSE(canvas.drawGrid());
    w.gridMatrix.selectCellWithTag(1);
    w.gridMatrix.sendAction();
    EXPECT_TRUE(canvas.drawGrid());
    w.gridColorWell.setColor(Color::redColor());
    w.gridColorWell.sendAction();
    EXPECT_EQ(canvas.gridColor(), Color::redColor());
    // The legend switch says what the canvas shows: sent twice, it stays as it says.
    ASSERT_TRUE(canvas.drawLegend());
    w.legendButton.setState(Button::OffState);
    w.legendButton.sendAction();
    EXPECT_FALSE(canvas.drawLegend());
    w.legendButton.sendAction();
    EXPECT_FALSE(canvas.drawLegend());
    w.gridMatrix.selectCellWithTag(0);
    w.gridMatrix.sendAction();
    EXPECT_FALSE(canvas.drawGrid());
}

} // namespace
