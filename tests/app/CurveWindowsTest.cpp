// SPDX-License-Identifier: GPL-3.0-or-later
// Data ▸ Density Contours and Data ▸ Confidence Regions through the real panel.
#include "AppTestSupport.h"
#include "CurvePanel.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "plotview/CurveLayer.h"
#include "plotview/PDFView.h"
#include "series/Controller.h"

#include "ui_CurvePanel.h"
#include "ui_DataWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace AppTestSupport;

// Drives the curve panel as a user would: a menu action opens it for the series chosen in the
// browser, its fields are filled in, and OK or Cancel is clicked. What OK stores is read back from
// the series' curve request, and one test follows that request on to the curves a worker computes
// for the canvas. Each test starts with two imported series, the first one chosen, and a document
// marked unchanged, so a later edited flag can only come from the panel.
class CurveWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_session.setUp();
        m_doc = m_session.controller->newDocument();
        settle();
        importThroughSheet(*m_doc, exampleTable(QStringLiteral("basalts.txt")));
        importThroughSheet(*m_doc, exampleTable(QStringLiteral("sediments.txt")));
        QListView *browser = m_doc->dataUi().fileBrowser;
        browser->setCurrentIndex(browser->model()->index(0, 0));
        settle();
        // The imports count as changes themselves. Without clearing them here, the checks of
        // isDocumentEdited() would see the imports and not what the panel did.
        doc().updateChangeCount(ChangeKind::Cleared);
    }
    void cleanup() { m_session.tearDown(); }

    void contoursAreSetThroughThePanelAndDrawnFromTheWorker()
    {
        // Row 0, chosen in init(), stands for fileArray()[0], so this is the series the panel must
        // name and change.
        Controller &first = *doc().fileArray()[0];
        m_doc->menuAction(QStringLiteral("densityContours:"))->trigger();
        settle();
        CurvePanel *panel = m_doc->curvePanel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->windowTitle(), QStringLiteral("Density Contours"));
        QVERIFY(panel->ui().serieLabel->text().contains(first.title()));
        QVERIFY(!panel->ui().contoursBox->isChecked());

        panel->ui().contoursBox->setChecked(true);
        panel->ui().levelsField->setText(QStringLiteral("50, 90"));
        panel->ui().bandwidthField->setValue(0.5);
        QTest::mouseClick(panel->ui().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        settle();
        QVERIFY(!panel->isVisible());
        QCOMPARE(first.curveRequest().contours, (std::vector<double>{50.0, 90.0}));
        QCOMPARE(first.curveRequest().bandwidth, 0.5);
        // The second series must stay without a request: OK applies to the chosen series, not to
        // the whole document.
        QVERIFY(doc().fileArray()[1]->curveRequest().isEmpty());
        QVERIFY(doc().isDocumentEdited());

        // The curves come from the worker, and the canvas is redrawn with them.
        CurveLayer &layer = doc().plotView()->curveLayer();
        QElapsedTimer timer;
        timer.start();
        std::shared_ptr<const SeriesCurves> curves;
        // The loop asks again about every 20 ms for at most 30 seconds. qWait() keeps this
        // thread's events running between tries, and the shared pointer keeps the curves alive for
        // the checks below.
        while (!(curves = layer.curvesFor(first)) && timer.elapsed() < 30000)
            QTest::qWait(20);
        QVERIFY(curves);
        QCOMPARE(int(curves->levels.size()), 2);
    }

    void badSharesKeepThePanelOpenWithTheReason()
    {
        Controller &first = *doc().fileArray()[0];
        m_doc->menuAction(QStringLiteral("densityContours:"))->trigger();
        settle();
        CurvePanel *panel = m_doc->curvePanel();
        panel->ui().contoursBox->setChecked(true);
        panel->ui().levelsField->setText(QStringLiteral("50, 200"));
        QTest::mouseClick(panel->ui().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        settle();
        // A single bad share refuses the whole list. The 50 is not applied alone, the message
        // quotes the 200, and the field keeps what was typed so it can be corrected.
        QVERIFY(panel->isVisible());
        QVERIFY(panel->ui().problemLabel->text().contains(QStringLiteral("\"200\"")));
        QCOMPARE(panel->ui().levelsField->text(), QStringLiteral("50, 200"));
        QVERIFY(first.curveRequest().isEmpty());
        QVERIFY(!doc().isDocumentEdited());
        QTest::mouseClick(panel->ui().buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        settle();
        QVERIFY(!panel->isVisible());
        QVERIFY(first.curveRequest().isEmpty());
    }

    void regionsAreSetThroughTheirItemAndShownAgain()
    {
        Controller &first = *doc().fileArray()[0];
        m_doc->menuAction(QStringLiteral("confidenceRegions:"))->trigger();
        settle();
        CurvePanel *panel = m_doc->curvePanel();
        QCOMPARE(panel->windowTitle(), QStringLiteral("Confidence Regions"));
        panel->ui().meanCheck->setChecked(true);
        panel->ui().samplesCheck->setChecked(true);
        panel->ui().levelField->setValue(99.0);
        QTest::mouseClick(panel->ui().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        settle();
        // One level field serves both kinds of region: 99 is stored twice, for the mean first and
        // then for the samples.
        QCOMPARE(
            first.curveRequest().regions,
            (std::vector<RegionRequest>{{RegionKind::Mean, 99.0}, {RegionKind::Samples, 99.0}}));
        QVERIFY(first.curveRequest().contours.empty());

        // The other menu item opens the same panel, so the region settings must be filled in again
        // from the series' stored request.
        m_doc->menuAction(QStringLiteral("densityContours:"))->trigger();
        settle();
        QVERIFY(panel->ui().meanCheck->isChecked());
        QCOMPARE(panel->ui().levelField->value(), 99.0);
        QTest::mouseClick(panel->ui().buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        settle();
    }

private:
    MyDocument &doc() const { return m_doc->document(); }

    DesktopSession m_session;
    DocumentWindowController *m_doc = nullptr;
};

QTEST_MAIN(CurveWindowsTest)
#include "CurveWindowsTest.moc"
