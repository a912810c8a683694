// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kBufferSize = 64 * 1024;
constexpr qint64 kWritebackStep = qint64(8) << 20;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// How messages name an output: "PATH" in quotes, or standard output.
QString quoted(const QString &path)
{
    if (path == QLatin1String("-"))
        return QStringLiteral("standard output");
    return QLatin1Char('"') + path + QLatin1Char('"');
}

bool statOf(const QString &path, bool standardStream, int fd, struct stat &info)
{
    if (path == QLatin1String("-") && standardStream)
        return ::fstat(fd, &info) == 0;
    return ::stat(encoded(path).constData(), &info) == 0;
}

// The file a write to path ends in: links followed to the end, the last one possibly dangling.
// Empty when the links go round in circles.
QByteArray resolvedTarget(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved))
        return QByteArray(resolved);
    QByteArray current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (::lstat(current.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(current.constData(), link.data(), link.size());
        if (length < 0)
            return current;
        link.truncate(length);
        if (!link.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            link.prepend(slash < 0 ? QByteArray() : current.left(slash + 1));
        }
        current = link;
    }
    return QByteArray();
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// A save's temporary file is ".NAME.corvane-XXXXXXXX" beside the target, locked for as long
// as its writer lives: an unlocked one was left by a save that was killed.
constexpr char kTemporaryTag[] = ".corvane-";
constexpr int kTemporaryRandomLength = 8;

QByteArray temporaryPrefix(const QByteArray &name)
{
    return '.' + name + kTemporaryTag;
}

QByteArray temporaryName(const QByteArray &folder, const QByteArray &name)
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray random(kTemporaryRandomLength, Qt::Uninitialized);
    for (char &c : random)
        c = digits[QRandomGenerator::global()->bounded(36)];
    return folder + '/' + temporaryPrefix(name) + random;
}

bool isTemporaryOf(const char *entry, const QByteArray &prefix)
{
    const std::size_t length = std::strlen(entry);
    if (length != std::size_t(prefix.size() + kTemporaryRandomLength) ||
        std::memcmp(entry, prefix.constData(), std::size_t(prefix.size())) != 0)
        return false;
    for (const char *c = entry + prefix.size(); *c; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z')))
            return false;
    return true;
}

// Earlier versions named a save's temporary file ".NAME." and a random 32-bit number in base 36
// (lowercase, no leading zero), and never locked it. Only the names that a user's own file is
// unlikely to have are taken for one: five to seven characters mixing digits and letters
// (".plot.pdf.bak", ".plot.pdf.1" or ".plot.pdf.backup" are never), and only once no save
// can still be writing it.
constexpr std::size_t kOldRandomShortest = 5;
constexpr std::size_t kOldRandomLongest = 7;
constexpr int kOldTemporaryAgeSeconds = 3600;

bool isOldTemporaryOf(const char *entry, const QByteArray &name)
{
    const std::size_t length = std::strlen(entry);
    const std::size_t prefix = std::size_t(name.size()) + 2;
    if (length < prefix + kOldRandomShortest || length > prefix + kOldRandomLongest ||
        entry[0] != '.' ||
        std::memcmp(entry + 1, name.constData(), std::size_t(name.size())) != 0 ||
        entry[prefix - 1] != '.' || entry[prefix] == '0')
        return false;
    std::uint64_t value = 0;
    bool digit = false, letter = false;
    for (const char *c = entry + prefix; *c; ++c) {
        if (*c >= '0' && *c <= '9') {
            digit = true;
            value = value * 36 + std::uint64_t(*c - '0');
        } else if (*c >= 'a' && *c <= 'z') {
            letter = true;
            value = value * 36 + std::uint64_t(*c - 'a' + 10);
        } else {
            return false;
        }
    }
    return digit && letter && value <= UINT32_MAX;
}

// Removes what killed saves to this target left behind. A temporary file whose writer still
// runs is locked and stays; one of an earlier version's, which took no lock, stays while it
// was written within the hour; so does anything that is not a regular file of ours with one
// name.
void removeAbandonedTemporaries(const QByteArray &folder, const QByteArray &name)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = temporaryPrefix(name);
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        const bool ours = isTemporaryOf(entry->d_name, prefix);
        if (!ours && !isOldTemporaryOf(entry->d_name, name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            (ours || (opened.st_nlink == 1 && now - opened.st_mtime >= kOldTemporaryAgeSeconds)) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Gives an unnamed file (O_TMPFILE) the name path.
bool linkUnnamed(int fd, const QByteArray &path)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, only the privileged form is left.
    return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString unsafeFolder(const QByteArray &folder)
{
    return QStringLiteral("cannot save safely: the folder %1 is not writable; choose another place")
        .arg(quoted(QFile::decodeName(folder)));
}

} // namespace

OutputFile::OutputFile(const QString &path, QObject *parent) : QIODevice(parent), m_path(path) {}

OutputFile::~OutputFile()
{
    if (isOpen() && !m_committed)
        cancelWriting();
}

QString OutputFile::reasonFor(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("the file system is read-only");
    case EISDIR:
        return QStringLiteral("it is a folder");
    case ENOENT:
        return QStringLiteral("no such file or folder");
    case ENOTDIR:
        return QStringLiteral("a part of the path is not a folder");
    case ELOOP:
        return QStringLiteral("the links of the path go round in circles");
    case EFBIG:
        return QStringLiteral("the file is too large for the file system");
    case ENOMEM:
        return QStringLiteral("not enough memory");
    case EPIPE:
        return QStringLiteral("the reading end was closed");
    case ENXIO:
        return QStringLiteral("no device or reader is there");
    case EIO:
        return QStringLiteral("the device reported an input/output error");
    default:
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

QString OutputFile::refusal(const QString &path, const QStringList &inputs)
{
    const auto cannot = [&path](const QString &reason) {
        return QStringLiteral("cannot write %1: %2").arg(quoted(path), reason);
    };
    if (path.isEmpty())
        return QStringLiteral("no output file was given");
    const bool standardOutput = path == QLatin1String("-");
    struct stat output;
    const bool exists = statOf(path, true, STDOUT_FILENO, output);
    if (!standardOutput && !exists) {
        const int error = errno;
        if (error != ENOENT)
            return cannot(reasonFor(error));
        const QByteArray target = resolvedTarget(encoded(path));
        if (target.isEmpty())
            return cannot(reasonFor(ELOOP));
        const QByteArray folder = folderOf(target);
        struct stat info;
        if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return cannot(QStringLiteral("the folder %1 does not exist")
                              .arg(quoted(QFile::decodeName(folder))));
        if (::access(folder.constData(), W_OK) != 0)
            return cannot(reasonFor(errno));
        return QString();
    }
    if (!exists)
        return QString();
    // A terminal or /dev/null may well be both the input and the output.
    if (!S_ISCHR(output.st_mode)) {
        for (const QString &input : inputs) {
            struct stat info;
            if (statOf(input, true, STDIN_FILENO, info) && info.st_dev == output.st_dev &&
                info.st_ino == output.st_ino) {
                const QString what = input == QLatin1String("-")
                                         ? QStringLiteral("standard input")
                                         : QStringLiteral("the input %1").arg(quoted(input));
                return standardOutput
                           ? QStringLiteral("standard output is the same file as %1").arg(what)
                           : cannot(QStringLiteral("it is the same file as %1").arg(what));
            }
        }
    }
    if (standardOutput)
        return QString();
    if (S_ISDIR(output.st_mode))
        return cannot(reasonFor(EISDIR));
    if (S_ISREG(output.st_mode)) {
        if (::access(encoded(path).constData(), W_OK) != 0)
            return cannot(reasonFor(errno));
        // A file nobody may write is meant to stay, even for the superuser.
        if ((output.st_mode & 0222) == 0)
            return cannot(QStringLiteral("the file is read-only"));
        // Its new contents are made beside it; writing over it in place could lose it.
        const QByteArray target = resolvedTarget(encoded(path));
        const QByteArray folder = folderOf(target.isEmpty() ? encoded(path) : target);
        if (::access(folder.constData(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM))
            return unsafeFolder(folder);
    }
    return QString();
}

bool OutputFile::fail(int errorNumber, const QString &reason)
{
    if (m_errno == 0) {
        m_errno = errorNumber;
        setErrorString(reason.isEmpty() ? reasonFor(errorNumber) : reason);
    }
    return false;
}

bool OutputFile::open(OpenMode mode)
{
    if (isOpen() || !(mode & WriteOnly) || (mode & (Append | ReadOnly))) {
        setErrorString(QStringLiteral("an output file is opened once, for writing only"));
        return false;
    }
    m_errno = 0;
    m_committed = false;
    m_unnamed = false;
    m_temporary.clear();
    m_buffer.clear();
    m_written = m_writtenBack = 0;
    if (const QString refused = refusal(m_path, m_inputs); !refused.isEmpty()) {
        setErrorString(refused);
        return false;
    }
    const QByteArray path = encoded(m_path);
    struct stat info;
    const bool exists = m_path != QLatin1String("-") && ::stat(path.constData(), &info) == 0;
    if (m_path == QLatin1String("-")) {
        m_kind = Kind::StandardOutput;
        m_fd = STDOUT_FILENO;
    } else if (exists && !S_ISREG(info.st_mode)) {
        m_kind = Kind::Direct;
        m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } else {
        m_kind = Kind::Atomic;
        m_target = resolvedTarget(path);
        const QByteArray folder = folderOf(m_target);
        const QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
        removeAbandonedTemporaries(folder, name);
        // Unnamed until it is complete: a save killed before then leaves nothing behind.
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                      m_permissions.value_or(0666));
        m_unnamed = m_fd >= 0;
        if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
                m_temporary = temporaryName(folder, name);
                m_fd = ::open(m_temporary.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              m_permissions.value_or(0666));
                if (m_fd < 0 && errno != EEXIST)
                    break;
            }
            if (m_fd < 0)
                m_temporary.clear();
        }
        if (m_fd < 0 && (errno == EACCES || errno == EPERM) && exists) {
            const int error = errno;
            setErrorString(unsafeFolder(folder));
            m_errno = error;
            return false;
        }
        if (m_fd >= 0) {
            // Held until the new file has replaced the target: the next save's clean-up
            // leaves a live writer's file alone.
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            if (exists) {
                if (::fchown(m_fd, info.st_uid, info.st_gid) != 0) {
                    // Only the owner may give a file away: the new file stays ours.
                }
                ::fchmod(m_fd, info.st_mode & 07777);
            }
            if (m_permissions)
                ::fchmod(m_fd, *m_permissions);
        }
    }
    if (m_fd < 0) {
        const int error = errno;
        setErrorString(QStringLiteral("cannot write %1: %2").arg(quoted(m_path), reasonFor(error)));
        m_errno = error;
        m_temporary.clear();
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

bool OutputFile::flushBuffer()
{
    const char *p = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0 && m_errno == 0) {
        const ssize_t written = ::write(m_fd, p, std::size_t(left));
        if (written < 0) {
            if (errno != EINTR)
                fail(errno);
            continue;
        }
        p += written;
        left -= written;
        m_written += written;
    }
    m_buffer.clear();
#ifdef __linux__
    // A large file is sent to the disk as it is written, not all at once when commit()
    // syncs it: the sync then waits only for the last part. Only a hint; the sync decides.
    if (m_kind == Kind::Atomic && m_errno == 0 && m_written - m_writtenBack >= kWritebackStep) {
        ::sync_file_range(m_fd, m_writtenBack, m_written - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
#endif
    return m_errno == 0;
}

qint64 OutputFile::writeData(const char *data, qint64 size)
{
    if (m_errno != 0 || m_fd < 0)
        return -1;
    if (m_buffer.size() + size > kBufferSize) {
        if (!flushBuffer())
            return -1;
        if (size >= kBufferSize) {
            m_buffer = QByteArray::fromRawData(data, qsizetype(size));
            const bool ok = flushBuffer();
            m_buffer = QByteArray();
            return ok ? size : -1;
        }
    }
    m_buffer.append(data, qsizetype(size));
    return size;
}

void OutputFile::closeDescriptor()
{
    if (m_fd >= 0 && m_kind != Kind::StandardOutput && ::close(m_fd) != 0 && errno != EINTR)
        fail(errno);
    m_fd = -1;
}

bool OutputFile::commit()
{
    if (!isOpen() || m_committed)
        return false;
    flushBuffer();
    if (m_kind == Kind::Atomic && m_errno == 0 && ::fsync(m_fd) != 0)
        fail(errno);
    if (m_kind == Kind::Atomic) {
        const QByteArray folder = folderOf(m_target);
        const QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
        if (m_errno == 0 && m_unnamed) {
            for (int attempt = 0; attempt < 100 && m_temporary.isEmpty(); ++attempt) {
                m_temporary = temporaryName(folder, name);
                if (!linkUnnamed(m_fd, m_temporary)) {
                    m_temporary.clear();
                    if (errno != EEXIST) {
                        fail(errno);
                        break;
                    }
                }
            }
        }
        // Renamed while the descriptor, and so the lock, is still held.
        if (m_errno == 0 && ::rename(m_temporary.constData(), m_target.constData()) != 0)
            fail(errno);
        if (m_errno != 0 && !m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
        closeDescriptor();
        if (m_errno == 0)
            syncFolder(folder);
        m_temporary.clear();
    } else {
        closeDescriptor();
    }
    m_committed = true;
    QIODevice::close();
    if (m_errno != 0)
        setErrorString(
            QStringLiteral("cannot write %1: %2").arg(quoted(m_path), reasonFor(m_errno)));
    return m_errno == 0;
}

void OutputFile::cancelWriting()
{
    if (!isOpen())
        return;
    m_buffer.clear();
    if (m_kind == Kind::Atomic && !m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    closeDescriptor();
    m_temporary.clear();
    m_committed = true;
    QIODevice::close();
}

void OutputFile::close()
{
    if (isOpen() && !m_committed)
        cancelWriting();
}
