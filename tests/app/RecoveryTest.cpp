// SPDX-License-Identifier: GPL-3.0-or-later
// Autosave and recovery across a real crash: Corvane is killed with SIGKILL after an edit and
// its autosave, and the next start recovers the edit; a damaged copy is listed as damaged and
// never stops the start.
#include "Recovery.h"
#include "AppTestSupport.h"
#include "AutosaveController.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "TestSupport.h"
#include "document/Autosave.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <string_view>

#include <sys/stat.h>

using namespace AppTestSupport;

// Checks autosaved copies from writing through crash, listing, recovery and removal, partly with
// the real program as a child process and partly with an AutosaveController inside the test. Both
// sides meet in one state folder, which init creates anew for each test and names in the
// environment, where the child finds it too. The crash tests let the child write a copy, kill it,
// and then read what it left through Autosave and Recovery. The later tests slow the taking of a
// copy to a few points a turn, so that an edit, a save or a close can fall in the middle of it.
class RecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_session.setUp();
        m_state = std::make_unique<QTemporaryDir>();
        // The variable is set in this process and inherited by the child through environment(), so
        // both look for copies in the same temporary folder.
        qputenv("XDG_STATE_HOME", m_state->path().toLocal8Bit());
        UserDefaults::standardUserDefaults().setObject(1, Autosave::kDelayKey);
        // The delay of one second must be on disk before a child starts, since another process
        // cannot see values held in memory here.
        UserDefaults::standardUserDefaults().synchronize();
    }
    void cleanup()
    {
        // The session goes first, while the variable still names the temporary folder, so work
        // done as its documents close stays inside that folder.
        m_session.tearDown();
        qunsetenv("XDG_STATE_HOME");
    }

    void killedAfterAnAutosaveRecoversTheEdit()
    {
        crashAfterAnAutosave();
        const std::vector<Autosave::Entry> entries = Autosave::entries();
        QCOMPARE(int(entries.size()), 1);
        QVERIFY2(!entries[0].damaged, qPrintable(entries[0].problem));
        QCOMPARE(entries[0].info.displayName, QStringLiteral("Untitled"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(Autosave::folder()).constData(), &st), 0);
        // The mask keeps just the permission bits and drops the file type that stat returns with
        // them. The folder must be open to its owner alone (0700), and the copy readable and
        // writable by its owner alone (0600).
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(::stat(QFile::encodeName(entries[0].path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // The next start recovers it: changed, untitled as it was, the imported series in it.
        AutosaveController autosave(*m_controller);
        // The result is the number of documents recovered: one good copy gives 1, and a damaged
        // copy gives 0 further down.
        QCOMPARE(Recovery::run(*m_controller, Recovery::Mode::RecoverAll), 1);
        QCOMPARE(int(m_controller->documents().size()), 1);
        DocumentWindowController &recovered = *m_controller->documents().front();
        MyDocument &doc = recovered.document();
        QVERIFY(doc.isDocumentEdited());
        QVERIFY(doc.fileName().isEmpty());
        QCOMPARE(doc.displayName(), QStringLiteral("Untitled"));
        QCOMPARE(int(doc.fileArray().size()), 1);
        // Counting opens and closes a probe document in the same controller, so it has to come
        // after the check above that just one document is open.
        QCOMPARE(doc.fileArray()[0]->dataArray().size(), importedPointCount());
        // The copy stays until the document is saved; saving writes the chosen file only.
        QVERIFY(QFile::exists(entries[0].path));
        const QString saved = m_dir.filePath("recovered.corvane");
        // This replaces the file dialog. The recovered document has no file name, so saving has to
        // ask for one, and the callback answers at once with the path in the temporary folder.
        m_controller->setSavePanel(
            [saved](QWidget *, const QString &, std::function<void(const QString &)> chosen) {
                chosen(saved);
            });
        bool done = false;
        m_controller->saveDocument(recovered, [&done](bool ok) { done = ok; });
        settle();
        QVERIFY(done);
        QVERIFY(QFile::exists(saved));
        QVERIFY(!doc.isDocumentEdited());
        // Once the document is saved its copy is gone, so the next start has nothing to offer.
        QVERIFY(Autosave::entries().empty());
    }

    void aCopyOfASavedDocumentRecoversWithItsPathAndNeverTouchesTheFile()
    {
        // A document saved, then changed: the copy knows its file, and the file stays as saved.
        AutosaveController autosave(*m_controller);
        DocumentWindowController *document = m_controller->newDocument();
        importThroughSheet(*document, exampleTable(QStringLiteral("basalts.txt")));
        const QString path = m_dir.filePath("basalts.corvane");
        QVERIFY(document->document().writeToFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes as saved are kept for comparison, because a copy written over the user's own
        // file would still leave a readable document there.
        const QByteArray before = file.readAll();
        file.close();
        document->document().serieNameField()->setStringValue(QStringLiteral("Renamed"));
        // Setting the field changes just the text shown; changeName then takes it over as the
        // series title and marks the document as changed.
        document->document().changeName();
        QVERIFY(document->document().isDocumentEdited());
        autosave.autosaveNow(*document);
        QTRY_COMPARE(autosave.writesInFlight(), 0);
        const std::vector<Autosave::Entry> entries = Autosave::entries();
        // This process wrote the copy itself, and it is listed although the process still runs.
        // The copy of another running process is not listed, as crashAfterAnAutosave checks.
        QCOMPARE(int(entries.size()), 1);
        QCOMPARE(entries[0].info.fileName, path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // A second controller plays the next start while the first still holds the changed
        // document, so the title read below can only come from the copy.
        DocumentController next;
        QVERIFY(Recovery::recover(next, entries[0]));
        MyDocument &doc = next.documents().front()->document();
        QCOMPARE(doc.fileName(), path);
        QVERIFY(doc.isDocumentEdited());
        QCOMPARE(doc.fileArray()[0]->title(), QStringLiteral("Renamed"));
        next.documents().front()->dataWindow()->close();
        // Closing the first without saving removes the copy.
        m_controller.reset();
        settle();
        QVERIFY(!QFile::exists(entries[0].path));
    }

    void aDamagedCopyIsListedAsDamagedAndNeverStopsTheStart()
    {
        crashAfterAnAutosave();
        std::vector<Autosave::Entry> entries = Autosave::entries();
        QCOMPARE(int(entries.size()), 1);
        QFile copy(entries[0].path);
        QVERIFY(copy.open(QIODevice::ReadWrite));
        // Cutting the file to half its length damages the data but leaves the description beside
        // it alone, which is why the row can still begin with the document's name.
        QVERIFY(copy.resize(copy.size() / 2));
        copy.close();

        entries = Autosave::entries();
        QCOMPARE(int(entries.size()), 1);
        QVERIFY(entries[0].damaged);
        RecoverDialog dialog(entries);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Recover Documents"));
        QVERIFY(dialog.rowText(0).startsWith(QStringLiteral("Untitled")));
        QVERIFY(dialog.rowText(0).contains(QStringLiteral("(damaged")));
        QVERIFY(!dialog.findChild<QRadioButton *>(QStringLiteral("Recover0"))->isEnabled());
        QCOMPARE(dialog.choice(0), Recovery::Choice::Later);
        dialog.setChoice(0, Recovery::Choice::Recover);
        // Asking for recovery has no effect on a damaged row, even from code that goes past the
        // disabled button: the choice stays Later, so the copy is neither opened nor discarded.
        QCOMPARE(dialog.choice(0), Recovery::Choice::Later);

        // Recovering everything opens nothing and keeps the copy for a later look.
        QCOMPARE(Recovery::run(*m_controller, Recovery::Mode::RecoverAll), 0);
        QVERIFY(m_controller->documents().empty());
        QVERIFY(QFile::exists(entries[0].path));
        // The real program starts with it, recovering, and runs on.
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(TestSupport::binDir() + QStringLiteral("/corvane"), {"--recover"});
        QVERIFY(app.waitForStarted());
        // A program that stopped because of the damaged copy would have ended within this wait,
        // and the state below would no longer be Running.
        QTest::qWait(1500);
        QCOMPARE(app.state(), QProcess::Running);
        app.kill();
        app.waitForFinished();
        QVERIFY(QFile::exists(entries[0].path));

        // --no-recover discards, without asking, the damaged copy and a good one beside it.
        MyDocument good;
        good.makeWindowControllers();
        // The empty first value of the description means that the document was never saved to a
        // file; the 4 is its number among the untitled documents.
        QVERIFY(Autosave::write(Autosave::newId(),
                                good.dataRepresentationOfType(DocumentFile::kTypeName),
                                {"", "Untitled 4", 4, QDateTime::currentDateTimeUtc(), {}}));
        QCOMPARE(int(Autosave::entries().size()), 2);
        QProcess discarding;
        discarding.setProcessEnvironment(environment());
        discarding.start(TestSupport::binDir() + QStringLiteral("/corvane"), {"--no-recover"});
        QVERIFY(discarding.waitForStarted());
        // The child does the discarding in its own time, so the folder is polled for up to 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(Autosave::entries().empty(), 20000);
        // The folder is also read directly, since entries() can leave out files that exist, such
        // as those of a running process. Data and description must both be gone.
        QVERIFY(QDir(Autosave::folder()).entryList({"*.corvane", "*.json"}, QDir::Files).isEmpty());
        QTest::qWait(500);
        QCOMPARE(discarding.state(), QProcess::Running);
        discarding.kill();
        discarding.waitForFinished();
    }

    void eachCopyHasItsOwnChoice()
    {
        // Three copies of one document under three names, newest first in the dialog.
        DocumentWindowController *made = m_controller->newDocument();
        importThroughSheet(*made, exampleTable(QStringLiteral("basalts.txt")));
        const QByteArray bytes = made->document().dataRepresentationOfType(QString());
        // With its changes cleared the document closes without asking whether to save, a question
        // nobody would answer here.
        made->document().updateChangeCount(ChangeKind::Cleared);
        m_controller->closeDocument(*made, nullptr);
        settle();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList names{"Recovered", "Discarded", "Kept"};
        QStringList ids;
        for (int i = 0; i < names.size(); ++i) {
            ids << Autosave::newId();
            // One fixed time is used for the three copies, each 60 seconds older than the one
            // before: 0, -60 and -120 seconds. Newest first therefore gives rows 0, 1 and 2 in the
            // order of the names. The numbers stored with them are 2, 3 and 4.
            QVERIFY(Autosave::write(ids.back(), bytes,
                                    {"", names[i], i + 2, now.addSecs(-60 * i), {}}));
        }
        bool answered = false;
        // The timer has to be queued before run is called, because run blocks in the dialog until
        // it is accepted. The lambda then fires inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&answered] {
            auto *dialog = qobject_cast<RecoverDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Recover Documents"));
            QVERIFY(dialog->rowText(0).startsWith(QStringLiteral("Recovered")));
            QVERIFY(dialog->rowText(2).startsWith(QStringLiteral("Kept")));
            QTest::mouseClick(dialog->findChild<QRadioButton *>(QStringLiteral("Discard1")),
                              Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QRadioButton *>(QStringLiteral("Later2")),
                              Qt::LeftButton);
            // Row 0 was not clicked, so this also shows that a good copy starts out as Recover.
            QCOMPARE(dialog->choice(0), Recovery::Choice::Recover);
            QCOMPARE(dialog->choice(1), Recovery::Choice::Discard);
            QCOMPARE(dialog->choice(2), Recovery::Choice::Later);
            answered = true;
            dialog->accept();
        });
        QCOMPARE(Recovery::run(*m_controller, Recovery::Mode::Ask), 1);
        // A failed check inside the lambda returns from the lambda alone, so this flag shows that
        // it got through to the end.
        QVERIFY(answered);
        QCOMPARE(int(m_controller->documents().size()), 1);
        const MyDocument &recovered = m_controller->documents().front()->document();
        // The name is built from the stored number and not from the stored display name: the first
        // copy was called "Recovered" with number 2, and comes back as "Untitled 2".
        QCOMPARE(recovered.displayName(), QStringLiteral("Untitled 2"));
        QVERIFY(recovered.isDocumentEdited());
        // A recovered copy stays on disk because its document is not saved yet; of the other two,
        // just the discarded one is removed.
        QVERIFY(QFile::exists(Autosave::dataPath(ids[0])));
        QVERIFY(!QFile::exists(Autosave::dataPath(ids[1])));
        QVERIFY(QFile::exists(Autosave::dataPath(ids[2])));
        // Recovered again beside it, the same copy takes a number of its own.
        QVERIFY(Recovery::recover(*m_controller, Autosave::entries()[0]));
        QCOMPARE(m_controller->documents().back()->document().displayName(),
                 QStringLiteral("Untitled"));
        // Later is asked about again at the next start.
        QCOMPARE(int(Autosave::entries().size()), 2);
    }

    // The copy is taken a few points at a turn. A change between turns drops what was taken; the
    // one copy written is the document after the change, whether the change was an edit (the
    // timer starts anew) or none (a selection: taken again after a quiet moment).
    void aChangeBetweenTurnsTakesTheCopyAgainAsTheDocumentIsAfter()
    {
        AutosaveController autosave(*m_controller);
        autosave.setPointsPerTurn(3);
        QSignalSpy copies(&autosave, &AutosaveController::autosaved);
        DocumentWindowController *document = m_controller->newDocument();
        importThroughSheet(*document, exampleTable(QStringLiteral("basalts.txt")));
        MyDocument &doc = document->document();
        // With 3 points a turn, more than 6 points need at least three turns: 7 points would go as
        // 3, 3 and 1. That leaves room for a change before the last turn.
        QVERIFY(doc.fileArray()[0]->dataArray().size() > 6);
        const auto copyNow = [] {
            const std::vector<Autosave::Entry> entries = Autosave::entries();
            // Anything but exactly one copy gives empty bytes, which cannot equal a document's
            // data, so the comparisons below fail in that case.
            if (entries.size() != 1)
                return QByteArray();
            QFile file(entries[0].path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        autosave.autosaveNow(*document);
        // A copy still being taken already counts as in flight, before any of it is written. The
        // event loop has not run since, so the edit below lands in the middle of it.
        QCOMPARE(autosave.writesInFlight(), 1);
        doc.serieNameField()->setStringValue(QStringLiteral("Renamed"));
        doc.changeName();
        QTRY_COMPARE_WITH_TIMEOUT(copies.count(), 1, 10000);
        // The second argument of the signal tells whether the copy was written; the count alone
        // would also accept a failed write.
        QVERIFY(copies.at(0).at(1).toBool());
        QCOMPARE(autosave.writesInFlight(), 0);
        QCOMPARE(copyNow(), doc.dataRepresentationOfType(DocumentFile::kTypeName));

        // No edit, so no timer: a selection between turns.
        autosave.autosaveNow(*document);
        doc.plotView()->selectAllPoints();
        settle();
        // Still 1: the selection dropped the copy under way, and the new one waits for the quiet
        // period, which settle does not outlast.
        QCOMPARE(copies.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(copies.count(), 2, 10000);
        QCOMPARE(autosave.writesInFlight(), 0);
        const QByteArray selected = doc.dataRepresentationOfType(DocumentFile::kTypeName);
        QCOMPARE(copyNow(), selected);
        // Waiting half a second beyond the quiet period shows that the selection led to one copy
        // and not to another after it.
        QTest::qWait(AutosaveController::kQuietMilliseconds + 500);
        QCOMPARE(copies.count(), 2);
    }

    // A large document's copy waits for the room a worker makes for its records, then is taken
    // in turns: the copy is the document.
    void aLargeDocumentsCopyIsTheDocument()
    {
        AutosaveController autosave(*m_controller);
        QSignalSpy copies(&autosave, &AutosaveController::autosaved);
        DocumentWindowController *document = m_controller->newDocument();
        MyDocument &doc = document->document();
        DataSet set;
        set.title = QStringLiteral("generated");
        set.columnNames = {"Sample", "Age", "SiO2", "MgO", "FeO"};
        for (int i = 0; i < 150000; ++i) {
            auto *p = new DataPoint();
            p->setSample(QStringLiteral("g%1").arg(i));
            // The remainders give varied but repeatable values, and the + 1 keeps top, left and
            // right above zero. For i = 1000 the height is 3, the top 13, the left 7 and the right
            // 1.
            p->setHeight(DecimalNumber::fromFloat(float(i % 997)));
            p->setTop(DecimalNumber::fromFloat(float(i % 13 + 1)));
            p->setLeft(DecimalNumber::fromFloat(float(i % 7 + 1)));
            p->setRight(DecimalNumber::fromFloat(float(i % 5 + 1)));
            set.points.push_back(p);
        }
        // The points were made with new and are not deleted here; they move into the document
        // together with the set.
        doc.performAddFiles(std::move(set));
        QVERIFY(doc.isDocumentEdited());
        autosave.autosaveNow(*document);
        QTRY_COMPARE_WITH_TIMEOUT(copies.count(), 1, 20000);
        QVERIFY(copies.at(0).at(1).toBool());
        const std::vector<Autosave::Entry> entries = Autosave::entries();
        QCOMPARE(int(entries.size()), 1);
        QFile file(entries[0].path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), doc.dataRepresentationOfType(DocumentFile::kTypeName));
    }

    // Saved, closed without saving, or quit while its copy is being taken: nothing is written,
    // and nothing is left.
    void savedOrClosedWhileTheCopyIsTakenWritesNothing()
    {
        // Quit has to come last, because it destroys the controller that the other two ways still
        // need to make their document.
        for (const char *how : {"save", "close", "quit"}) {
            // The view compares by content; comparing the bare pointer with a literal would
            // compare addresses.
            const std::string_view way(how);
            AutosaveController autosave(*m_controller);
            autosave.setPointsPerTurn(2);
            QSignalSpy copies(&autosave, &AutosaveController::autosaved);
            DocumentWindowController *document = m_controller->newDocument();
            importThroughSheet(*document, exampleTable(QStringLiteral("basalts.txt")));
            autosave.autosaveNow(*document);
            QCOMPARE(autosave.writesInFlight(), 1);
            if (way == "save") {
                const QString path = m_dir.filePath("saved-while-taken.corvane");
                m_controller->setSavePanel(
                    [path](QWidget *, const QString &,
                           std::function<void(const QString &)> chosen) { chosen(path); });
                bool saved = false;
                m_controller->saveDocument(*document, [&saved](bool ok) { saved = ok; });
                // No events are run in between, so the save has finished by the time saveDocument
                // returns, while the copy is still unfinished.
                QVERIFY(saved);
            } else if (way == "close") {
                // The answer is scripted before closing, since the document has unsaved changes
                // and closing it asks. This button closes without saving.
                m_session.alerts.script({AlertOtherReturn});
                m_controller->closeDocument(*document, nullptr);
            } else {
                m_controller.reset();
            }
            // Dropped at the next turn at the latest.
            QTRY_COMPARE(autosave.writesInFlight(), 0);
            // A copy taken again after the quiet period would show up within this wait, so a count
            // of 0 means it was dropped and not just put off.
            QTest::qWait(AutosaveController::kQuietMilliseconds + 500);
            QCOMPARE(copies.count(), 0);
            QVERIFY2(
                QDir(Autosave::folder()).entryList({"*.corvane", "*.json"}, QDir::Files).isEmpty(),
                how);
            settle();
        }
    }

private:
    static QProcessEnvironment environment()
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run without a display; the rest of the
        // environment, the state folder included, is passed on as it is.
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }
    /// Corvane imports a table at once, autosaves it a second later and is killed.
    void crashAfterAnAutosave()
    {
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(TestSupport::binDir() + QStringLiteral("/corvane"),
                  {"--no-recover", "--import", exampleTable(QStringLiteral("basalts.txt"))});
        QVERIFY(app.waitForStarted());
        // Its copy is not listed while it runs; the copy comes after its description.
        const auto written = [] {
            const QFileInfoList copies =
                QDir(Autosave::folder()).entryInfoList({"*.corvane"}, QDir::Files);
            // A file can exist before its contents do, so the size must be above zero before the
            // program is killed.
            return !copies.isEmpty() && copies.front().size() > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(written(), 20000);
        // Still running, it keeps its copy to itself.
        QVERIFY(Autosave::entries().empty());
        // On Unix this sends SIGKILL, which a process cannot catch, so the program gets no chance
        // to save or to remove its copy.
        app.kill();
        QVERIFY(app.waitForFinished());
        // This tells the kill from a program that had already ended by itself.
        QCOMPARE(app.exitStatus(), QProcess::CrashExit);
    }
    // Imports the same table in a passing document and counts its points, so the expected number
    // follows the example file. The document is closed again with its changes cleared, so that no
    // question is asked and no changed document stays behind.
    std::size_t importedPointCount()
    {
        DocumentWindowController *probe = m_controller->newDocument();
        importThroughSheet(*probe, exampleTable(QStringLiteral("basalts.txt")));
        const std::size_t n = probe->document().fileArray()[0]->dataArray().size();
        probe->document().updateChangeCount(ChangeKind::Cleared);
        m_controller->closeDocument(*probe, nullptr);
        settle();
        return n;
    }

    DesktopSession m_session;
    std::unique_ptr<DocumentController> &m_controller = m_session.controller;
    // Held by pointer so that init can replace it: each test starts with no copies from the one
    // before.
    std::unique_ptr<QTemporaryDir> m_state;
    QTemporaryDir m_dir;
};

QTEST_MAIN(RecoveryTest)
#include "RecoveryTest.moc"
