// Corvane, the desktop application.
#include "AppController.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    AppController controller;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (!controller.openCommandLine(arguments))
        return 2;
    return app.exec();
}
