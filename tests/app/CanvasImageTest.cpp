// SPDX-License-Identifier: GPL-3.0-or-later
// The plot window's canvas as the user sees it, the example tables imported through the sheet,
// checked pixel by pixel against its reference image.
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "ImageCheck.h"

#include <QTest>

using namespace AppTestSupport;

class CanvasImageTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_session.setUp(); }
    void cleanup()
    {
        m_session.tearDown();
        settle();
    }

    void thePlotWindowsCanvasLooksAsItsReference()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        importThroughSheet(*doc, exampleTable(QStringLiteral("sediments.txt")));
        CanvasWidget *canvas = doc->canvasWidget();
        canvas->flushPendingResize();
        canvas->displayNow();
        // Anti-aliased edges and text may move by a shade between builds of the same libraries.
        const auto match = TestSupport::imageMatchesReference(
            canvas->picture(), QStringLiteral("plot-window-canvas"), {8, 40});
        QVERIFY2(match, match.message());
    }

private:
    DesktopSession m_session;
};

QTEST_MAIN(CanvasImageTest)
#include "CanvasImageTest.moc"
