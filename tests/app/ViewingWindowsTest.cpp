// What the windows tell of the data as the user looks at it: the import sheet's notices, the
// status line under the cursor, zoom, the Field column and the manual.
#include "AppTestSupport.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "QtPresenters.h"
#include "TestSupport.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "textimport/TXTParser.h"

#include "ui_ImportSheet.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace AppTestSupport;

class ViewingWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_session.setUp(); }
    void cleanup() { m_session.tearDown(); }

    void sheetNamesWhatTheRulesWillDo()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        const QString path = TestSupport::writeFile(
            m_dir, "commas.txt",
            "Probe\tAlter\tA\tB\tC\r"
            "\x93" "caf\xE9\x94\t1,5\t20,5\t30\t49,5\r"
            "b\t2\t20\t30\t50\r"
            "c\t3\t0\t0\t100\r"
            "d\t4\t-1\t30\t50\r");
        QVERIFY(doc->document().txtParser()->getDataFromFile(path));
        settle();
        QLabel *notices = doc->importUi().noticesLabel;
        QVERIFY(notices->isVisible());
        QCOMPARE(notices->text(),
                 QStringLiteral("3 fields look like decimal commas (1,5 is read as 1)\n"
                                "1 row has components that do not sum to 100\n"
                                "1 row is left out for two or three zero components\n"
                                "1 row is left out for a negative component"));
        QCOMPARE(notices->textFormat(), Qt::PlainText);
        // The Windows text shows its curly quotes in the preview.
        QCOMPARE(doc->importUi().preview->item(0, 0)->text(),
                 QString::fromUtf8("\xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D"));
        // Keeping the zero rows: that notice goes, the others stay.
        QTest::mouseClick(doc->importUi().removeZeroCell2, Qt::LeftButton, {},
                          QPoint(4, doc->importUi().removeZeroCell2->height() / 2));
        settle();
        QCOMPARE(doc->document().txtParser()->removeZeros(), 2);
        QVERIFY(!notices->text().contains(QStringLiteral("zero")));
        QVERIFY(notices->text().contains(QStringLiteral("decimal commas")));
        doc->importSheet()->reject();
        settle();

        // A table with nothing to tell shows no notice.
        QVERIFY(doc->document().txtParser()->getDataFromFile(
            TestSupport::writeFile(m_dir, "closed.txt", "S\tH\tA\tB\tC\rs\t1\t20\t30\t50\r")));
        settle();
        QVERIFY(!notices->isVisible());
        doc->importSheet()->reject();
        settle();
    }

private:
    DesktopSession m_session;
    QTemporaryDir m_dir;
};

QTEST_MAIN(ViewingWindowsTest)
#include "ViewingWindowsTest.moc"
