// SPDX-License-Identifier: GPL-3.0-or-later
// corvane-template-helper: reads template PDFs for Corvane's programs, one after another, and
// sends each first page back as a recording or a raster (TemplateWire). A template that crashes
// poppler, loops or swallows memory ends this process, within its limits, not the caller.

#include "TemplateRecorder.h"

#include "plotview/TemplateWire_p.h"

#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool readAll(int fd, char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= std::size_t(put);
    }
    return true;
}

void limitMemory()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifndef CORVANE_SANITIZED
    // The sanitizers reserve terabytes of shadow memory: their builds keep the time limit only.
    const rlimit memory{TemplateWire::kMemory, TemplateWire::kMemory};
    setrlimit(RLIMIT_DATA, &memory);
#endif
    std::set_new_handler([] { _exit(TemplateWire::kOutOfMemoryStatus); });
}

// The processor time of one template: the limit is moved on before each, since it counts the
// whole life of the process.
void limitTimeOfNext()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    const rlim_t soft =
        rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + TemplateWire::kSeconds + 2;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
}

} // namespace

int main(int argc, char **argv)
{
    // The caller's end of the socket is the standard input and output; it is gone when it dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 0;
    limitMemory();
    const int channel = dup(STDIN_FILENO);
    if (channel < 0)
        return 1;
    // Nothing that a library prints may mix with the replies.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QGuiApplication app(argc, argv);

    for (;;) {
        char head[TemplateWire::kHeadSize];
        if (!readAll(channel, head, sizeof head))
            return 0;
        const std::uint64_t length = TemplateWire::word(head + 8, 8);
        if (TemplateWire::word(head, 4) != TemplateWire::kRequestTag ||
            length > (std::uint64_t(256) << 20))
            return 1;
        QByteArray pdf(qsizetype(length), Qt::Uninitialized);
        if (!readAll(channel, pdf.data(), std::size_t(length)))
            return 0;
        limitTimeOfNext();
        const auto kind = TemplateWire::Kind(TemplateWire::word(head + 4, 4));
        const QByteArray payload =
            TemplateRecorder::record(pdf, kind == TemplateWire::Kind::Raster);
        char replyHead[TemplateWire::kHeadSize];
        TemplateWire::putWord(replyHead, TemplateWire::kReplyTag, 4);
        TemplateWire::putWord(replyHead + 4, 0, 4);
        TemplateWire::putWord(replyHead + 8, std::uint64_t(payload.size()), 8);
        if (!writeAll(channel, replyHead, sizeof replyHead) ||
            !writeAll(channel, payload.constData(), std::size_t(payload.size())))
            return 0;
    }
}
