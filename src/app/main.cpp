// Corvane, the desktop application.
#include "AppController.h"
#include "CorvaneVersion.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(kCorvaneVersion));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    AppController controller;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const int status = controller.openCommandLine(arguments);
    if (status >= 0)
        return status;
    return app.exec();
}
