// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFile.h"

#include "OutputFile.h"
#include "Parallel.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InputFile {

namespace {

constexpr qint64 kStep = qint64(1) << 20;
// Regular files from this size on are read in parts on every core.
constexpr qint64 kPartsFrom = qint64(32) << 20;
constexpr std::size_t kBytesPerPart = std::size_t(16) << 20;

// The first st_size bytes of a regular file into bytes, in parts on every core: copying a large
// document and faulting in its memory is otherwise the one long serial step of reading it.
// 0 once read, else the error (-1 for a file that ended early).
int readInParts(int fd, char *bytes, std::size_t size)
{
    // Large pages where the system gives them on request: a 234 MB document is otherwise
    // 57 000 page faults.
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(bytes) + kHugePage - 1) & ~(kHugePage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(kHugePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    std::atomic<int> failed{0};
    Parallel::forParts(size, kBytesPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        while (begin < end && failed.load(std::memory_order_relaxed) == 0) {
            const std::size_t step = std::min<std::size_t>(end - begin, std::size_t(kStep) * 8);
            const ssize_t got = ::pread(fd, bytes + begin, step, off_t(begin));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                int expected = 0;
                failed.compare_exchange_strong(expected, got < 0 ? errno : -1);
                return;
            }
            begin += std::size_t(got);
        }
    });
    return failed.load();
}

// Why a file of this type is not read, or an empty string for one that is.
QString refusalOfType(mode_t mode, bool standardInput)
{
    if (S_ISREG(mode) || S_ISFIFO(mode) || (standardInput && S_ISSOCK(mode)))
        return QString();
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISCHR(mode) && standardInput && ::isatty(STDIN_FILENO))
        return QStringLiteral("it is a terminal: give a file, or pipe the text in");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file or a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file or a pipe");
    return QStringLiteral("it is not a file or a pipe");
}

std::optional<QByteArray> refuse(const QString &name, const QString &reason, QString *error)
{
    if (error)
        *error = QStringLiteral("cannot read %1: %2").arg(name, reason);
    return std::nullopt;
}

// Waits until a descriptor left non-blocking by whoever started us has bytes again.
bool waitForBytes(int fd)
{
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, -1) >= 0 || errno == EINTR;
}

std::optional<QByteArray> readOpen(int fd, const struct stat &info, const QString &name,
                                   qint64 limit, const QString &what, QString *error)
{
    const QString tooLarge =
        QStringLiteral("it is larger than %1, the most a %2 may hold").arg(sizeText(limit), what);
    if (S_ISREG(info.st_mode) && info.st_size > limit)
        return refuse(name, tooLarge, error);
    QByteArray bytes;
    try {
        if (S_ISREG(info.st_mode) && info.st_size > 0)
            bytes.reserve(qsizetype(info.st_size) + 1);
        qint64 size = 0;
        if (S_ISREG(info.st_mode) && info.st_size >= kPartsFrom) {
            bytes.resize(qsizetype(info.st_size));
            if (const int failed = readInParts(fd, bytes.data(), std::size_t(info.st_size))) {
                if (failed == -1)
                    return refuse(name, QStringLiteral("it became shorter while it was read"),
                                  error);
                return refuse(name, OutputFile::reasonFor(failed), error);
            }
            size = info.st_size;
            // The rest, if it grew meanwhile, and the end, read as any file's.
            if (::lseek(fd, off_t(size), SEEK_SET) < 0)
                return refuse(name, OutputFile::reasonFor(errno), error);
        }
        while (true) {
            // One byte beyond the limit tells a file at the limit from a larger one.
            qint64 step = std::min(kStep, limit + 1 - size);
            // What room is left is filled first: the byte that tells the end of a regular file
            // then fits in the room made for it, without moving the whole file to grow.
            if (const qint64 room = qint64(bytes.capacity()) - size; room > 0)
                step = std::min(step, room);
            if (bytes.capacity() < size + step)
                bytes.reserve(qsizetype(std::max(size + step, qint64(bytes.capacity()) * 2)));
            bytes.resize(qsizetype(size + step));
            const ssize_t got = ::read(fd, bytes.data() + size, std::size_t(step));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForBytes(fd))
                    continue;
                return refuse(name, OutputFile::reasonFor(errno), error);
            }
            size += got;
            bytes.resize(qsizetype(size));
            if (size > limit)
                return refuse(name, tooLarge, error);
            if (got == 0)
                break;
        }
        // Cut short by someone else while it was read: what is here is not the file.
        if (S_ISREG(info.st_mode) && size < info.st_size)
            return refuse(name, QStringLiteral("it became shorter while it was read"), error);
    } catch (const std::bad_alloc &) {
        bytes = QByteArray();
        return refuse(name, QStringLiteral("there is not enough memory for it"), error);
    }
    return bytes;
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

QString sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30) && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    return QStringLiteral("%1 bytes").arg(bytes);
}

std::optional<QByteArray> readDescriptor(int fd, const QString &name, qint64 limit,
                                         const QString &what, QString *error)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return refuse(name, OutputFile::reasonFor(errno), error);
    if (const QString refused = refusalOfType(info.st_mode, fd == STDIN_FILENO); !refused.isEmpty())
        return refuse(name, refused, error);
    return readOpen(fd, info, name, limit, what, error);
}

std::optional<QByteArray> readStandardInput(qint64 limit, const QString &what, QString *error)
{
    return readDescriptor(STDIN_FILENO, QStringLiteral("standard input"), limit, what, error);
}

namespace {

// The file at path opened for reading once its type allows it, or -1 with the refusal.
int openChecked(const QString &path, const QString &name, struct stat &opened, QString *error)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    struct stat info;
    // Looked at before it is opened: opening a device may already do something.
    if (::stat(encodedPath.constData(), &info) != 0) {
        refuse(name,
               errno == ENOENT ? QStringLiteral("no such file") : OutputFile::reasonFor(errno),
               error);
        return -1;
    }
    if (const QString refused = refusalOfType(info.st_mode, false); !refused.isEmpty()) {
        refuse(name, refused, error);
        return -1;
    }
    const int fd = ::open(encodedPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refuse(name, OutputFile::reasonFor(errno), error);
        return -1;
    }
    QString refused;
    if (::fstat(fd, &opened) != 0)
        refused = OutputFile::reasonFor(errno);
    else
        refused = refusalOfType(opened.st_mode, false);
    if (!refused.isEmpty()) {
        refuse(name, refused, error);
        ::close(fd);
        return -1;
    }
    return fd;
}

QString nameOf(const QString &what, const QString &path)
{
    return QStringLiteral("the %1 %2").arg(what, quoted(path));
}

} // namespace

std::optional<QByteArray> read(const QString &path, qint64 limit, const QString &what,
                               QString *error)
{
    const QString name = nameOf(what, path);
    struct stat opened;
    const int fd = openChecked(path, name, opened, error);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes = readOpen(fd, opened, name, limit, what, error);
    ::close(fd);
    return bytes;
}

QByteArrayView Contents::bytes() const
{
    return QByteArrayView(m_read);
}

std::optional<Contents> map(const QString &path, qint64 limit, const QString &what, QString *error)
{
    const QString name = nameOf(what, path);
    struct stat opened;
    const int fd = openChecked(path, name, opened, error);
    if (fd < 0)
        return std::nullopt;
    Contents contents;
    // Read, not mapped: a mapped file that another program shortens kills the reader with
    // SIGBUS, where a read only comes up short.
    std::optional<QByteArray> bytes = readOpen(fd, opened, name, limit, what, error);
    ::close(fd);
    if (!bytes)
        return std::nullopt;
    contents.m_read = std::move(*bytes);
    return contents;
}

} // namespace InputFile
