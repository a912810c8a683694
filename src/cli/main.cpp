#include "CorvaneCli.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Drawing text needs a GUI application; without a display it draws offscreen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // The command-line tool reads preferences but never writes them.
    UserDefaults::standardUserDefaults().setReadOnly(true);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    args.removeFirst();
    CorvaneCli cli(out, err);
    const int status = cli.run(args);
    out.flush();
    err.flush();
    return status;
}
