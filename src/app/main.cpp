// SPDX-License-Identifier: GPL-3.0-or-later
// Corvane, the desktop application.
#include "AppController.h"
#include "CorvaneVersion.h"
#include "platform/Bundle.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Help and version need no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(qPrintable(AppController::usage()), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("corvane %s\n", kCorvaneVersion);
            return 0;
        }
    }
    // The text-import client: a running Corvane takes the text; without one this one starts.
    bool importText = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        importText = importText || std::strcmp(argv[i], "--import-text") == 0;
    QString text;
    if (importText) {
        const int status = AppController::sendImportText(argc, argv, &text);
        if (status >= 0)
            return status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(kCorvaneVersion));
    // The desktop entry's name: docks and Wayland match the windows to the entry by it.
    QApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));
    // The icon from the theme; the build tree and an unthemed desktop keep it beside the data.
    QApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("org.corvane.Corvane"),
        QIcon(Bundle::mainBundlePath() +
              QStringLiteral("/../../icons/hicolor/scalable/apps/org.corvane.Corvane.svg"))));
    AppController controller;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const int status = controller.openCommandLine(arguments);
    if (status >= 0)
        return status;
    controller.startTextImportService();
    if (importText)
        controller.importText(text);
    return app.exec();
}
