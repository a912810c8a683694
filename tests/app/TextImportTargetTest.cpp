// SPDX-License-Identifier: GPL-3.0-or-later
// Where text from another program goes: the newest open document, or a new one when that
// document is busy importing; the document controller's one list of documents decides.
#include "AppTestSupport.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "TextImportService.h"
#include "document/MyDocument.h"
#include "platform/Alert.h"
#include "textimport/TXTParser.h"

#include <QTest>

using namespace AppTestSupport;

class TextImportTargetTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_session.setUp(); }
    void cleanup()
    {
        m_session.tearDown();
        settle();
    }

    void textGoesToTheNewestOpenDocumentNotOneBusyImporting()
    {
        DocumentController &documents = *m_session.controller;
        TextImportService service(documents);
        DocumentWindowController *first = documents.newDocument();
        DocumentWindowController *second = documents.newDocument();
        QCOMPARE(service.importText(QStringLiteral("a\tb\tc\td\te\n")), second);
        settle();
        QVERIFY(second->document().isImporting());

        // The newest one's sheet is open: the text opens a document of its own.
        DocumentWindowController *third = service.importText(QStringLiteral("a\tb\tc\td\te\n"));
        QVERIFY(third != nullptr);
        QVERIFY(third != first && third != second);
        QCOMPARE(int(documents.documents().size()), 3);
        settle();
        third->document().txtParser()->parseTXT(nullptr);
        second->document().txtParser()->parseTXT(nullptr);
        settle();

        // With the newest closed (its import not saved), the one before it is the newest.
        m_session.alerts.script({AlertOtherReturn});
        bool closed = false;
        documents.closeDocument(*third, [&closed](bool done) { closed = done; });
        settle();
        QVERIFY(closed);
        QCOMPARE(service.importText(QStringLiteral("a\tb\tc\td\te\n")), second);
        settle();
        second->document().txtParser()->parseTXT(nullptr);
        settle();
    }

private:
    DesktopSession m_session;
};

QTEST_MAIN(TextImportTargetTest)
#include "TextImportTargetTest.moc"
