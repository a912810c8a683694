// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"

#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "QtPresenters.h"
#include "TestSupport.h"
#include "document/MyDocument.h"
#include "platform/Bundle.h"
#include "textimport/TXTParser.h"

#include "ui_ImportSheet.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Gives the desktop tests a private environment, scripted alerts over real sheet dialogs, and
// helpers that import tables and turn the event loop. Both sheet overrides call the scripted
// presenter first, then show or hide the dialog. A session prepares environment and alerts before
// its controller, and settles last so that deferred deletions run.
void ScriptedAlertsRealSheets::beginSheet(WindowState &panel, WindowState &window)
{
    ScriptedAlertPresenter::beginSheet(panel, window);
    QtAlertPresenter::showSheetDialog(panel);
}

void ScriptedAlertsRealSheets::endSheet(WindowState &panel)
{
    ScriptedAlertPresenter::endSheet(panel);
    QtAlertPresenter::hideSheetDialog(panel);
}

namespace AppTestSupport {

void freshEnvironment()
{
    TestSupport::freshPreferences();
    // Autosaved copies go to a folder of the test's own, never the user's.
    static QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    Bundle::setMainBundlePath(TestSupport::buildShare() + QStringLiteral("/Corvane"));
}

QString exampleTable(const QString &name)
{
    return TestSupport::buildShare() + QStringLiteral("/examples/") + name;
}

void importThroughSheet(DocumentWindowController &document, const QString &path)
{
    // A failing QVERIFY returns from this helper only; the calling test goes on, so it has to
    // check the outcome itself.
    QVERIFY(document.document().txtParser()->getDataFromFile(path));
    settle();
    QVERIFY(document.importSheet()->isVisible());
    QTest::mouseClick(document.importUi().importButton, Qt::LeftButton);
    settle();
}

void DesktopSession::setUp()
{
    freshEnvironment();
    AlertPresenter::setShared(&alerts);
    alerts.clear();
    controller = std::make_unique<DocumentController>();
    controller->setQuitsWithLastDocument(false);
}

void DesktopSession::tearDown()
{
    // The controller goes while the alerts are still shared; only then is the shared pointer
    // cleared.
    controller.reset();
    AlertPresenter::setShared(nullptr);
    settle();
}

void settle()
{
    // Three rounds, so that events posted while one round runs can be handled in the next; 50 is
    // the time limit in milliseconds for each processEvents call.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Closed documents go with deleteLater, which a test's own loop never reaches.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace AppTestSupport
