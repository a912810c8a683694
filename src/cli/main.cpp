// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliProcess.h"
#include "CorvaneCli.h"
#include "HeapTuning.h"
#include "platform/OutputFile.h"
#include "platform/UserDefaults.h"

#include <QFileDevice>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "corvane-cli COMMAND: ", the start of every line the tool writes on standard error.
std::string messagePrefix = "corvane-cli: ";

// Standard error holds the tool's own messages, each naming its command: Qt's notes on its
// environment (a missing runtime folder, a font it substitutes) only with CORVANE_DEBUG set.
void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const bool debug = std::getenv("CORVANE_DEBUG") != nullptr;
    if (debug || type == QtCriticalMsg || type == QtFatalMsg)
        for (const QString &line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            std::fprintf(stderr, "%s%s\n", messagePrefix.c_str(), qPrintable(line));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && argv[1][0] != '-')
        messagePrefix = std::string("corvane-cli ") + argv[1] + ": ";
    qInstallMessageHandler(qtMessage);
    HeapTuning::forOneShotRun();
    CliProcess process;
    process.heapTunedForOneShotRun = true;
    // Drawing text needs a GUI application, but never a display: the tool draws offscreen,
    // whatever DISPLAY says (a stale one would abort it). A platform the user chose is tried
    // first, offscreen after it when it cannot start.
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (chosen.trimmed().isEmpty())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else if (!chosen.split(';').contains("offscreen"))
        setenv("QT_QPA_PLATFORM", (chosen + ";offscreen").constData(), 1);
    QGuiApplication app(argc, argv);
    // The command-line tool reads preferences but never writes them.
    UserDefaults::standardUserDefaults().setReadOnly(true);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    args.removeFirst();
    CorvaneCli cli(out, err, &process);
    int status = cli.run(args);
    // What is still buffered for standard output must reach it too, or the run has failed.
    errno = 0;
    out.flush();
    auto *file = qobject_cast<QFileDevice *>(out.device());
    const bool fileFlushed = !file || file->flush();
    int error = errno;
    const bool failed = out.status() == QTextStream::WriteFailed || !fileFlushed ||
                        (file && file->error() != QFileDevice::NoError) || std::fflush(stdout) != 0;
    // A command that failed has told why already.
    if (failed && status == 0) {
        error = error != 0 ? error : errno;
        // Qt keeps only the system's text of the error: find its number again.
        for (const int known : {ENOSPC, EDQUOT, EPIPE, EIO, EFBIG})
            if (error == 0 && file &&
                file->errorString() == QString::fromLocal8Bit(std::strerror(known)))
                error = known;
        const QString command = args.isEmpty() ? QString() : QLatin1Char(' ') + args.first();
        err << "corvane-cli" << command << ": cannot write standard output: "
            << (error != 0 ? OutputFile::reasonFor(error)
                : file     ? file->errorString()
                           : OutputFile::reasonFor(EIO))
            << "\n";
        status = 1;
    }
    err.flush();
    std::fflush(stderr);
    // What the commands kept is left to the system, which takes it back at once.
    std::_Exit(status);
}
