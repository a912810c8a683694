// SPDX-License-Identifier: GPL-3.0-or-later
// Documents that store crafted templates, opened in the desktop application beside a document
// with unsaved work.
#include "AppTestSupport.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "HostileTemplates.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "plotview/PDFView.h"
#include "series/Controller.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace AppTestSupport;

// Writes each crafted PDF template into a document file, opens that file through the controller
// and checks that the rest of the session does not suffer. A second document with an unsaved
// import stays open throughout, and its point count and changed state are compared at the end.
// Each template name becomes one data row with a flag that says whether it must be refused or
// drawn. The session is set up and torn down around each row, so no open document carries over to
// the next.
class HostileTemplatesWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_session.setUp(); }
    void cleanup() { m_session.tearDown(); }

    void opensOverThePlainTriangleOrTheDrawingAndLeavesTheOthersAlone_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("refused");
        // These names must match the template names letter for letter: a template not found here
        // is expected to be drawn, with no alert.
        const QStringList refused = {"HugeImage", "NestedForms", "InflateBomb"};
        for (const HostileTemplates::Template &t : HostileTemplates::all())
            QTest::newRow(t.name) << t.pdf() << refused.contains(QLatin1String(t.name));
    }

    // Each opens within 12 s, the application and its helper within 1 GiB together; a refused
    // template leaves the plain triangle and an alert on the plot window that says why.
    void opensOverThePlainTriangleOrTheDrawingAndLeavesTheOthersAlone()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, refused);
        DocumentWindowController *other = m_controller->newDocument();
        importThroughSheet(*other, exampleTable(QStringLiteral("basalts.txt")));
        QVERIFY(other->document().isDocumentEdited());
        const std::size_t points = other->document().fileArray()[0]->dataArray().size();

        MyDocument saved;
        // The template bytes go straight into the record, so the crafted PDF is first loaded when
        // the file is opened below.
        saved.plotWindowArray() = TemplateRecord{QString(), QString(), pdf};
        const QString path = m_dir.filePath(QStringLiteral("stored.corvane"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saved.dataRepresentationOfType(DocumentFile::kTypeName));
        file.close();

        HostileTemplates::PeakMemory memory(getpid());
        QElapsedTimer clock;
        clock.start();
        DocumentWindowController *opened = m_controller->openFile(path);
        QVERIFY(opened);
        settle();
        // Grabbing the window makes it paint, so the cost of drawing the template counts towards
        // the time and memory limits too.
        opened->plotWindow()->grab();
        QVERIFY(clock.elapsed() < 12000);
        QVERIFY(memory.stop() < (qint64(1) << 30));

        MyDocument &document = opened->document();
        QCOMPARE(document.plotView()->PDFRepImage() == nullptr, refused);
        if (refused) {
            QCOMPARE(m_alerts.pendingCount(), 1);
            const auto &shown = m_alerts.shown().back();
            // The alert belongs to the plot window of the opened document, not to the document
            // with unsaved work.
            QCOMPARE(shown.window, &document.windows()->plotWindow);
            QCOMPARE(shown.alert.title,
                     QStringLiteral("The template of this document cannot be shown"));
            QVERIFY(shown.alert.message.startsWith(QStringLiteral("Reason: it")));
            m_alerts.answer(AlertDefaultReturn);
        } else {
            QCOMPARE(m_alerts.pendingCount(), 0);
        }
        QCOMPARE(int(m_controller->documents().size()), 2);
        QVERIFY(other->document().isDocumentEdited());
        QCOMPARE(other->document().fileArray()[0]->dataArray().size(), points);
    }

private:
    QTemporaryDir m_dir;
    DesktopSession m_session;
    ScriptedAlertsRealSheets &m_alerts = m_session.alerts;
    // A reference to the session's own pointer, so it follows each new controller that setUp
    // makes.
    std::unique_ptr<DocumentController> &m_controller = m_session.controller;
};

QTEST_MAIN(HostileTemplatesWindowTest)
#include "HostileTemplatesWindowTest.moc"
