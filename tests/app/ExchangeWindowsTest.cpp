// SPDX-License-Identifier: GPL-3.0-or-later
// Exchange through the windows: exports through the save dialog, the system clipboard between
// documents, files dropped on the data window, the plot dragged out, and printing.
#include "AppController.h"
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "Exchange.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Drag.h"
#include "platform/Pasteboard.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include "ui_ImportSheet.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace AppTestSupport;

namespace {

// Returns the first match in whatever order Qt lists the top-level widgets, so it suits moments
// when one visible T is expected. Dialogs that were closed but not yet deleted are skipped by the
// visibility test. The answer is null when nothing matches, so callers check it before use.
template <typename T> T *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// A file that cannot be opened reads as empty, the same as an empty file, so a comparison with
// non-empty expected bytes fails in both cases.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Sends a drag of urls onto widget and drops it; answers whether the drop was taken.
bool dropFiles(QWidget *widget, const QStringList &paths)
{
    // The events below keep only a pointer to this object, so it has to outlive both of them.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at = widget->rect().center();
    // The enter event goes first, as in a real drag: Qt passes a drop on to the widget that
    // accepted the enter. A refused enter therefore ends the helper with false and no drop is
    // sent.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

} // namespace

// QTest runs init() and cleanup() around each test slot, so every test has its own AppController
// and an empty clipboard. The tests take documents from that controller and drive them through
// menu actions, dialogs and synthesized events, calling settle() where the result arrives through
// the event loop.
class ExchangeWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        freshEnvironment();
        m_app = std::make_unique<AppController>();
        m_app->documentController().setQuitsWithLastDocument(false);
        // The clipboard outlives the AppController, so text or PDF left by one test would
        // otherwise be there for the next one to find.
        QApplication::clipboard()->clear();
    }
    void cleanup()
    {
        // Document pointers a test obtained from the controller must not be used after this.
        m_app.reset();
        settle();
    }

    void exportsWriteThroughTheSaveDialog()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        QTemporaryDir dir;
        struct Case
        {
            // The three strings are the menu action to trigger, the name typed without an
            // extension, and the file expected on disk. Typing "plot" must give "plot.pdf", so the
            // extension has to be added by the dialog or the export.
            const char *selector;
            const char *typed;
            const char *written;
        };
        for (const Case &c :
             {Case{"exportPDF:", "plot", "plot.pdf"}, Case{"extractData:", "serie", "serie.txt"}}) {
            // A cancelled dialog writes nothing.
            doc->menuAction(c.selector)->trigger();
            settle();
            // trigger() has already returned while the dialog is still open, so the test can work
            // its widgets from here. This needs an export that shows the dialog without blocking.
            QFileDialog *dialog = visibleTopLevel<QFileDialog>();
            QVERIFY2(dialog, c.selector);
            // The name field below is looked up by the object name that Qt's own widget dialog
            // gives it; a native file dialog has no such child.
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            // The document's name is proposed, with the export's extension.
            QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(),
                     QStringLiteral("Untitled.") +
                         QFileInfo(QString::fromLatin1(c.written)).suffix());
            // Folder and name are filled in even though the dialog is about to be rejected, so the
            // check afterwards looks exactly where an accepted dialog would have written.
            dialog->setDirectory(dir.path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromLatin1(c.typed));
            dialog->reject();
            settle();
            QVERIFY(!QFileInfo::exists(dir.filePath(c.written)));

            doc->menuAction(c.selector)->trigger();
            settle();
            // The second trigger needs a fresh lookup, since the earlier pointer belongs to the
            // dialog that was rejected.
            dialog = visibleTopLevel<QFileDialog>();
            QVERIFY(dialog);
            // Typed into the dialog's name field, as a user does.
            dialog->setDirectory(dir.path());
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QString::fromLatin1(c.typed));
            // QFileDialog declares accept() protected, while QDialog has it public. Through the
            // cast the virtual call still reaches QFileDialog's own version, which handles the
            // typed name.
            static_cast<QDialog *>(dialog)->accept();
            settle();
            QVERIFY2(QFileInfo::exists(dir.filePath(c.written)), c.written);
        }
        const auto page = PDFImageRep::imageRepWithContentsOfFile(dir.filePath("plot.pdf"));
        QVERIFY(page);
        const Rect bounds = doc->document().plotView()->bounds();
        QCOMPARE(page->pageSize(), (Size{bounds.width, bounds.height}));
        QCOMPARE(readAll(dir.filePath("serie.txt")),
                 doc->document().fileArray()[0]->extractTXTBytes());
        // Hidden files are listed too, so a temporary file left beside the exports would fail the
        // test. QDir sorts by name by default, which fixes the order of the two entries.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"plot.pdf", "serie.txt"}));
    }

    void copyThenPasteBetweenTwoDocuments()
    {
        DocumentController &documents = m_app->documentController();
        DocumentWindowController *from = documents.newDocument();
        importThroughSheet(*from, exampleTable(QStringLiteral("basalts.txt")));
        DocumentWindowController *to = documents.newDocument();
        settle();

        // Copy depends on the active window: with the plot window in front it would put the canvas
        // on the clipboard instead of the series' text.
        from->dataWindow()->activateWindow();
        from->menuAction("copy:")->trigger();
        const QByteArray text = from->document().fileArray()[0]->extractTXTBytes();
        QCOMPARE(QApplication::clipboard()->text().toUtf8(), text);

        to->menuAction("paste:")->trigger();
        settle();
        QVERIFY(to->importSheet()->isVisible());
        QTest::mouseClick(to->importUi().importButton, Qt::LeftButton);
        settle();
        QCOMPARE(int(to->document().fileArray().size()), 1);
        const Controller &pasted = *to->document().fileArray()[0];
        // The pasted series gets a fixed title rather than the source's, so the two series are
        // compared by their exported bytes.
        QCOMPARE(pasted.title(), QStringLiteral("New imported data"));
        QCOMPARE(pasted.extractTXTBytes(), text);
    }

    void pasteTakesTextFromOtherPrograms()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        // A spreadsheet's rows end with line feeds.
        QApplication::clipboard()->setText(
            QStringLiteral("Name\tH\tA\tB\tC\ns1\t1\t10\t20\t30\ns2\t2\t5\t5\t5\n"));
        doc->menuAction("paste:")->trigger();
        settle();
        QVERIFY(doc->importSheet()->isVisible());
        QTest::mouseClick(doc->importUi().importButton, Qt::LeftButton);
        settle();
        QCOMPARE(int(doc->document().fileArray().size()), 1);
        // Three lines give two points: the heading line is not counted, and the line feed at the
        // end adds no empty third row.
        QCOMPARE(int(doc->document().fileArray()[0]->dataArray().size()), 2);
    }

    void canvasCopyPutsPDFAndAPicture()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        // Called on the view directly, so the result does not depend on which window is active.
        doc->document().plotView()->copy(nullptr);
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QVERIFY(mime->hasFormat(Pasteboard::PDFType));
        QVERIFY(!mime->hasText());
        // The clipboard owns the object behind mime and may delete it when its contents change, so
        // everything is read from it before setText() below.
        const auto page = PDFImageRep::imageRepWithData(mime->data(Pasteboard::PDFType));
        QVERIFY(page);
        const Rect bounds = doc->document().plotView()->bounds();
        QImage picture;
        QVERIFY(picture.loadFromData(mime->data("image/png"), "PNG"));
        // The picture has two pixels for each unit of the view in both directions: bounds of 400
        // by 300 would give 800 by 600.
        QCOMPARE(picture.size(), QSize(int(2 * bounds.width), int(2 * bounds.height)));
        // The general pasteboard reads back what it published, PDF alone.
        QCOMPARE(Pasteboard::generalPasteboard().types(), QStringList{Pasteboard::PDFType});
        // The owner is the view that copied, and it is dropped as soon as the clipboard holds
        // something else, as the last check shows.
        QCOMPARE(Pasteboard::generalPasteboard().owner(), doc->document().plotView());
        // Another program's copy takes it over.
        QApplication::clipboard()->setText(QStringLiteral("elsewhere"));
        QCOMPARE(Pasteboard::generalPasteboard().types(), QStringList{Pasteboard::StringType});
        QCOMPARE(Pasteboard::generalPasteboard().owner(), nullptr);
    }

    void thePlotWindowsCopyIsTheCanvasEvenWithoutSeries()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        // With text there beforehand, finding PDF later proves that this Copy replaced the
        // contents.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        settle();
        QApplication::setActiveWindow(doc->plotWindow());
        // Activation can arrive later through the event loop, and menu validation depends on the
        // active window, so the test waits for it before asking.
        QTRY_COMPARE(QApplication::activeWindow(), doc->plotWindow());
        QVERIFY(doc->validateMenuItem(QStringLiteral("copy:")));
        doc->menuAction(QStringLiteral("copy:"))->trigger();
        QVERIFY(QApplication::clipboard()->mimeData()->hasFormat(Pasteboard::PDFType));
        // In the data window Copy is the document's: with no series it has nothing to copy.
        QApplication::setActiveWindow(doc->dataWindow());
        QTRY_COMPARE(QApplication::activeWindow(), doc->dataWindow());
        QVERIFY(!doc->validateMenuItem(QStringLiteral("copy:")));
    }

    void threeDroppedFilesOneRefused()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        QTemporaryDir dir;
        const QString a = dir.filePath("a.txt");
        const QString photo = dir.filePath("photo.jpg");
        const QString b = dir.filePath("b.txt");
        QVERIFY(QFile::copy(exampleTable(QStringLiteral("basalts.txt")), a));
        QVERIFY(QFile::copy(exampleTable(QStringLiteral("sediments.txt")), b));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement.
        QFile(photo).open(QIODevice::WriteOnly);

        // The drop as a whole is taken although one file will be refused. The files are then
        // handled one at a time in the order dropped: the sheet for a, the refusal of photo.jpg,
        // the sheet for b.
        QVERIFY(dropFiles(doc->dataWindow(), {a, photo, b}));
        settle();
        QVERIFY(doc->importSheet()->isVisible());
        QCOMPARE(doc->document().txtParser()->titleString(), QStringLiteral("a"));
        QTest::mouseClick(doc->importUi().importButton, Qt::LeftButton);
        settle();

        // The box is searched for first among the top-level windows and then among the data
        // window's children, so the test does not depend on how it is attached.
        QMessageBox *refusal = visibleTopLevel<QMessageBox>();
        if (!refusal)
            for (QMessageBox *box : doc->dataWindow()->findChildren<QMessageBox *>())
                if (box->isVisible())
                    refusal = box;
        QVERIFY(refusal);
        QCOMPARE(refusal->text(), QStringLiteral("photo.jpg is not a correct file"));
        QCOMPARE(refusal->informativeText(),
                 QStringLiteral("You need a tab separated text file in order to plot data"));
        // The next file's sheet has to wait until the refusal is dismissed.
        QVERIFY(!doc->importSheet()->isVisible());
        refusal->buttons().first()->click();
        settle();

        QVERIFY(doc->importSheet()->isVisible());
        QCOMPARE(doc->document().txtParser()->titleString(), QStringLiteral("b"));
        QTest::mouseClick(doc->importUi().importButton, Qt::LeftButton);
        settle();
        // The refused file leaves no series and does not stop the one after it.
        QCOMPARE(int(doc->document().fileArray().size()), 2);
        QCOMPARE(doc->document().fileArray()[0]->title(), QStringLiteral("a"));
        QCOMPARE(doc->document().fileArray()[1]->title(), QStringLiteral("b"));

        // Text alone is not taken.
        QMimeData text;
        text.setText(QStringLiteral("x\t1\t2\t3"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(doc->dataWindow(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void plotDragCarriesThePlotPDFAndAFile()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        // setRunner() belongs to the Qt presenter, so the shared presenter must be of that type
        // here.
        auto *drags = dynamic_cast<QtDragPresenter *>(&DragPresenter::shared());
        QVERIFY(drags);
        QByteArray pdf;
        QList<QUrl> urls;
        QStringList formats;
        bool pixmap = false;
        // The runner takes the place of the real drag loop, which would wait for a user. It copies
        // out what it needs because drag is just a reference for the length of the call, and it
        // answers IgnoreAction, as a drag dropped nowhere does.
        drags->setRunner([&](QDrag &drag) {
            formats = drag.mimeData()->formats();
            pdf = drag.mimeData()->data(Pasteboard::PDFType);
            urls = drag.mimeData()->urls();
            pixmap = !drag.pixmap().isNull();
            return Qt::IgnoreAction;
        });
        CanvasWidget *canvas = doc->canvasWidget();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->rect().center());
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->rect().center());
        // The runner captures this test's locals by reference, so it is removed before they go out
        // of scope.
        drags->setRunner(nullptr);

        QVERIFY2(!pdf.isEmpty(), qPrintable(formats.join(' ')));
        QVERIFY(formats.contains("image/png"));
        QVERIFY(pixmap);
        const auto page = PDFImageRep::imageRepWithData(pdf);
        QVERIFY(page);
        const Rect bounds = doc->document().plotView()->bounds();
        QCOMPARE(page->pageSize(), (Size{bounds.width, bounds.height}));
        QCOMPARE(urls.size(), 1);
        QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(),
                 QStringLiteral("Untitled (Plot).pdf"));
        // The file is still readable after the drag has ended, and holds the same bytes as the PDF
        // carried in the drag itself.
        QCOMPARE(readAll(urls[0].toLocalFile()), pdf);
        // Nothing was dropped: the plot is as it was.
        QCOMPARE(int(doc->document().fileArray().size()), 1);
    }

    void printingGoesIntoThePrinter()
    {
        // No series: whatever ink the page has is the template's.
        DocumentWindowController *doc = m_app->documentController().newDocument();
        settle();
        auto *printing = dynamic_cast<QtPrintPanel *>(PrintPanel::sharedPrintPanel());
        QVERIFY(printing);
        QTemporaryDir dir;
        const QString out = dir.filePath("printed.pdf");
        QString job;
        // The refused run comes first: once the accepted run has written the file, its absence
        // could no longer show that a cancelled print writes nothing.
        for (const bool accept : {false, true}) {
            // Stands in for the print dialog: it sends the printer's output to a PDF file and
            // returns the user's answer. The job name is noted in both rounds, and the last one is
            // compared below.
            printing->setDialogRunner([&](QPrintDialog &, QPrinter &printer) {
                job = printer.docName();
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(out);
                return accept;
            });
            doc->menuAction("printDocument:")->trigger();
            QCOMPARE(QFileInfo::exists(out), accept);
        }
        printing->setDialogRunner(nullptr);
        // The job is named after the plot window, as a print to a file is.
        QCOMPARE(job, QStringLiteral("Untitled (Plot)"));
        const auto page = PDFImageRep::imageRepWithContentsOfFile(out);
        QVERIFY(page);
        // The plot fills the page's width, centred: the template's triangle spans most of the
        // page's width and sits about its middle.
        const QImage printed = page->rasterOfSize(QSize(300, 424));
        // Grows into the smallest rectangle around all dark pixels; uniting an empty QRect with
        // the first pixel gives that pixel's own rectangle.
        QRect ink;
        for (int y = 0; y < printed.height(); ++y)
            for (int x = 0; x < printed.width(); ++x) {
                const QRgb c = printed.pixel(x, y);
                // Alpha is tested because a fully transparent pixel reads as black and would count
                // as ink. Pale colours are left out by the limit of 100 on each channel.
                if (qAlpha(c) > 128 && qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100)
                    ink |= QRect(x, y, 1, 1);
            }
        QVERIFY(!ink.isEmpty());
        // At a raster width of 300 the ink must be more than 180 pixels wide.
        QVERIFY2(ink.width() > printed.width() * 3 / 5, qPrintable(QString::number(ink.width())));
        // The middle is 150 across and 212 down, so the ink's centre may lie from 136 to 164
        // across and from 173 to 251 down.
        QVERIFY(qAbs(ink.center().x() - printed.width() / 2) < 15);
        QVERIFY2(qAbs(ink.center().y() - printed.height() / 2) < 40,
                 qPrintable(QString::number(ink.center().y())));
    }

private:
    // Rebuilt by init() and released by cleanup(), so it is non-null for the whole of each test.
    std::unique_ptr<AppController> m_app;
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(ExchangeWindowsTest)
#include "ExchangeWindowsTest.moc"
