#include "CorvaneCli.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Standard error holds the tool's own messages, each naming its command: Qt's notes on its
// environment (a missing runtime folder, a font it substitutes) only with CORVANE_DEBUG set.
void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const bool debug = std::getenv("CORVANE_DEBUG") != nullptr;
    if (debug || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "corvane-cli: %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(qtMessage);
    // One short run over large tables, with millions of small objects made on every core: grow
    // the heap in large steps and keep what is freed, instead of handing it back and faulting
    // it in again.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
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
