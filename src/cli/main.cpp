#include "CorvaneCli.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Tables of a million rows make millions of small objects on every core: grow the heap in
    // large steps and keep it, rather than asking the kernel for pages a few at a time.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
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
    CorvaneCli::setProcessEndsAfterRun(true);
    const int status = cli.run(args);
    out.flush();
    err.flush();
    return status;
}
