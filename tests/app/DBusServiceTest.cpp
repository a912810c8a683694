// SPDX-License-Identifier: GPL-3.0-or-later
// The text-import service on a private session bus (the test runs under dbus-run-session): the
// D-Bus method and the `corvane --import-text` client reach a document's import sheet.
#include "AppController.h"
#include "AppTestSupport.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "TestSupport.h"
#include "TextImportService.h"
#include "document/MyDocument.h"
#include "series/Controller.h"
#include "textimport/TXTParser.h"

#include "ui_ImportSheet.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace AppTestSupport;

namespace {

// Starts an application with its text-import service for each test and sends it tables from
// outside, either by a D-Bus call on a second connection or by running the client as a separate
// process. A text that arrives goes to a document's import sheet, or waits in a queue while a
// sheet is open. The service lives on the test's own thread, so the tests wait in ways that keep
// events running. The last two tests run the program itself, once as the service's new owner and
// once with no bus to reach.
const QString kTable = QStringLiteral("Name\tH\tA\tB\tC\rs1\t1\t10\t20\t30\rs2\t2\t5\t5\t5\r");

/// A connection of its own, as another program's: the call goes through the bus daemon.
QDBusConnection otherProgram()
{
    // Qt keeps connections by name, so the tests that use this one end by disconnecting "other";
    // the next call then opens a new connection.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
}

} // namespace

class DBusServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // A skip in initTestCase() skips the whole class, so a missing bus is reported once and not as
    // a failure of each test.
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus: run under dbus-run-session");
    }
    void init()
    {
        freshEnvironment();
        m_app = std::make_unique<AppController>();
        // Keeps the application running when a test leaves it without documents.
        m_app->documentController().setQuitsWithLastDocument(false);
        QVERIFY(m_app->startTextImportService());
    }
    void cleanup()
    {
        // Destroying the application also gives up the service name on the bus, which leaves it
        // free for the next init() to claim.
        m_app.reset();
        settle();
    }

    void methodHandsTheTextToTheLastDocumentsSheet()
    {
        DocumentController &documents = m_app->documentController();
        documents.newDocument();
        DocumentWindowController *last = documents.newDocument();
        settle();
        QDBusConnection bus = otherProgram();
        QVERIFY(bus.interface()->isServiceRegistered(TextImportService::kServiceName));
        QDBusMessage call = QDBusMessage::createMethodCall(
            TextImportService::kServiceName, TextImportService::kObjectPath,
            TextImportService::kInterface, QStringLiteral("ImportText"));
        call << kTable;
        // A blocking call would stop the very thread that has to answer it. The call is therefore
        // asynchronous, and QTRY_VERIFY runs the event loop until the reply is in.
        QDBusPendingCallWatcher watcher(bus.asyncCall(call));
        QTRY_VERIFY(watcher.isFinished());
        QVERIFY2(!watcher.isError(), qPrintable(watcher.error().message()));
        QTRY_VERIFY(last->importSheet()->isVisible());
        QCOMPARE(last->document().txtParser()->titleString(), QStringLiteral("New imported data"));
        QCOMPARE(QString::fromUtf8(last->document().txtParser()->captionString()), kTable);
        QTest::mouseClick(last->importUi().importButton, Qt::LeftButton);
        settle();
        QCOMPARE(int(last->document().fileArray().size()), 1);
        // The table has a heading row and the rows s1 and s2, so two points are expected; the
        // heading is not data.
        QCOMPARE(int(last->document().fileArray()[0]->dataArray().size()), 2);

        // While that document's sheet is open, the next text waits for it to close, and then
        // comes up in it: one sheet at a time.
        last->document().txtParser()->getDataFromPboard(kTable);
        settle();
        const std::size_t before = documents.documents().size();
        QDBusPendingCallWatcher again(bus.asyncCall(call));
        QTRY_VERIFY(again.isFinished());
        QVERIFY2(!again.isError(), qPrintable(again.error().message()));
        // That nothing happens cannot be polled for, so the test waits a fixed half second. The
        // reply has already come by then: a call succeeds once its text is accepted, not once it
        // is shown.
        QTest::qWait(500);
        QCOMPARE(documents.documents().size(), before);
        QCOMPARE(m_app->textImportService().pendingCount(), 1);
        // Cancelling frees the sheet just as importing does, and the waiting text then moves from
        // the queue into it.
        QTest::mouseClick(last->importUi().cancelButton, Qt::LeftButton);
        QTRY_COMPARE(m_app->textImportService().pendingCount(), 0);
        QTRY_VERIFY(last->importSheet()->isVisible());
        QCOMPARE(documents.documents().size(), before);
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    void aFloodOfTextsWaitsInABoundedQueue()
    {
        DocumentController &documents = m_app->documentController();
        DocumentWindowController *doc = documents.newDocument();
        settle();
        QDBusConnection bus = otherProgram();
        // Sends a table whose row is named after n, so the sheet can later be matched to the call.
        // The result is empty on success, the D-Bus error name on refusal, or "no answer" after
        // about 10 seconds (1000 waits of 10 ms).
        const auto send = [&bus](int n) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                TextImportService::kServiceName, TextImportService::kObjectPath,
                TextImportService::kInterface, QStringLiteral("ImportText"));
            call << QStringLiteral("Name\tH\tA\tB\tC\rtext%1\t1\t10\t20\t30\r").arg(n);
            QDBusPendingCallWatcher watcher(bus.asyncCall(call));
            // The service answers on this thread: its events must run meanwhile.
            for (int wait = 0; wait < 1000 && !watcher.isFinished(); ++wait)
                QTest::qWait(10);
            if (!watcher.isFinished())
                return QStringLiteral("no answer");
            return watcher.isError() ? watcher.error().name() : QString();
        };
        // Text 0 goes straight into the sheet and takes no place in the queue, so the full number
        // of places is still free for the loop below.
        QCOMPARE(send(0), QString());
        QTRY_VERIFY(doc->importSheet() && doc->importSheet()->isVisible());
        const auto openSheets = [&documents]() {
            int open = 0;
            for (const auto &d : documents.documents())
                open += d->importSheet() && d->importSheet()->isVisible() ? 1 : 0;
            return open;
        };
        // Sixteen more wait behind the open sheet; the next one is refused.
        for (int n = 1; n <= TextImportService::kMostPending; ++n)
            QCOMPARE(send(n), QString());
        QCOMPARE(send(99), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
        settle();
        QCOMPARE(int(documents.documents().size()), 1);
        QCOMPARE(m_app->textImportService().pendingCount(), TextImportService::kMostPending);

        // Each import brings the next text, in the order sent, and frees a place.
        for (int n = 1; n <= 3; ++n) {
            // Importing text 0 brings up text 1 and leaves 15 of 16 waiting; after three rounds 13
            // wait, texts 0 to 2 are series, and text 3 is in the sheet.
            QTest::mouseClick(doc->importUi().importButton, Qt::LeftButton);
            QTRY_COMPARE(m_app->textImportService().pendingCount(),
                         TextImportService::kMostPending - n);
            QTRY_COMPARE(openSheets(), 1);
            QVERIFY(doc->document().txtParser()->captionString().contains(
                QStringLiteral("text%1").arg(n).toUtf8()));
        }
        QCOMPARE(int(doc->document().fileArray().size()), 3);
        // Three places are free again, so the service accepts where it refused text 99 before.
        QCOMPARE(send(100), QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }

    void clientReachesTheRunningCorvane()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        settle();
        QProcess client;
        client.setProgram(TestSupport::binDir() + QStringLiteral("/corvane"));
        client.setArguments({QStringLiteral("--import-text")});
        client.start();
        QVERIFY(client.waitForStarted());
        // Latin-1 bytes, as an old spreadsheet writes them.
        client.write(QStringLiteral("Name\tH\tA\tB\tC\rGneiß\t1\t10\t20\t30\r").toLatin1());
        // Closing the channel gives the client its end of input.
        client.closeWriteChannel();
        // Polling the state keeps this thread answering D-Bus calls while the client runs;
        // waitForFinished() would block the service the client is calling.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
        QCOMPARE(client.exitCode(), 0);
        QTRY_VERIFY(doc->importSheet()->isVisible());
        QVERIFY(doc->document().txtParser()->captionString().contains("Gnei\xc3\x9f"));
    }

    void clientStartsCorvaneWhenNoneRuns()
    {
        // The application from init() owns the service name and would take the text itself, so it
        // has to go first.
        m_app.reset();
        settle();
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY(!bus->isServiceRegistered(TextImportService::kServiceName));
        QProcess started;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        started.setProcessEnvironment(environment);
        started.start(TestSupport::binDir() + QStringLiteral("/corvane"), {"--import-text"});
        QVERIFY(started.waitForStarted());
        started.write(kTable.toUtf8());
        started.closeWriteChannel();
        // The client became Corvane: it runs on, offering the service itself.
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(TextImportService::kServiceName), 20000);
        // The owner's process id must be that of the process started here, which shows that it did
        // not hand the service to another process.
        QCOMPARE(bus->servicePid(TextImportService::kServiceName).value(),
                 uint(started.processId()));
        QCOMPARE(started.state(), QProcess::Running);
        started.terminate();
        QVERIFY(started.waitForFinished(10000));
    }

    void withoutABusCorvaneRunsAndSaysSo()
    {
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The address names a socket that does not exist, so the program cannot reach the real
        // session bus, where the application from init() is still registered.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        app.setProcessEnvironment(environment);
        app.start(TestSupport::binDir() + QStringLiteral("/corvane"), {});
        QVERIFY(app.waitForStarted());
        QByteArray said;
        // Each read empties the error channel, so the pieces are added up; the message may arrive
        // split over several tries.
        QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardError()).contains("bus"), 20000);
        QCOMPARE(app.state(), QProcess::Running);
        app.terminate();
        app.waitForFinished(5000);
        said += app.readAllStandardError();
        const QList<QByteArray> lines = said.trimmed().split('\n');
        QByteArrayList ours;
        // Qt or its plugins may write lines of their own to the same channel. Only those with the
        // program's prefix are counted, and there must be exactly one.
        for (const QByteArray &line : lines)
            if (line.startsWith("corvane:"))
                ours.append(line);
        QCOMPARE(ours.size(), 1);
        QVERIFY(ours[0].contains("session bus"));
    }

private:
    std::unique_ptr<AppController> m_app;
    // Serves as the configuration folder of the started programs, so they neither read nor change
    // the user's settings.
    QTemporaryDir m_config;
};

QTEST_MAIN(DBusServiceTest)
#include "DBusServiceTest.moc"
