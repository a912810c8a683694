// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "document/MyDocument.h"
#include "document/Preferences.h"
#include "platform/Alert.h"
#include "platform/Controls.h"
#include "platform/Drag.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/Pasteboard.h"
#include "platform/PrintPanel.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "textimport/TXTParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tables the tests import are built here: tab-separated cells, rows ended by a carriage
// return, a heading row and two data rows. The row of first has depth 2 and row z has depth 1.
// Although z comes last in the text, tests below expect it at index 0 of the imported series, so
// first must not be looked for there.
QByteArray table(const QString &first)
{
    return QStringLiteral("Sample\tDepth\tA\tB\tC\r%1\t2\t10\t20\t30\rz\t1\t1\t1\t1\r")
        .arg(first)
        .toUtf8();
}

// A file that can't be opened gives the same empty array as an empty file. Comparisons therefore
// need non-empty expected bytes to prove that a file was written.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stands in for what a file drag delivers. The pasteboard is a local one with no owner, so the
// general pasteboard used by copy and paste is left alone.
Pasteboard filesPasteboard(const QStringList &paths)
{
    Pasteboard pboard;
    pboard.declareTypes({Pasteboard::FilenamesType}, nullptr);
    pboard.setPropertyList(paths, Pasteboard::FilenamesType);
    return pboard;
}

// Each test drives a real document with windows, while alerts and panels are answered from
// scripts. An import has two steps: text or a dropped file opens the sheet, then parseTXT
// completes it or cancelInclude gives it up. Scripted answers are queued before the call that asks
// for them; otherwise an alert stays pending until answer is called. The preferences, presenters
// and general pasteboard are shared by the process, so the constructor sets them up afresh.
class Exchange : public testing::Test
{
protected:
    // The members, document included, are already constructed when this body runs. What must see
    // the fresh preferences and scripted presenters is the making of the windows, so that comes
    // last. The general pasteboard is emptied because it outlives a single test.
    Exchange()
    {
        TestSupport::freshPreferences();
        AlertPresenter::setShared(&alerts);
        PanelPresenter::setShared(&panels);
        Pasteboard::generalPasteboard().declareTypes({}, nullptr);
        document.makeWindowControllers();
    }
    // The body runs before the members are destroyed, so the shared pointers are cleared while
    // alerts and panels still exist. The document is then destroyed with no presenter set.
    ~Exchange() override
    {
        AlertPresenter::setShared(nullptr);
        PanelPresenter::setShared(nullptr);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return TestSupport::writeFile(dir, name, bytes);
    }
    /// Imports a two-point table through the importer, as a paste would.
    static void importTable(MyDocument &into, const QString &first)
    {
        // Handing over the text opens the import sheet, and parseTXT then adds the series and
        // closes it. A test that wants the sheet left open calls the first step alone.
        into.txtParser()->getDataFromPboard(QString::fromUtf8(table(first)));
        into.txtParser()->parseTXT(nullptr);
    }
    static bool sheetOpen(const MyDocument &on) { return on.isImporting(); }
    // An index past the last series throws from at and fails the test, but front needs a series
    // with at least one point.
    static QString firstSample(const MyDocument &of, std::size_t serie)
    {
        return of.fileArray().at(serie)->dataArray().front()->sample();
    }

    // Both presenters are declared before document, so they are destroyed after it.
    ScriptedAlertPresenter alerts;
    ScriptedPanelPresenter panels;
    QTemporaryDir dir;
    MyDocument document;
};

TEST_F(Exchange, PDFExportWritesThePlotPDFToTheChosenFile)
{
    importTable(document, "a");
    // Counted after the import, which itself may change the document, so that the last check
    // measures the export alone.
    const int changes = document.changeCount();
    panels.script({PanelOKButton, {dir.filePath("plot")}});
    document.exportPDF(nullptr);

    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_TRUE(panels.shown()[0].isSavePanel);
    EXPECT_EQ(panels.shown()[0].fileTypes, QStringList{"pdf"});
    EXPECT_EQ(panels.shown()[0].window, document.plotWindow());
    // A document never saved proposes its display name in the home folder.
    EXPECT_EQ(panels.shown()[0].directory, QDir::homePath());
    EXPECT_EQ(panels.shown()[0].file, QStringLiteral("Untitled.pdf"));
    ASSERT_NE(document.theSavePanel(), nullptr);
    EXPECT_FALSE(document.theSavePanel()->isVisible);
    // The required type is added to a name typed without it.
    const QByteArray written = readAll(dir.filePath("plot.pdf"));
    EXPECT_TRUE(written.startsWith("%PDF-"));
    const auto page = PDFImageRep::imageRepWithData(written);
    // The page is dereferenced below, so the test must stop here if the bytes don't read back as a
    // PDF.
    ASSERT_TRUE(page);
    const Rect bounds = document.plotView()->bounds();
    EXPECT_EQ(page->pageSize(), (Size{bounds.width, bounds.height}));
    // The plot PDF itself, but for its creation date.
    EXPECT_EQ(written.size(), document.plotView()->plotPDF().size());
    EXPECT_TRUE(alerts.shown().empty());
    // Exporting leaves the document's own state as it was, so it must not count as an edit.
    EXPECT_EQ(document.changeCount(), changes);
}

TEST_F(Exchange, CancelledExportSheetsWriteNothing)
{
    importTable(document, "a");
    for (const bool pdf : {true, false}) {
        // The cancelled answer still carries a path, so the test shows that the button decides and
        // not the presence of a file name.
        panels.script({PanelCancelButton, {dir.filePath("cancelled")}});
        pdf ? document.exportPDF(nullptr) : document.extractData(nullptr);
    }
    // Two panels prove that the text export also got as far as asking, so an import leaves its
    // series selected. Without a selection there would be an alert instead.
    EXPECT_EQ(panels.shown().size(), 2u);
    // Hidden files are listed too, so that a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(Exchange, ExportsProposeTheDocumentsNameInItsFolder)
{
    importTable(document, "a");
    // Just the last suffix gives way to the export's own: site.2024.corvane keeps its 2024 and
    // becomes site.2024.pdf, while notes, having no suffix, simply gains .txt.
    const struct
    {
        const char *fileName;
        bool pdf;
        const char *proposed;
    } cases[] = {
        {"rocks.corvane", true, "rocks.pdf"},
        {"rocks.corvane", false, "rocks.txt"},
        {"site.2024.corvane", true, "site.2024.pdf"},
        {"notes", false, "notes.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + (c.pdf ? " pdf" : " txt"));
        // Naming the document is enough for the proposal; no file is created under these names.
        document.setFileName(dir.filePath(QString::fromUtf8(c.fileName)));
        panels.script({PanelCancelButton, {}});
        // The presenter keeps the panels of earlier rounds, so each round checks for one more than
        // before and then reads the last.
        const std::size_t before = panels.shown().size();
        c.pdf ? document.exportPDF(nullptr) : document.extractData(nullptr);
        ASSERT_EQ(panels.shown().size(), before + 1);
        EXPECT_EQ(panels.shown().back().directory, QFileInfo(dir.path()).absoluteFilePath());
        EXPECT_EQ(panels.shown().back().file, QString::fromUtf8(c.proposed));
    }
}

TEST_F(Exchange, TextExportWritesWhatCopyPuts)
{
    importTable(document, "a");
    importTable(document, "b");
    // Row 0 is chosen explicitly because two series are present. The file and the pasteboard must
    // then both hold series a and nothing of b.
    document.fileBrowser()->selectRow(0, 0);
    panels.script({PanelOKButton, {dir.filePath("serie.txt")}});
    document.extractData(nullptr);
    document.copy(nullptr);

    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_EQ(panels.shown()[0].fileTypes, QStringList{"txt"});
    EXPECT_EQ(panels.shown()[0].window, document.dataWindow());
    const QByteArray written = readAll(dir.filePath("serie.txt"));
    EXPECT_EQ(written, document.fileArray()[0]->extractTXTBytes());
    EXPECT_EQ(written, Pasteboard::generalPasteboard().dataForType(Pasteboard::StringType));
    EXPECT_TRUE(written.contains("a\t"));
    // The search is case-sensitive, so a column heading B followed by a tab doesn't count as the
    // sample b.
    EXPECT_FALSE(written.contains("b\t"));
}

TEST_F(Exchange, TextExportWithoutASelectedSerieShowsItsAlertAndNoPanel)
{
    // No series at all, then series with none selected.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            importTable(document, "a");
            // Row -1 clears the selection that the import left behind.
            document.fileBrowser()->selectRow(-1, 0);
        }
        document.extractData(nullptr);
        // Alerts add up over the rounds, one after the first and two after the second. The
        // assertion also guards the call to back below.
        ASSERT_EQ(alerts.shown().size(), std::size_t(round + 1));
        const ScriptedAlertPresenter::Shown &shown = alerts.shown().back();
        EXPECT_EQ(shown.alert.title, "Unable to write TXT file");
        EXPECT_EQ(shown.alert.message, "No data serie selected");
        EXPECT_EQ(shown.alert.defaultButton, "Ok");
        EXPECT_EQ(shown.alert.style, Alert::Style::Critical);
        EXPECT_EQ(shown.window, document.dataWindow());
        // Answering takes the alert down, so that the second round starts with none pending.
        alerts.answer(AlertDefaultReturn);
    }
    EXPECT_TRUE(panels.shown().empty());
}

TEST_F(Exchange, FailedWritesShowTheirAlertAndKeepTheFiles)
{
    importTable(document, "a");
    const QString own = writeFile("own.txt", "the document");
    // The document now counts own.txt as its file, which makes that path one an export has to
    // refuse.
    document.setFileName(own);
    // A folder already holds this name, so a file can't be put in its place.
    QDir(dir.path()).mkdir("folder.pdf");
    struct Case
    {
        bool pdf;
        QString path;
        QString title;
    };
    const Case cases[] = {
        {true, dir.filePath("missing/plot.pdf"), "Unable to write PDF file"},
        {false, dir.filePath("missing/serie.txt"), "Unable to write TXT file"},
        // The document's own file is never replaced by an export.
        {false, own, "Unable to write TXT file"},
        {true, dir.filePath("folder.pdf"), "Unable to write PDF file"},
    };
    for (const Case &c : cases) {
        // The list is emptied for each case, so exactly one alert must come from this export.
        alerts.clear();
        panels.script({PanelOKButton, {c.path}});
        c.pdf ? document.exportPDF(nullptr) : document.extractData(nullptr);
        ASSERT_EQ(alerts.shown().size(), 1u) << c.path.toStdString();
        EXPECT_EQ(alerts.shown()[0].alert.title, c.title);
        EXPECT_TRUE(alerts.shown()[0].alert.message.startsWith("Reason: "));
        // The message must go on after its prefix; a bare "Reason: " would tell the user nothing.
        EXPECT_GT(alerts.shown()[0].alert.message.size(), QString("Reason: ").size());
        EXPECT_EQ(alerts.shown()[0].window, c.pdf ? document.plotWindow() : document.dataWindow());
    }
    EXPECT_EQ(readAll(own), "the document");
    // A failed export must not create the folder that its path lacks.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST_F(Exchange, PDFExportNeverReplacesTheTemplateInUse)
{
    QTemporaryDir library;
    // The folder has to exist first, since QFile::copy doesn't create one.
    QDir(library.path()).mkpath("Rocks");
    const QString path = library.filePath("Rocks/Granite.pdf");
    ASSERT_TRUE(QFile::copy(
        TestSupport::buildShare() + QStringLiteral("/Earth Sciences/Blank/Blank.pdf"), path));
    const QByteArray before = readAll(path);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The three preferences together lead to the template: the library folder, then Rocks within
    // it, then Granite, which is Rocks/Granite.pdf on disk.
    defaults.setObject(library.path(), Preferences::kLibStringKey);
    defaults.setObject("Rocks", Preferences::kFolderKey);
    defaults.setObject("Granite", Preferences::kPlotKey);
    // A second document is needed because the fixture's one made its windows before these
    // preferences were set.
    MyDocument plotted;
    plotted.makeWindowControllers();
    // Checks that Granite really is the template in use. Otherwise the refusal below would prove
    // nothing about it.
    ASSERT_EQ(plotted.plotPopUp()->titleOfSelectedItem(), "Granite");

    panels.script({PanelOKButton, {path}});
    plotted.exportPDF(nullptr);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].alert.title, "Unable to write PDF file");
    EXPECT_EQ(readAll(path), before);
}

TEST_F(Exchange, ExportKeepsTheModeOfTheFileItReplaces)
{
    importTable(document, "a");
    const QString path = writeFile("old.txt", "old");
    // Read and write for the owner alone, 0x6000 in Qt's flags, is stricter than new files usually
    // get. A replacement written with ordinary permissions would show group or other bits under
    // the mask below.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    panels.script({PanelOKButton, {path}});
    document.extractData(nullptr);
    EXPECT_EQ(readAll(path), document.fileArray()[0]->extractTXTBytes());
    // Owner, group and others: the user bits repeat the owner's for one's own file.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(Exchange, CopyDeclaresTheTextTypeAloneAndNeedsASelection)
{
    Pasteboard &pasteboard = Pasteboard::generalPasteboard();
    // The pasteboard is filled with another type before the first copy. The document has no series
    // yet, so that copy must leave both the type and its owner's data in place.
    pasteboard.declareTypes({Pasteboard::PDFType}, nullptr);
    pasteboard.setData("pdf", Pasteboard::PDFType);
    document.copy(nullptr);
    EXPECT_EQ(pasteboard.types(), QStringList{Pasteboard::PDFType});

    importTable(document, "a");
    document.copy(nullptr);
    EXPECT_EQ(pasteboard.types(), QStringList{Pasteboard::StringType});
    // The document declares itself the owner, whereas the pasteboards the tests fill by hand have
    // none.
    EXPECT_EQ(pasteboard.owner(), &document);
    EXPECT_EQ(pasteboard.dataForType(Pasteboard::StringType),
              document.fileArray()[0]->extractTXTBytes());
}

TEST_F(Exchange, CopyThenPasteIntoAnotherDocument)
{
    // The sample name has a letter outside ASCII, so the round trip also fails if writing and
    // reading disagree on the encoding.
    importTable(document, "ä-1");
    MyDocument other;
    other.makeWindowControllers();
    document.copy(nullptr);
    other.paste(nullptr);

    EXPECT_TRUE(sheetOpen(other));
    EXPECT_EQ(other.txtParser()->titleString(), "New imported data");
    // Paste stops at the open sheet, and the series exists in the other document once the import
    // is completed here.
    other.txtParser()->parseTXT(nullptr);
    ASSERT_EQ(other.fileArray().size(), 1u);
    const Controller &pasted = *other.fileArray()[0];
    const Controller &copied = *document.fileArray()[0];
    EXPECT_EQ(pasted.title(), "New imported data");
    // The loop indexes both series with one counter, so unequal lengths must end the test first.
    ASSERT_EQ(pasted.dataArray().size(), copied.dataArray().size());
    for (std::size_t i = 0; i < pasted.dataArray().size(); ++i) {
        const DataPoint &a = *pasted.dataArray()[i];
        const DataPoint &b = *copied.dataArray()[i];
        EXPECT_EQ(a.sample(), b.sample());
        EXPECT_EQ(a.height(), b.height());
        EXPECT_EQ(a.top(), b.top());
        EXPECT_EQ(a.left(), b.left());
        EXPECT_EQ(a.right(), b.right());
    }
    EXPECT_EQ(pasted.columnNames(), copied.columnNames());
    EXPECT_TRUE(other.isDocumentEdited());
}

TEST_F(Exchange, PasteWithoutTextBeeps)
{
    Pasteboard::generalPasteboard().declareTypes({Pasteboard::PDFType}, nullptr);
    document.paste(nullptr);
    // Beeps are counted over the whole test, so the refused paste further down brings the count to
    // 2.
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_FALSE(sheetOpen(document));

    // Nor does a paste take the text of an import in progress from under the user.
    document.txtParser()->getDataFromPboard(QString::fromUtf8(table("a")));
    Pasteboard::generalPasteboard().declareTypes({Pasteboard::StringType}, nullptr);
    Pasteboard::generalPasteboard().setString("x\t1\t2\t3\r", Pasteboard::StringType);
    document.paste(nullptr);
    EXPECT_EQ(alerts.beepCount(), 2);
    document.txtParser()->parseTXT(nullptr);
    // The first text was kept: it has a sample z, while the refused one had nothing but x.
    EXPECT_EQ(firstSample(document, 0), "z");
}

TEST_F(Exchange, ServiceImportsThePasteboardText)
{
    // The service reads the pasteboard it is handed. The general one was emptied by the fixture,
    // so it can't supply the text.
    Pasteboard none;
    none.declareTypes({Pasteboard::PDFType}, nullptr);
    EXPECT_FALSE(document.importService(none));
    EXPECT_FALSE(sheetOpen(document));

    Pasteboard text;
    text.declareTypes({Pasteboard::StringType}, nullptr);
    text.setString(QString::fromUtf8(table("s")), Pasteboard::StringType);
    EXPECT_TRUE(document.importService(text));
    EXPECT_TRUE(sheetOpen(document));
    EXPECT_EQ(document.txtParser()->titleString(), "New imported data");
    // A second text while the sheet is open is not taken.
    EXPECT_FALSE(document.importService(text));
    document.txtParser()->parseTXT(nullptr);
    ASSERT_EQ(document.fileArray().size(), 1u);
    EXPECT_EQ(firstSample(document, 0), "z");
}

TEST_F(Exchange, PrintDocumentPrintsThePlot)
{
    // Instead of showing a dialog, this panel draws the plot into an image, so the document's
    // render callback really runs, and it keeps the size it was given for the checks.
    struct RecordingPrintPanel : PrintPanel
    {
        bool runPrint(const QString &, Size size, const RenderContent &render) override
        {
            QImage page(int(size.width), int(size.height), QImage::Format_ARGB32);
            // A new QImage has undefined pixels, so it is filled before anything is drawn over it.
            page.fill(Qt::transparent);
            QPainter painter(&page);
            render(painter, QRectF(0, 0, size.width, size.height));
            printed = size;
            return true;
        }
        Size printed;
    } printer;
    // The printer is a local object, so the shared pointer is cleared again before the test
    // returns.
    PrintPanel::setSharedPrintPanel(&printer);
    document.printDocument(nullptr);
    PrintPanel::setSharedPrintPanel(nullptr);
    EXPECT_EQ(printer.printed.width, document.plotView()->bounds().width);
    EXPECT_EQ(printer.printed.height, document.plotView()->bounds().height);
}

TEST_F(Exchange, DragsOfFileNamesAreTaken)
{
    Pasteboard text;
    text.declareTypes({Pasteboard::StringType}, nullptr);
    const Pasteboard files = filesPasteboard({"/tmp/a.txt"});
    // Entering answers copy for either pasteboard; it is the prepare step that turns away the one
    // without file names.
    EXPECT_EQ(document.draggingEntered(text), DragOperationCopy);
    EXPECT_EQ(document.draggingEntered(files), DragOperationCopy);
    EXPECT_FALSE(document.prepareForDragOperation(text));
    EXPECT_TRUE(document.prepareForDragOperation(files));
    EXPECT_TRUE(document.performDragOperation(files));
    // Not while an import sheet is up.
    document.txtParser()->getDataFromPboard(QString::fromUtf8(table("a")));
    EXPECT_FALSE(document.prepareForDragOperation(files));
}

TEST_F(Exchange, OnlyNamesWhoseSecondPartIsTxtAreImported)
{
    // The name is split at its dots and the second part must be exactly txt. So notes.txt.bak
    // passes, my.data.txt fails because its second part is data, notes.TXT fails on case, and
    // README has no second part.
    const struct
    {
        const char *name;
        bool imported;
    } cases[] = {
        {"notes.txt", true},    {"notes.txt.bak", true}, {"notes.TXT", false},
        {"my.data.txt", false}, {"README", false},       {"photo.jpg", false},
    };
    for (const auto &c : cases) {
        alerts.clear();
        const QString path = writeFile(c.name, table("a"));
        document.concludeDragOperation(filesPasteboard({path}));
        EXPECT_EQ(sheetOpen(document), c.imported) << c.name;
        EXPECT_EQ(alerts.shown().size(), c.imported ? 0u : 1u) << c.name;
        if (c.imported) {
            // The sheet has to be closed before the next round, because a drop is not taken while
            // an import is open.
            document.txtParser()->cancelInclude(nullptr);
        } else {
            EXPECT_EQ(alerts.shown()[0].alert.title,
                      QString::fromLatin1(c.name) + " is not a correct file");
            EXPECT_EQ(alerts.shown()[0].alert.message,
                      "You need a tab separated text file in order to plot data");
            EXPECT_EQ(alerts.shown()[0].alert.defaultButton, "Ok");
            EXPECT_EQ(alerts.shown()[0].window, document.dataWindow());
            alerts.answer(AlertDefaultReturn);
        }
        // With a single file dropped nothing waits behind it, so the document doesn't listen for
        // the importer's notice, whether the file was taken or refused.
        EXPECT_FALSE(document.observesImportedFileFromDrag()) << c.name;
    }
}

TEST_F(Exchange, ThreeDroppedFilesAreImportedInOrderOneRefused)
{
    const QString a = writeFile("a.txt", table("first"));
    const QString photo = writeFile("photo.jpg", "\xff\xd8\xff");
    const QString b = writeFile("b.txt", table("second"));
    document.concludeDragOperation(filesPasteboard({a, photo, b}));

    ASSERT_TRUE(sheetOpen(document));
    EXPECT_EQ(document.txtParser()->titleString(), "a");
    // A file leaves the queue when its turn comes, so a.txt is already gone while its sheet is
    // still open.
    EXPECT_EQ(document.fileNameArray(), (QStringList{photo, b}));
    EXPECT_TRUE(document.observesImportedFileFromDrag());
    document.txtParser()->parseTXT(nullptr);

    // The importer's notice brought up the refusal for the second file.
    ASSERT_EQ(alerts.pendingCount(), 1);
    EXPECT_EQ(alerts.shown().back().alert.title, "photo.jpg is not a correct file");
    EXPECT_FALSE(sheetOpen(document));
    // The refused photo has left the queue but b.txt still waits, so the document goes on
    // listening.
    EXPECT_TRUE(document.observesImportedFileFromDrag());
    // Answering the refusal is what moves the sequence on to b.txt; until then no sheet is open.
    alerts.answer(AlertDefaultReturn);

    ASSERT_TRUE(sheetOpen(document));
    EXPECT_EQ(document.txtParser()->titleString(), "b");
    // Listening ends as soon as the last file is taken up, although its sheet is still open,
    // because no later file needs the notice.
    EXPECT_FALSE(document.observesImportedFileFromDrag());
    document.txtParser()->parseTXT(nullptr);
    EXPECT_FALSE(sheetOpen(document));

    ASSERT_EQ(document.fileArray().size(), 2u);
    EXPECT_EQ(document.fileArray()[0]->title(), "a");
    EXPECT_EQ(document.fileArray()[1]->title(), "b");
    // Each took the next colour entry.
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(document.fileArray()[i]->color(),
                  Preferences::colorShapeEntry(defaults, int(i)).color);
    EXPECT_TRUE(document.fileNameArray().isEmpty());
}

TEST_F(Exchange, CancelledImportPausesTheDropsUntilTheNextCompletedImport)
{
    const QString a = writeFile("a.txt", table("first"));
    const QString b = writeFile("b.txt", table("second"));
    document.concludeDragOperation(filesPasteboard({a, b}));
    // Cancelling closes the sheet without bringing up the next file. b.txt stays queued and the
    // document keeps listening.
    document.txtParser()->cancelInclude(nullptr);
    EXPECT_FALSE(sheetOpen(document));
    EXPECT_EQ(document.fileNameArray(), QStringList{b});
    EXPECT_TRUE(document.observesImportedFileFromDrag());

    // Another document's import does not move this sequence on.
    MyDocument other;
    other.makeWindowControllers();
    importTable(other, "elsewhere");
    // The document listens to its own importer's notice; reacting to any importer would have
    // opened the sheet for b.txt here.
    EXPECT_FALSE(sheetOpen(document));

    // A paste completed here does.
    Pasteboard::generalPasteboard().declareTypes({Pasteboard::StringType}, nullptr);
    Pasteboard::generalPasteboard().setData(table("pasted"), Pasteboard::StringType);
    document.paste(nullptr);
    // Completing the paste sends the same notice as a dropped file would, so the waiting b.txt
    // comes up at once.
    document.txtParser()->parseTXT(nullptr);
    ASSERT_TRUE(sheetOpen(document));
    EXPECT_EQ(document.txtParser()->titleString(), "b");
    document.txtParser()->parseTXT(nullptr);
    ASSERT_EQ(document.fileArray().size(), 2u);
    EXPECT_EQ(document.fileArray()[0]->title(), "New imported data");
    EXPECT_EQ(document.fileArray()[1]->title(), "b");
    EXPECT_FALSE(document.observesImportedFileFromDrag());
}

TEST_F(Exchange, NewDropReplacesTheQueueAndUnreadableFilesAreSkipped)
{
    const QString a = writeFile("a.txt", table("first"));
    const QString b = writeFile("b.txt", table("second"));
    const QString c = writeFile("c.txt", table("third"));
    document.concludeDragOperation(filesPasteboard({a, b}));
    // Leaves b.txt waiting, so that the next drop has a queue to replace.
    document.txtParser()->cancelInclude(nullptr);

    // A missing file shows the importer's alert, and the next file comes up.
    alerts.script({AlertDefaultReturn});
    document.concludeDragOperation(filesPasteboard({dir.filePath("gone.txt"), c}));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].alert.title, "Unreadable file");
    ASSERT_TRUE(sheetOpen(document));
    EXPECT_EQ(document.txtParser()->titleString(), "c");
    // Empty means that b.txt from the first drop was discarded and not put behind the new files.
    EXPECT_TRUE(document.fileNameArray().isEmpty());
    document.txtParser()->parseTXT(nullptr);
    ASSERT_EQ(document.fileArray().size(), 1u);
    EXPECT_EQ(document.fileArray()[0]->title(), "c");
}

TEST_F(Exchange, ClosingTheDocumentEndsItsDropSequence)
{
    const QString a = writeFile("a.txt", table("first"));
    const QString b = writeFile("b.txt", table("second"));
    // Held by pointer so that the document can be destroyed in the middle of the test.
    auto doomed = std::make_unique<MyDocument>();
    doomed->makeWindowControllers();
    doomed->concludeDragOperation(filesPasteboard({a, b}));
    TXTParser *importer = doomed->txtParser();
    // With b.txt still queued the document is listening when it is destroyed, which is the state
    // this test needs.
    importer->cancelInclude(nullptr);
    // Destroying the document must also end its registration for the notice; one left behind would
    // have the post below call into a destroyed object.
    doomed.reset();
    // A notice that names the closed document's importer reaches no one.
    NotificationCenter::defaultCenter().postNotificationName(TXTParser::kImportedFileFromDrag,
                                                             importer);
    // The fixture's document is still alive during the post and must not take the notice for its
    // own.
    EXPECT_FALSE(sheetOpen(document));
}

} // namespace
