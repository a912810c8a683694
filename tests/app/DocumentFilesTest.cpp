// SPDX-License-Identifier: GPL-3.0-or-later
// Saving, reopening, reverting, the recent documents, and closing and quitting with unsaved
// changes, through the document controller and the real windows.
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "FailingAllocations.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Alert.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include "ui_DataWindow.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace AppTestSupport;

class DocumentFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_session.setUp();
        // The replacement panel notes the suggested name and calls back before it returns. Saving
        // therefore finishes inside the controller's call, and the tests can check the result
        // without waiting.
        m_controller->setSavePanel([this](QWidget *, const QString &suggested,
                                          std::function<void(const QString &)> chosen) {
            m_suggested = suggested;
            chosen(m_saveAnswer);
        });
    }
    void cleanup() { m_session.tearDown(); }

    void saveThenReopen()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        importThroughSheet(*doc, exampleTable(QStringLiteral("sediments.txt")));
        const QStringList names = titles(*doc);
        const QRect frame(QGuiApplication::primaryScreen()->availableGeometry().topLeft() +
                              QPoint(30, 40),
                          QSize(420, 470));
        doc->plotWindow()->setGeometry(frame);
        settle();
        // The frame is read after settling, because the window may not keep the 420 by 470 asked
        // for: its height follows the canvas. The reopened window is compared with this one.
        const QRect savedFrame = doc->plotWindow()->frameGeometry();

        // Save on an untitled document asks for a name, suggesting the display name.
        m_saveAnswer = m_dir.filePath(QStringLiteral("rocks"));
        bool saved = false;
        m_controller->saveDocument(*doc, [&](bool ok) { saved = ok; });
        QVERIFY(saved);
        QCOMPARE(m_suggested, QStringLiteral("Untitled.corvane"));
        const QString path = m_dir.filePath(QStringLiteral("rocks.corvane"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!doc->document().isDocumentEdited());
        QCOMPARE(doc->plotWindow()->windowTitle(), QStringLiteral("rocks.corvane (Plot)[*]"));
        QCOMPARE(m_controller->recentDocuments().value(0), path);

        // Opening it again while it is open brings that document forward.
        QCOMPARE(m_controller->openFile(path), doc);
        // The document has just been saved, so it closes without a question and no alert has to be
        // answered.
        m_controller->closeDocument(*doc, nullptr);
        settle();
        QVERIFY(m_controller->documents().empty());

        // The empty window the application starts with gives way to the document.
        m_controller->newDocument();
        DocumentWindowController *reopened = m_controller->openFile(path);
        QVERIFY(reopened);
        QCOMPARE(int(m_controller->documents().size()), 1);
        settle();
        QCOMPARE(titles(*reopened), names);
        QVERIFY(!reopened->document().isDocumentEdited());
        QCOMPARE(reopened->dataWindow()->windowTitle(), QStringLiteral("rocks.corvane (Data)[*]"));
        // The first series is chosen; the plot window is where it was saved.
        QCOMPARE(reopened->dataUi().fileBrowser->model()->rowCount(), names.size());
        QCOMPARE(reopened->dataUi().fileBrowser->currentIndex().row(), 0);
        QCOMPARE(reopened->dataUi().tableView->model()->rowCount(),
                 int(reopened->document().fileArray()[0]->dataArray().size()));
        // Where it was saved and as wide; its height keeps the canvas square.
        const QRect reopenedFrame = reopened->plotWindow()->frameGeometry();
        QCOMPARE(reopenedFrame.topLeft(), savedFrame.topLeft());
        QCOMPARE(reopenedFrame.width(), savedFrame.width());
        const QWidget *canvas = reopened->canvasWidget();
        // Two pixels of difference are allowed between width and height, and a failure prints both
        // sizes.
        QVERIFY2(std::abs(canvas->width() - canvas->height()) <= 2,
                 qPrintable(QStringLiteral("%1x%2").arg(canvas->width()).arg(canvas->height())));
        // The recent documents menu offers it.
        QMenu menu;
        m_controller->fillOpenRecentMenu(menu);
        QCOMPARE(menu.actions().value(0)->text(), QStringLiteral("rocks.corvane"));
    }

    void aFileThatIsNoDocumentIsRefusedClearly()
    {
        const QString path = m_dir.filePath(QStringLiteral("broken.corvane"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes begin as a binary property list does, so the first eight alone do not give the
        // file away; it has to be refused for what follows them.
        file.write("bplist00 and then nothing a keyed archive holds");
        file.close();
        QVERIFY(!m_controller->openFile(path));
        // Exactly one alert is expected. It names the file in its title and gives a reason in its
        // message.
        QCOMPARE(m_alerts.shown().size(), std::size_t(1));
        QVERIFY(m_alerts.shown()[0].alert.title.contains(QStringLiteral("broken.corvane")));
        QVERIFY(!m_alerts.shown()[0].alert.message.isEmpty());
        m_alerts.answer(AlertDefaultReturn);
        QVERIFY(m_controller->documents().empty());
    }

    void aFolderOrADeviceIsRefusedWithItsReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << m_dir.path() << QStringLiteral("it is a folder, not a file");
        // Reading /dev/zero never reaches an end, so it has to be refused by its kind before its
        // content is read.
        QTest::newRow("device") << QStringLiteral("/dev/zero")
                                << QStringLiteral("it is a device, not a file or a pipe");
    }
    void aFolderOrADeviceIsRefusedWithItsReason()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        m_controller->openFile(path);
        QCOMPARE(m_alerts.shown().size(), std::size_t(1));
        const QString message = m_alerts.shown()[0].alert.message;
        QVERIFY2(message.contains(reason), qPrintable(message));
        m_alerts.answer(AlertDefaultReturn);
        // The test does not demand that no document is open, only that none holds a series from
        // the refused path.
        for (const auto &document : m_controller->documents())
            QVERIFY(document->document().fileArray().empty());
    }

    void aDocumentTooLargeForTheMemoryLeftIsRefusedWithTheReason_data()
    {
        QTest::addColumn<bool>("inSettingUp");
        QTest::newRow("reading the file") << false;
        QTest::newRow("setting up the windows") << true;
    }
    // Writes a large document, then opens it while big allocations fail, either in reading the
    // file or later in building the windows. Both must end in one alert and no half-open document,
    // and the same file must open once memory is there again.
    void aDocumentTooLargeForTheMemoryLeftIsRefusedWithTheReason()
    {
        QFETCH(bool, inSettingUp);
        // Allocations this large or larger fail: the point lists, not what Qt lives on.
        constexpr std::size_t kLarge = 64 * 1024;
        const QString path = m_dir.filePath(QStringLiteral("large.corvane"));
        {
            // The document lives only in this block, so it is gone before the allocations are
            // counted or made to fail.
            MyDocument large;
            large.makeWindowControllers();
            DataSet set;
            set.title = QStringLiteral("large");
            set.columnNames = Controller::defaultColumnTitles();
            for (int i = 0; i < 20000; ++i) {
                auto *p = new DataPoint();
                p->setHeight(DecimalNumber::fromFloat(float(i)));
                p->setTop(DecimalNumber::fromFloat(1.0f));
                p->setLeft(DecimalNumber::fromFloat(2.0f));
                p->setRight(DecimalNumber::fromFloat(3.0f));
                set.points.push_back(p);
            }
            large.performAddFiles(std::move(set));
            QVERIFY(large.writeToFile(path));
        }
        // Reading makes as many large blocks again; the next ones are the windows'.
        std::size_t reading = 0;
        // A trial read without windows counts the large blocks that reading needs. If it counts 5,
        // the first 5 are let through below and the sixth fails, which belongs to the windows. In
        // the other row the number stays 0, so the first large block of the reading fails.
        if (inSettingUp) {
            FailingAllocations::Counting counting(kLarge);
            QVERIFY(MyDocument().readFromFile(path));
            reading = counting.count();
        }
        DocumentWindowController *opened = nullptr;
        {
            // Allocations fail only inside this block; the checks after it have normal memory
            // again.
            FailingAllocations failing(kLarge, reading);
            opened = m_controller->openFile(path);
        }
        QVERIFY(!opened);
        QCOMPARE(m_alerts.shown().size(), std::size_t(1));
        QVERIFY(m_alerts.shown()[0].alert.title.contains(QStringLiteral("large.corvane")));
        const QString message = m_alerts.shown()[0].alert.message;
        QVERIFY2(message.contains(QStringLiteral("there is not enough memory for it")),
                 qPrintable(message));
        m_alerts.answer(AlertDefaultReturn);
        QVERIFY(m_controller->documents().empty());

        // The second try shows that the file itself is sound and that the failed one left nothing
        // behind that blocks opening it.
        opened = m_controller->openFile(path);
        QVERIFY(opened);
        QCOMPARE(int(opened->document().fileArray().size()), 1);
    }

    void closingAChangedDocumentAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("file");
        const QString file = QStringLiteral("closing.corvane");
        QTest::newRow("Cancel") << int(AlertAlternateReturn) << false << false << file;
        QTest::newRow("Don't Save") << int(AlertOtherReturn) << true << false << file;
        QTest::newRow("Save") << int(AlertDefaultReturn) << true << true << file;
        // A save that fails says so and keeps the document open, still changed.
        QTest::newRow("Save fails") << int(AlertDefaultReturn) << false << false
                                    << QStringLiteral("no such folder/closing.corvane");
    }
    void closingAChangedDocumentAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, written);
        QFETCH(QString, file);
        DocumentWindowController *doc = m_controller->newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        m_saveAnswer = m_dir.filePath(file);
        // The folder outlives a single row, so a file left there by an earlier one would spoil the
        // check of whether this row wrote anything.
        QFile::remove(m_saveAnswer);
        // Starts as the opposite of what is expected. For "Cancel" it is true and must become
        // false, so a callback that never comes fails the test too.
        bool result = !closed;
        m_controller->closeDocument(*doc, [&](bool ok) { result = ok; });
        QCOMPARE(m_alerts.pendingCount(), 1);
        // The question must belong to this document's data window.
        QCOMPARE(m_alerts.shown().back().window, &doc->document().windows()->dataWindow);
        QVERIFY(m_alerts.shown().back().alert.title.contains(QStringLiteral("\"Untitled\"")));
        m_alerts.answer(answer);
        settle();
        QCOMPARE(result, closed);
        QCOMPARE(m_controller->documents().empty(), closed);
        QCOMPARE(QFile::exists(m_saveAnswer), written);
        if (!closed) {
            QVERIFY(doc->document().isDocumentEdited());
            // Only the row whose save fails is both answered with Save and still open. A second
            // alert, now the last one shown, reports the failure.
            if (answer == AlertDefaultReturn)
                QVERIFY(m_alerts.shown().back().alert.title.contains(
                    QStringLiteral("could not be saved")));
        }
    }

    void quittingAsksAboutEachChangedDocument()
    {
        DocumentWindowController *first = m_controller->newDocument();
        m_controller->newDocument(); // unchanged: not asked about
        DocumentWindowController *third = m_controller->newDocument();
        importThroughSheet(*first, exampleTable(QStringLiteral("basalts.txt")));
        importThroughSheet(*third, exampleTable(QStringLiteral("sediments.txt")));
        // "Cancel" on the second question stops quitting; the first is closed by then.
        m_controller->terminate();
        QCOMPARE(m_alerts.pendingCount(), 1);
        m_alerts.answer(AlertOtherReturn);
        settle();
        QCOMPARE(m_alerts.pendingCount(), 1);
        // The second document is unchanged and passed over, so the next question is about the
        // third.
        QVERIFY(m_alerts.shown().back().alert.title.contains(QStringLiteral("Untitled 3")));
        m_alerts.answer(AlertAlternateReturn);
        settle();
        // The unchanged second document is still open beside the third: stopping at a question
        // leaves the documents not yet closed as they are.
        QCOMPARE(int(m_controller->documents().size()), 2);
        QCOMPARE(m_controller->documents().back().get(), third);
    }

    void revertReadsTheFileAgain()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        m_saveAnswer = m_dir.filePath(QStringLiteral("revert.corvane"));
        // No callback is needed, since the replacement panel answers at once and the file holds
        // one series before the second table is imported.
        m_controller->saveDocumentAs(*doc, nullptr);
        importThroughSheet(*doc, exampleTable(QStringLiteral("sediments.txt")));
        QCOMPARE(int(doc->document().fileArray().size()), 2);
        m_controller->revertDocumentToSaved(*doc);
        QCOMPARE(m_alerts.pendingCount(), 1);
        m_alerts.answer(AlertDefaultReturn);
        settle();
        QCOMPARE(int(m_controller->documents().size()), 1);
        // The controller is taken from the list again, because reverting may put a new one in
        // place of the one doc points to.
        DocumentWindowController *reverted = m_controller->documents().front().get();
        QCOMPARE(int(reverted->document().fileArray().size()), 1);
        QVERIFY(!reverted->document().isDocumentEdited());
    }

private:
    // Keeps the order of the series, so comparing two such lists checks their order as well as
    // their names.
    static QStringList titles(DocumentWindowController &doc)
    {
        QStringList names;
        for (const Controller *serie : doc.document().fileArray())
            names << serie->title();
        return names;
    }

    QTemporaryDir m_dir;
    // Nothing resets this between tests, so a test that saves under a new name sets it first.
    QString m_saveAnswer;
    QString m_suggested;
    DesktopSession m_session;
    // This reference and the next point into m_session, so it has to be declared before them. The
    // second refers to the pointer itself, not to the controller, and so still holds when setUp()
    // puts a new controller there.
    ScriptedAlertsRealSheets &m_alerts = m_session.alerts;
    std::unique_ptr<DocumentController> &m_controller = m_session.controller;
};

QTEST_MAIN(DocumentFilesTest)
#include "DocumentFilesTest.moc"
