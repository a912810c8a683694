// SPDX-License-Identifier: GPL-3.0-or-later
#include "MyDocument.h"

#include "MyDocumentWindows.h"
#include "Preferences.h"
#include "UndoHistory.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <initializer_list>
#include <new>

// Ties a document's list of series to the controls, browser, canvas and windows that show and edit
// it. MyDocumentWindows owns those controls and gives them their first values;
// makeWindowControllers keeps bare pointers to them, connects their actions, then runs
// awakeFromNib and windowControllerDidLoadNib in that order. The interface dictionary hands the
// same controls to the series, so addSerie styles a new one by setting the controls first. Undo
// recording starts once the windows are set up, and performAddFiles wraps an addition in one undo
// step.
MyDocumentWindows::MyDocumentWindows()
    : plotView(Rect{0.0f, 0.0f, 340.0f, 340.0f}), txtParser(std::make_unique<TXTParser>(txtSheet))
{
    // A new plot window's frame, decorations included, in screen coordinates (y down) from the
    // top left of the screen's free area.
    plotWindow.frame = Rect{20.0f, 20.0f, 540.0f, 660.0f};
    dataWindow.frame = Rect{360.0f, 0.0f, 640.0f, 480.0f};
    sizeSlider.setMinValue(1.0);
    sizeSlider.setMaxValue(300.0);
    const QStringList ids = {"sample", "height", "top", "left", "right"};
    const QStringList titles = {"Sample Name", "Height/Age", "Top", "Left", "Right"};
    for (int i = 0; i < ids.size(); ++i)
        tableView.addTableColumn(ids[i], titles[i]);
    sortButton.addItemsWithTitles({QStringLiteral("Increasing"), QStringLiteral("Decreasing")});
    sortButton.selectItemAtIndex(0);
    // As the canvas starts: no grid, a dark grey grid colour, the legend shown.
    gridMatrix.setCellTags({0, 1});
    gridMatrix.selectCellWithTag(0);
    gridColorWell.setColor(Color::darkGrayColor());
    legendButton.setState(Button::OnState);
}

MyDocumentWindows::~MyDocumentWindows() = default;

MyDocument::MyDocument() : m_undoHistory(std::make_unique<UndoHistory>())
{
    // Series and points that the history lets go of arrive here, and releaseRemoved settles what
    // becomes of them. Capturing this works because the history is a member of the document.
    m_undoHistory->setReleaser(
        [this](std::vector<Controller *> series, std::vector<DataPoint *> points) {
            releaseRemoved(std::move(series), std::move(points));
        });
}

MyDocument::~MyDocument()
{
    // The observers go first, so that no notification reaches a document that is half taken down.
    stopObservingDrops();
    if (m_undoLimitsObserver)
        NotificationCenter::defaultCenter().removeObserver(m_undoLimitsObserver);
    // What only the history holds goes first; the series go with their points below.
    forgetUndoHistory();
    // The body runs before the members are destroyed, so the canvas in m_windows, if windows were
    // made, still exists while the points are removed.
    for (Controller *serie : m_fileArray) {
        serie->removeAllPoints();
        delete serie;
    }
    // The document owns these directly. A point must not be both here and in a series, or it would
    // be deleted twice.
    for (DataPoint *point : m_strandedPoints)
        delete point;
}

void MyDocument::initDefaultPreferences()
{
    Preferences::initDefaultPreferences(UserDefaults::standardUserDefaults());
}

void MyDocument::makeWindowControllers()
{
    // The pointers set below lead into this object and are valid only as long as it is; before
    // this call there are no controls to use, which is why selectedSerie tests for null.
    m_windows = std::make_unique<MyDocumentWindows>();
    MyDocumentWindows &w = *m_windows;
    m_plotView = &w.plotView;
    m_plotWindow = &w.plotWindow;
    m_folderPopUp = &w.folderPopUp;
    m_plotPopUp = &w.plotPopUp;
    m_fileBrowser = &w.fileBrowser;
    m_tableView = &w.tableView;
    m_colorWell = &w.colorWell;
    m_gradientColorWell = &w.gradientColorWell;
    m_removeButton = &w.removeButton;
    m_sizeSlider = &w.sizeSlider;
    m_sizeField = &w.sizeField;
    m_isVisibleButton = &w.isVisibleButton;
    m_isLinkedButton = &w.isLinkedButton;
    m_gradientButton = &w.gradientButton;
    m_gradientTypeButton = &w.gradientTypeButton;
    m_pointShape = &w.pointShape;
    m_serieNameField = &w.serieNameField;
    m_namePanel = &w.namePanel;
    m_dataWindow = &w.dataWindow;
    m_txtParser = w.txtParser.get();
    m_openPanelView = &w.openPanelView;
    m_sortButton = &w.sortButton;

    // The canvas gets its document and window before its awakeFromNib, and the parser below
    // likewise, so that both can use them there.
    m_plotView->setDocumentController(this);
    m_plotView->setWindow(m_plotWindow);
    m_plotView->awakeFromNib();
    m_removeButton->setEnabled(false);
    m_txtParser->setDocument(this);
    m_txtParser->setDocumentWindow(m_dataWindow);
    m_txtParser->awakeFromNib();
    // Must be set before windowControllerDidLoadNib loads column zero, or the browser would have
    // nobody to ask for the rows of a document read from a file.
    m_fileBrowser->setRowsDelegate(
        [this](Browser &browser, int column, std::vector<BrowserCell *> &cells) {
            browserCreateRowsForColumn(browser, column, cells);
        });
    connectControls();
    // awakeFromNib fills the interface dictionary and the shape menu; windowControllerDidLoadNib
    // then hands that dictionary to the series, so the two cannot change places.
    awakeFromNib();
    windowControllerDidLoadNib();
}

void MyDocument::connectControls()
{
    MyDocumentWindows &w = *m_windows;
    w.folderPopUp.setAction([this](Control &sender) { updateDirectory(&sender); });
    w.plotPopUp.setAction([this](Control &sender) { chooseAPlot(&sender); });
    // These actions capture the windows object itself. The controls that hold them are its
    // members, so it is there whenever one runs.
    w.gridMatrix.setAction([&w](Control &) { w.plotView.toggleDrawGrid(w.gridMatrix); });
    w.gridColorWell.setAction([&w](Control &) { w.plotView.setGridColor(w.gridColorWell); });
    w.legendButton.setAction([&w](Control &) {
        // The canvas flips its legend; the switch says what it should be.
        if (w.plotView.drawLegend() != (w.legendButton.state() == Button::OnState))
            w.plotView.toggleDrawLegend(&w.legendButton);
    });

    // The data window: the browser shows the chosen series, its double action renames; every
    // series control restyles the selected series; the size field sets the slider first.
    w.fileBrowser.setAction([this](Control &) { chooseFiles(); });
    w.fileBrowser.setDoubleAction([this](Control &) { changeFileName(); });
    for (Control *control : std::initializer_list<Control *>{
             &w.colorWell, &w.gradientColorWell, &w.isVisibleButton, &w.isLinkedButton,
             &w.gradientButton, &w.gradientTypeButton, &w.pointShape, &w.sizeSlider})
        control->setAction([this](Control &sender) { updateGraphic(&sender); });
    w.sizeField.setAction([this](Control &sender) { updateSize(&sender); });
    w.sortButton.setAction([this](Control &sender) { sortData(&sender); });
    w.removeButton.setAction([this](Control &sender) { removeFile(&sender); });
    w.serieNameField.setAction([this](Control &sender) { changeName(&sender); });
}

// Has to run after makeWindowControllers has set the pointers and before a series is given the
// dictionary with setInterface. The entries are borrowed from m_windows, not owned.
void MyDocument::fillInterfaceDictionary()
{
    InterfaceDictionary &d = m_interfaceDictionary;
    d.colorWell = m_colorWell;
    d.gradientColorWell = m_gradientColorWell;
    d.isVisibleButton = m_isVisibleButton;
    d.isLinkedButton = m_isLinkedButton;
    d.gradientButton = m_gradientButton;
    d.gradientType = m_gradientTypeButton;
    d.pointShape = m_pointShape;
    d.tableView = m_tableView;
    d.docController = this;
    d.sizeSlider = m_sizeSlider;
    d.plotView = m_plotView;
    d.sortButton = m_sortButton;
}

void MyDocument::awakeFromNib()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    fillInterfaceDictionary();
    // Comes before the colour and shape entry is read from the same preferences.
    Preferences::checkVersion(defaults);
    const bool libraryFound = checkPlotLibrary();
    const ColorShapeEntry first = Preferences::colorShapeEntry(defaults, 0);
    // A document read from a file keeps the shape and colour counters it was stored with; a new
    // one starts its cycle at entry 0.
    if (!m_loadingFromFile) {
        m_currentShape = 0;
        m_currentColor = 0;
    } else {
        restoreTemplateInLibrary();
    }
    // Filled only after restoreTemplateInLibrary, so that a template it puts back can appear in
    // the lists.
    fillPlotLibraryLists(libraryFound);
    m_namePanel->isFloating = true;
    // Empties and refills the shape menu, so it must come before the selectItemAtIndex at the end,
    // whose choice it would otherwise wipe out.
    setPopUpIcons();
    m_plotWindow->aspectRatio = Size{2.0f, 2.0f};
    m_plotWindow->backgroundColor = Color::whiteColor();
    m_plotWindow->setTitle(displayName() + QStringLiteral(" (Plot)"));
    m_dataWindow->setTitle(displayName() + QStringLiteral(" (Data)"));
    // Setting up the windows is not an edit. windowControllerDidLoadNib clears the mark again
    // after its own part.
    updateChangeCount(ChangeKind::Cleared);
    // Entry 0 is also what addSerie gives the first series of a new document, whose colour counter
    // is 0.
    m_colorWell->setColor(first.color);
    m_gradientColorWell->setColor(first.gcolor);
    m_pointShape->selectItemAtIndex(first.shape);
}

void MyDocument::windowControllerDidLoadNib()
{
    // Series read from a file have had no controls until now: each gets the interface and the edit
    // observer, then its points' rectangles, and is drawn last. A new document has none, and the
    // loop does nothing.
    for (Controller *serie : m_fileArray) {
        serie->setInterface(m_interfaceDictionary);
        serie->setEditObserver(this);
        for (DataPoint *point : serie->dataArray())
            point->calculateRect();
        serie->drawData();
    }
    m_dataWindow->makeKeyAndOrderFront();
    m_dataWindow->makeFirstResponder(QStringLiteral("fileBrowser"));
    // The browser asks for its rows as it appears; the first series is shown at once.
    m_fileBrowser->loadColumnZero();
    if (!m_fileArray.empty()) {
        m_fileBrowser->selectRow(0, 0);
        // Runs chooseFiles, the action set in connectControls, just as a click on the row would.
        m_fileBrowser->sendAction();
    }
    updateSize(nullptr);
    // Waits until here because the plot library lists must have been filled by awakeFromNib before
    // something can be selected in them.
    if (m_loadingFromFile)
        restoreTemplateSelection();
    m_plotWindow->setTitle(displayName() + QStringLiteral(" (Plot)"));
    m_dataWindow->setTitle(displayName() + QStringLiteral(" (Data)"));
    if (!m_fileArray.empty())
        m_removeButton->setEnabled(true);
    // Selecting the first series and setting the size went through the same handlers as the user's
    // edits, so the mark is cleared once more. Undo recording starts after that, and opening a
    // document leaves no step to undo.
    updateChangeCount(ChangeKind::Cleared);
    startRecordingUndo();
}

Controller *MyDocument::selectedSerie() const
{
    if (!m_fileBrowser)
        return nullptr;
    // The row number is the index in m_fileArray, as browserCreateRowsForColumn lists the series
    // in that order. The test covers both no selection and a row beyond the end of the list.
    const int row = m_fileBrowser->selectedRowInColumn(0);
    if (row < 0 || row >= int(m_fileArray.size()))
        return nullptr;
    return m_fileArray[std::size_t(row)];
}

void MyDocument::setPopUpIcons()
{
    m_pointShape->removeAllItems();
    // The items carry an image and no title. Their order matters, because the index of the chosen
    // item serves as the shape number in addSerie.
    for (const QString &image : Preferences::symbolImageNames())
        m_pointShape->addItem(MenuItem{QString(), image, 0});
}

void MyDocument::browserCreateRowsForColumn(Browser &, int, std::vector<BrowserCell *> &cells)
{
    // The series are themselves the browser's cells, and only their addresses are copied. After
    // m_fileArray changes, loadColumnZero must be called, or the browser goes on showing the old
    // list.
    cells.assign(m_fileArray.begin(), m_fileArray.end());
}

void MyDocument::addFile(Control *)
{
    // The sheet is window-modal: a second add while it is up would have no window to go on.
    if (m_thePanel && m_thePanel->isVisible)
        return;
    // Replaces and destroys the panel of the last add, which the test above has found to be no
    // longer visible. The member keeps the new one alive until the sheet ends, after this method
    // has returned.
    m_thePanel = std::make_unique<OpenPanel>();
    m_thePanel->fileTypes = {QStringLiteral("txt")};
    OpenPanel *panel = m_thePanel.get();
    PanelPresenter::shared().beginOpenSheet(*panel, *m_dataWindow,
                                            [this, panel](OpenPanel &ended, int returnCode) {
                                                openPanelDidEnd(ended, returnCode, panel);
                                            });
}

void MyDocument::openPanelDidEnd(OpenPanel &panel, int returnCode, void *)
{
    panel.orderOut();
    // Only the first chosen file is read; a cancelled panel, or an empty choice, adds nothing.
    if (returnCode == PanelOKButton && !panel.filenames.isEmpty())
        m_txtParser->getDataFromFile(panel.filenames.first());
}

void MyDocument::performAddFiles(DataSet dataSet)
{
    // Stands outside the try so that the step spans the whole addition, and closes when the method
    // is left by return or by exception.
    const UndoStep step(*this, QStringLiteral("Add Series"));
    try {
        addSerie(dataSet, std::nullopt);
    } catch (const std::bad_alloc &) {
        // After a failure, the points found in dataSet belong to this method, which took the set
        // by value. The exception goes on to the caller once they are freed.
        for (DataPoint *point : dataSet.points)
            delete point;
        throw;
    }
}

void MyDocument::addSerie(DataSet &dataSet, std::optional<int> sortedAs, DataSerie prepared)
{
    // What a failed allocation must give back: the controls show the selected series, and the
    // browser, the counter and the change mark stay as they are until nothing can fail.
    const int currentColor = m_currentColor;
    const Color color = m_colorWell->color();
    const Color gradientColor = m_gradientColorWell->color();
    const int shape = m_pointShape->indexOfSelectedItem();
    const double size = m_sizeSlider->doubleValue();
    const QString sizeText = m_sizeField->stringValue();
    const int visible = m_isVisibleButton->state();
    const int linked = m_isLinkedButton->state();
    const int gradient = m_gradientButton->state();
    const int gradientType = m_gradientTypeButton->state();
    const int selectedRow = m_fileBrowser->selectedRowInColumn(0);

    // Declared outside the try so that the catch can still reach the series and take its points
    // back.
    std::unique_ptr<Controller> serie;
    bool listed = false;
    try {
        // With the room reserved first, the push_back below cannot fail for want of memory.
        m_fileArray.reserve(m_fileArray.size() + 1);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        const ColorShapeEntry entry = Preferences::colorShapeEntry(defaults, m_currentColor);
        // Seven entries are used in turn: after 5 comes 6, and after 6 comes 0 again.
        m_currentColor = m_currentColor == 6 ? 0 : m_currentColor + 1;

        // The new series takes its look from these controls in updateGraphicStateAndDraw, so they
        // must hold its entry before that call. A series starts visible, not linked and without a
        // gradient.
        m_colorWell->setColor(entry.color);
        m_gradientColorWell->setColor(entry.gcolor);
        m_pointShape->selectItemAtIndex(entry.shape);
        m_isVisibleButton->setState(Button::OnState);
        m_isLinkedButton->setState(Button::OffState);
        m_gradientButton->setState(Button::OffState);
        m_gradientTypeButton->setState(Button::OffState);

        serie = std::make_unique<Controller>();
        serie->setInterface(m_interfaceDictionary);
        serie->setEditObserver(this);
        serie->prepareSerie(std::move(prepared));
        // The points are placed and put on the canvas once, by the styling: placing them before
        // it, as updateData does, would be undone at once.
        serie->receiveData(std::move(dataSet.points), sortedAs);
        // The points now belong to the series. Nothing of them may stay in the caller's set, or a
        // later failure would free them twice.
        dataSet.points.clear();
        serie->setTitle(dataSet.title);
        serie->changeColumnNames(dataSet.columnNames);
        serie->updateGraphicStateAndDraw();
        // The field beside the slider shows the new series' size too, as choosing its row does.
        m_sizeField->setFloatValue(m_sizeSlider->floatValue());
        serie->setLeaf(true);
        serie->setLoaded(true);
        m_fileArray.push_back(serie.get());
        // Set before loadColumnZero, which may still fail: the catch then knows that the last item
        // of m_fileArray is the new series and has to come off.
        listed = true;
        m_fileBrowser->loadColumnZero();
    } catch (const std::bad_alloc &) {
        if (listed) {
            m_fileArray.pop_back();
            // The column held this many rows before: reading it again needs no memory.
            m_fileBrowser->loadColumnZero();
            m_fileBrowser->selectRow(selectedRow, 0);
        }
        if (serie) {
            serie->removeAllPoints();
            // Once receiveData has stored the points in the series, the swap returns them to the
            // caller's set. The series is destroyed as the exception leaves, and then has none of
            // them left to free.
            dataSet.points.swap(serie->dataArray());
        }
        // Puts back the counter and the controls as saved at the top, so that they show the
        // selected series again and the next attempt gets the same entry.
        m_currentColor = currentColor;
        m_colorWell->setColor(color);
        m_gradientColorWell->setColor(gradientColor);
        m_pointShape->selectItemAtIndex(shape);
        m_sizeSlider->setDoubleValue(size);
        m_sizeField->setStringValue(sizeText);
        m_isVisibleButton->setState(visible);
        m_isLinkedButton->setState(linked);
        m_gradientButton->setState(gradient);
        m_gradientTypeButton->setState(gradientType);
        throw;
    }
    // From here m_fileArray owns the series, and the destructor deletes it. Released any earlier,
    // it would be lost if a later step threw.
    Controller *added = serie.release();

    m_dataWindow->makeFirstResponder(QStringLiteral("tableView"));
    // The table gets its source before it reloads, or it would read the rows of the series shown
    // before.
    m_tableView->setDataSource(added);
    m_tableView->reloadData();
    added->setColumnNames();
    // Marked only now, so that an addition that failed leaves the document as unchanged as it was.
    updateChangeCount(ChangeKind::Done);

    // With three series listed this selects row 2. No action is sent, since the controls and the
    // table already show the new series.
    m_fileBrowser->selectRow(int(m_fileArray.size()) - 1, 0);
    m_dataWindow->makeFirstResponder(QStringLiteral("fileBrowser"));
    m_plotWindow->makeKeyAndOrderFront();
    m_plotView->setNeedsDisplay(true);
    m_removeButton->setEnabled(true);
}
