// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Document.h"
#include "platform/Geometry.h"
#include "plotview/PlotDocument.h"
#include "series/Controller.h"
#include "series/DataSet.h"
#include "series/InterfaceDictionary.h"
#include "textimport/DataSetReceiver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Browser;
class QIODevice;
class KeyedArchiver;
struct DocumentContents;
class DocumentSnapshot;
namespace DataPointArchive {
class SnapshotRoom;
}
struct DocumentState;
struct TemplateState;
class UndoHistory;
class BrowserCell;
class Button;
class ColorWell;
class Control;
class Controller;
struct CurveRequest;
class DataPoint;
class PDFImageRep;
class PDFView;
class Pasteboard;
class PopUpButton;
class Slider;
class TXTParser;
class TableView;
class TextField;
class View;
struct Event;
struct MyDocumentWindows;
struct Alert;
struct OpenPanel;
struct SavePanel;
struct WindowState;
enum class TemplateChange;

/// The template record kept in the document file: the folder and template titles and the
/// template's PDF bytes. Empty, or all three filled.
struct TemplateRecord
{
    QString folderTitle;
    QString templateTitle;
    QByteArray templatePDF;

    bool isEmpty() const { return folderTitle.isNull() && templateTitle.isNull(); }
    int count() const { return isEmpty() ? 0 : 3; }
    void clear() { *this = TemplateRecord(); }
};

/// One open document: its series, its windows and their controls, its template record.
class MyDocument : public Document,
                   public PlotDocument,
                   public DataSetReceiver,
                   public SerieEditObserver
{
    friend class DocumentSnapshotInTurns;

public:
    MyDocument();
    ~MyDocument() override;

    static QString windowNibName() { return QStringLiteral("MyDocument"); }

    /// Loads the window description (the windows and controls) and runs the first set-up stage.
    void makeWindowControllers();
    void awakeFromNib();
    void windowControllerDidLoadNib();
    static void initDefaultPreferences();

    const std::vector<Controller *> &fileArray() const override { return m_fileArray; }
    std::vector<Controller *> &fileArray() { return m_fileArray; }
    int currentShape() const { return m_currentShape; }
    int currentColor() const { return m_currentColor; }
    void setCurrentColor(int index) { m_currentColor = index; }
    Rect plotViewRect() const { return m_plotViewRect; }
    TemplateRecord &plotWindowArray() { return m_plotWindowArray; }
    const InterfaceDictionary &interfaceDictionary() const { return m_interfaceDictionary; }
    bool loadingFromFile() const { return m_loadingFromFile; }
    QStringList &fileNameArray() { return m_fileNameArray; }

    /// The series at the selected browser row, or none.
    Controller *selectedSerie() const;
    /// Gives the selected series these density contours and confidence regions, as one change
    /// of the document, and redraws; false without a selected series.
    bool setCurveRequestOfSelectedSerie(const CurveRequest &request);

    /// Asks for one text file in an open sheet on the data window and imports it.
    void addFile(Control *sender);
    void openPanelDidEnd(OpenPanel &panel, int returnCode, void *contextInfo);
    /// The open panel of the last add command, while the document keeps it.
    OpenPanel *thePanel() const { return m_thePanel.get(); }
    /// Makes a series from dataSet with the next "colors and Shapes" entry and appends it. When
    /// memory runs out, the points are released, the document is left exactly as it was and
    /// std::bad_alloc goes on to the caller, who reports it.
    void performAddFiles(DataSet dataSet) override;
    /// Takes the series of a read document file after this set-up document's own, placed at its
    /// canvas's rounded scale and drawn; series is left empty, the document owns them.
    void takeSeries(std::vector<Controller *> &series);
    /// Empties the shape pop-up and gives it the eight symbol items.
    void setPopUpIcons();
    void browserCreateRowsForColumn(Browser &browser, int column,
                                    std::vector<BrowserCell *> &cells);

    // Editing the series list.
    /// Asks in a "Warning" sheet on the data window whether to remove the selected series.
    void removeFile(Control *sender = nullptr);
    /// "Ok" (1) removes the series the sheet asked about, if it is still there; "Cancel" (0)
    /// gives the focus back to the series browser.
    void deleteFileSheetDidEnd(int returnCode, Controller *contextInfo);
    /// Removes the selected series and selects the one before it (row 0 for the first).
    void performRemoveFile();
    /// The delete character asks to remove the selected series.
    void keyDown(const Event &event);
    /// Deletes every selected point; series left empty go.
    void deleteSelectedFiles() override;
    void drawFiles(Control *sender = nullptr);
    /// Shows the selected series in the controls and the points table.
    void chooseFiles();
    void changeFileName();
    void changeName(Control *sender = nullptr);
    void sortData(Control *sender = nullptr);
    void updateGraphic(Control *sender = nullptr);
    void updateSize(Control *sender = nullptr);

    // Subsets and point transfer.
    /// Moves every selected point into a new series, "New subset".
    void makeSubset(Control *sender = nullptr);
    /// Moves the selected points of the other series to the end of the selected series.
    void addPointsToSerie(Control *sender = nullptr);
    void selectPointsFromSerie(Control *sender = nullptr);

    // Window events (MyDocumentWindowEvents.cpp).
    /// The plot canvas changed size: every point and legend symbol takes the scale canvas
    /// width / 340, and every series is placed again.
    void windowDidResize();
    /// Whether the menu item with this action ("copy:", or "copy") is enabled.
    bool validateMenuItem(QString action) const;

    // Undo and redo (MyDocumentUndo.cpp). Every edit is one step; undo puts back exactly the
    // state before it and redo the state after it, and each counts its changes back or again,
    // so that the document is unchanged exactly when it is back at its saved state.
    UndoHistory &undoHistory() const { return *m_undoHistory; }
    void undo(Control *sender = nullptr);
    void redo(Control *sender = nullptr);
    /// "Undo Delete Points", or "Undo" when there is nothing to undo.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;
    /// Everything between these two calls is one step, named by the first edit in it (a slider
    /// drag); pairs nest.
    void beginUndoGrouping();
    void endUndoGrouping();
    /// Called after every edit recorded, undo and redo: what autosave waits for.
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }
    /// The name of this document's autosaved copy, empty while it has none.
    QString autosaveId() const { return m_autosaveId; }
    void setAutosaveId(const QString &id) { m_autosaveId = id; }
    /// Forgets every step, releasing what only the history held.
    void forgetUndoHistory();
    /// For a document drawn once and let go: its edits from now on are no steps.
    void stopRecordingUndo();
    /// Reads the history's bounds from the preferences.
    void readUndoLimits();
    void serieWillEditValue(Controller &serie, int row) override;
    void serieDidEditValue(Controller &serie, int row) override;

    // The document file (MyDocumentFile.cpp).
    /// The file's bytes: the document archived as the root of a keyed archive. Titles the
    /// windows and refreshes the template record first.
    QByteArray dataRepresentationOfType(const QString &type) override;
    /// Puts the contents of a document file into this document, before its windows exist;
    /// refused data leaves the document as it was.
    bool loadDataRepresentation(QByteArrayView data, const QString &type, QString *error) override;
    /// Refreshes the template record from the lists and the canvas, and archives the document.
    void encodeWithCoder(KeyedArchiver &archiver);
    /// What the file records, taken now (the series' records, a compact record of every point,
    /// the lists the points were styled with, the template record, counters and frame), that a
    /// worker thread archives to the bytes this document would have, while this one goes on.
    /// The records go to room, made ahead (see pointCount), where it has enough left. Throws
    /// std::bad_alloc, leaving the document as it was.
    std::unique_ptr<DocumentSnapshot>
    snapshotForArchive(const std::shared_ptr<DataPointArchive::SnapshotRoom> &room = {});
    /// How many points the series hold.
    std::size_t pointCount() const;
    /// Goes up at every change to what the file would hold (an edit, undo, redo, a resized
    /// canvas, a click or band that may select points), and at edits that turn out to change
    /// nothing.
    std::uint64_t archiveRevision() const;
    /// Whether an edit is under way (a modal sheet or a slider drag in the middle of one): the
    /// document may be half changed.
    bool isInEdit() const { return m_undoDepth > 0; }
    /// Takes the series, counters, template record and frame of contents.
    void takeContents(DocumentContents &contents);

    // The plot library.
    /// Refills the template list from the selected folder, selects its first item, loads it.
    void updateDirectory(Control *sender);
    /// Loads the selected template into the canvas and marks the document changed; says what
    /// loading the file came to (nothing is loaded without a folder and a template title).
    TemplateChange chooseAPlot(Control *sender);
    /// Shows the template of record: the library's copy when the library has it, else the
    /// record's stored page, else (a record without titles or page) none. Returns why a stored
    /// page that is shown as the plain triangle instead cannot be used, empty otherwise.
    QString showTemplateRecord(TemplateRecord record);
    /// The library chooser asked for when the library folder is missing: a chosen path, or
    /// nothing when the user cancels. Without one the library counts as missing.
    using LibraryChooser = std::function<std::optional<QString>()>;
    void setLibraryChooser(LibraryChooser chooser);

    // Exchange: exports, the general pasteboard, the text service, printing and drops.
    /// Asks for a PDF file in a save sheet on the plot window and writes the plot PDF to it.
    void exportPDF(Control *sender);
    void savePanelDidEnd(SavePanel &panel, int returnCode, void *contextInfo);
    /// Asks for a text file in a save sheet on the data window and writes the selected series'
    /// text to it.
    void extractData(Control *sender);
    void saveTXTPanelDidEnd(SavePanel &panel, int returnCode, void *contextInfo);
    /// An export's save sheet proposes the document's name with the export's extension, in the
    /// document's folder (the home folder for a document never saved).
    void proposeExportName(SavePanel &panel) const;
    /// The save panel of the export whose sheet is open, while the document keeps it.
    SavePanel *theSavePanel() const { return m_theSavePanel.get(); }
    /// Puts the selected series' text on the general pasteboard, declaring the text type alone.
    void copy(Control *sender);
    /// Imports the general pasteboard's text; beeps when it holds none.
    void paste(Control *sender);
    /// The text service: imports the text of pboard, if it holds any. Reports nothing to the
    /// caller; returns whether the importer took the text (it is not taken while the import
    /// sheet is open).
    bool importService(const Pasteboard &pboard);
    /// Prints the plot through the canvas.
    void printDocument(Control *sender);
    /// Whether the import sheet is open (the importer is busy).
    bool isImporting() const;

    // Drops on the data window.
    int draggingEntered(const Pasteboard &draggingPasteboard);
    bool prepareForDragOperation(const Pasteboard &draggingPasteboard);
    bool performDragOperation(const Pasteboard &draggingPasteboard);
    /// Queues the dropped files in their order and imports the first.
    void concludeDragOperation(const Pasteboard &draggingPasteboard);
    /// Imports the next queued file, or refuses it with an alert sheet.
    void sendNextFileFromDrag();
    void badFileDidDismiss(const Alert &sheet, int returnCode, void *contextInfo);
    /// Whether the drop sequence waits for this document's importer.
    bool observesImportedFileFromDrag() const { return m_dropObserver != 0; }

    // The window description's windows and controls, once loaded.
    PDFView *plotView() const { return m_plotView; }
    WindowState *plotWindow() const { return m_plotWindow; }
    WindowState *dataWindow() const { return m_dataWindow; }
    PopUpButton *folderPopUp() const { return m_folderPopUp; }
    PopUpButton *plotPopUp() const { return m_plotPopUp; }
    Browser *fileBrowser() const { return m_fileBrowser; }
    TableView *tableView() const { return m_tableView; }
    ColorWell *colorWell() const { return m_colorWell; }
    ColorWell *gradientColorWell() const { return m_gradientColorWell; }
    Button *removeButton() const { return m_removeButton; }
    Slider *sizeSlider() const { return m_sizeSlider; }
    TextField *sizeField() const { return m_sizeField; }
    Button *isVisibleButton() const { return m_isVisibleButton; }
    Button *isLinkedButton() const { return m_isLinkedButton; }
    Button *gradientButton() const { return m_gradientButton; }
    Button *gradientTypeButton() const { return m_gradientTypeButton; }
    PopUpButton *pointShape() const { return m_pointShape; }
    PopUpButton *sortButton() const { return m_sortButton; }
    TXTParser *txtParser() const { return m_txtParser; }
    TextField *serieNameField() const { return m_serieNameField; }
    WindowState *namePanel() const { return m_namePanel; }
    /// The loaded window description, or nullptr before makeWindowControllers.
    MyDocumentWindows *windows() const { return m_windows.get(); }

protected:
    bool writeRepresentation(QIODevice &device, QString *error) override;

private:
    /// Records one edit as a step from construction to destruction, unless an outer one is
    /// open; withTemplate also keeps the template and its lists.
    class UndoStep
    {
    public:
        UndoStep(MyDocument &document, const QString &actionName, bool withTemplate = false);
        ~UndoStep();
        UndoStep(const UndoStep &) = delete;
        UndoStep &operator=(const UndoStep &) = delete;

    private:
        MyDocument &m_document;
    };
    void beginUndoStep(const QString &actionName, bool withTemplate);
    void endUndoStep();
    /// The edit running now is recorded as no step, and the history is forgotten: for an edit
    /// that failed half way, which no step could undo.
    void abandonUndoStep();
    /// Whether an edit running now is recorded: the history then keeps what it removes.
    bool recordingUndoStep() const;
    /// The state now; before, for the start of a step, takes the template lists as the last
    /// template step left them. The points of cleared, when given, are known to be unselected
    /// and styled with one list, and are not visited.
    DocumentState captureState(bool withTemplate, bool before,
                               const Controller *cleared = nullptr) const;
    /// Set-up is over: edits from now on are steps.
    void startRecordingUndo();
    void captureCanvasOrder(DocumentState &state, const DocumentState *last) const;
    void restoreState(const DocumentState &from, const DocumentState &to);
    /// Releases series and points that left the document for good.
    void releaseRemoved(std::vector<Controller *> series, std::vector<DataPoint *> points);
    /// What a series or point the document no longer holds becomes: kept by the step being
    /// recorded, or released at once.
    void discardSerie(Controller *serie);
    void discardPoints(std::vector<DataPoint *> &points);
    static void deletePoints(std::vector<DataPoint *> &points);
    /// The step's name for a change of the series control sender.
    QString styleActionName(const Control *sender) const;

    /// The template record from the lists and the canvas, as the file records it.
    void refreshTemplateRecord();
    void encodeContents(KeyedArchiver &archiver) const;
    void fillInterfaceDictionary();
    /// The actions of the windows' controls: each reaches the document, or its canvas, here,
    /// whoever shows the windows.
    void connectControls();
    bool checkPlotLibrary();
    void restoreTemplateInLibrary();
    void fillPlotLibraryLists(bool libraryFound);
    void restoreTemplateSelection();
    void stopObservingDrops();
    /// The files an export must never replace: the document's own file and its template.
    QStringList exportInputs() const;
    bool writeExport(const QString &path, const QByteArray &bytes, WindowState &window,
                     const QString &failureTitle);
    /// The same with the bytes written by write as it makes them (false when it failed).
    bool writeExport(const QString &path, const std::function<bool(QIODevice &)> &write,
                     WindowState &window, const QString &failureTitle);
    /// Removes the flagged series in one pass, leaving the rows, controls and canvas as a
    /// walk from row 0 removing them one at a time (performRemoveFile) would; each removal
    /// marks the document changed. Returns how many went.
    int removeSeries(const std::vector<char> &flagged);
    /// Takes the selected points out of series, in their order, in one pass; they leave the
    /// canvas.
    static std::vector<DataPoint *> takeSelectedPoints(Controller &serie);
    /// The same, handing each taken point to take as it goes.
    static void takeSelectedPoints(Controller &serie, const std::function<void(DataPoint *)> &take);
    /// performAddFiles for points already in sortedAs (0 increasing, 1 decreasing), if known.
    /// When memory runs out the document is as it was and dataSet holds its points again.
    /// prepared, if given, is the styling's list of the points, made ahead.
    void addSerie(DataSet &dataSet, std::optional<int> sortedAs,
                  std::shared_ptr<const std::vector<DataPoint *>> prepared = {});

    std::unique_ptr<MyDocumentWindows> m_windows;

    PDFView *m_plotView = nullptr;
    WindowState *m_plotWindow = nullptr;
    PopUpButton *m_folderPopUp = nullptr;
    PopUpButton *m_plotPopUp = nullptr;
    Browser *m_fileBrowser = nullptr;
    TableView *m_tableView = nullptr;
    ColorWell *m_colorWell = nullptr;
    ColorWell *m_gradientColorWell = nullptr;
    Button *m_removeButton = nullptr;
    Slider *m_sizeSlider = nullptr;
    TextField *m_sizeField = nullptr;
    Button *m_isVisibleButton = nullptr;
    Button *m_isLinkedButton = nullptr;
    Button *m_gradientButton = nullptr;
    Button *m_gradientTypeButton = nullptr;
    PopUpButton *m_pointShape = nullptr;
    TextField *m_serieNameField = nullptr;
    WindowState *m_namePanel = nullptr;
    WindowState *m_dataWindow = nullptr;
    TXTParser *m_txtParser = nullptr;
    View *m_openPanelView = nullptr;
    PopUpButton *m_sortButton = nullptr;
    std::unique_ptr<OpenPanel> m_thePanel;
    std::unique_ptr<SavePanel> m_theSavePanel;
    int m_dropObserver = 0;
    int m_undoLimitsObserver = 0;
    InterfaceDictionary m_interfaceDictionary;
    TemplateRecord m_plotWindowArray;
    std::vector<Controller *> m_fileArray;
    QStringList m_fileNameArray;
    Rect m_plotViewRect;
    int m_currentShape = 0;
    int m_currentColor = 0;
    bool m_loadingFromFile = false;
    LibraryChooser m_libraryChooser;
    /// The series the open "Warning" sheet asks about (not owned), while it is up.
    Controller *m_removalAsked = nullptr;
    bool m_removalSheetUp = false;
    /// Points a subset took but could not keep for want of memory; released with the document.
    std::vector<DataPoint *> m_strandedPoints;
    /// The canvas's template while it is the page stored in the opened file, not a library copy.
    const PDFImageRep *m_storedTemplateShown = nullptr;
    std::unique_ptr<UndoHistory> m_undoHistory;
    /// Steps are recorded once the windows are set up.
    bool m_recordsUndo = false;
    int m_undoDepth = 0;
    std::uint64_t m_archiveRevision = 0;
    QString m_undoActionName;
    bool m_undoWithTemplate = false;
    int m_undoChangesBefore = 0;
    std::unique_ptr<DocumentState> m_undoBefore;
    /// A series the edit just made, every point of it unselected and styled with one list: the
    /// step's closing capture then need not visit its points. Taken by the next endUndoStep.
    const Controller *m_undoClearedSerie = nullptr;
    std::unique_ptr<TemplateState> m_shownTemplate;
    std::function<void()> m_changeHandler;
    QString m_autosaveId;
    /// The point whose cell is being edited, whose values the step keeps.
    DataPoint *m_editedPoint = nullptr;
};
