#include "AppTestSupport.h"

#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "QtPresenters.h"
#include "document/MyDocument.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "textimport/TXTParser.h"

#include "ui_ImportSheet.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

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
    static QTemporaryDir *current = nullptr;
    delete current;
    current = new QTemporaryDir();
    qputenv("XDG_CONFIG_HOME", current->path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, current->path());
    UserDefaults::standardUserDefaults().setReadOnly(false);
    UserDefaults::standardUserDefaults().reset();
    Bundle::setMainBundlePath(QStringLiteral(CORVANE_BUILD_SHARE "/Corvane"));
}

QString exampleTable(const QString &name)
{
    return QStringLiteral(CORVANE_BUILD_SHARE "/examples/") + name;
}

void importThroughSheet(DocumentWindowController &document, const QString &path)
{
    QVERIFY(document.document().txtParser()->getDataFromFile(path));
    settle();
    QVERIFY(document.importSheet()->isVisible());
    QTest::mouseClick(document.importUi().importButton, Qt::LeftButton);
    settle();
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (DocumentController *controller = DocumentController::shared())
            controller->idle();
    }
}

} // namespace AppTestSupport
