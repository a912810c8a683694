// SPDX-License-Identifier: GPL-3.0-or-later
#include "Autosave.h"

#include "DocumentFile.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <set>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Autosave {

namespace {

// Keeps crash copies of documents as pairs of files that share an id, a JSON description and the
// document's data, and lists them again for recovery. An Owner adds a third kind of file, held
// under a lock for as long as the process lives; write() stores its id in the description, and
// entries() asks ownerRuns() whether another process still holds that lock. Paths are built from
// ids, so names found on disk pass isId() before they are used. The set of this process's own
// owners is shared between threads under ownersMutex.
const QString kDataSuffix = QStringLiteral(".corvane");
const QString kInfoSuffix = QStringLiteral(".json");
const QString kOwnerSuffix = QStringLiteral(".lock");
// An owner's file older than this and not locked was left by a Corvane that ended unasked.
constexpr qint64 kStaleOwnerSeconds = 60;

QString ownerPath(const QString &id)
{
    return folder() + QLatin1Char('/') + id + kOwnerSuffix;
}

/// The owners of this process, whose copies it lists itself.
std::mutex ownersMutex;
// The reference may be used only while ownersMutex is held, as the lock does not travel with it.
std::set<QString> &ownOwners()
{
    static std::set<QString> owners;
    return owners;
}

/// Whether the owner's file is locked by another Corvane that runs.
bool ownerRuns(const QString &id)
{
    {
        // A lock of this process would also refuse the second open below, so without this test its
        // own owners would look like another Corvane's.
        const std::lock_guard lock(ownersMutex);
        if (ownOwners().count(id))
            return false;
    }
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting if the name
    // belongs to a pipe.
    const int fd = ::open(QFile::encodeName(ownerPath(id)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    // A shared lock is refused only while an exclusive one is held. Any other failure counts as
    // not running, and a lock won here ends with the close.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

QString infoPath(const QString &id)
{
    return folder() + QLatin1Char('/') + id + kInfoSuffix;
}

/// The copy is 0600 from its first byte, and a crash before commit leaves the old copy, or none:
/// never an empty one in its place.
bool writePrivately(const QString &path, const QByteArray &bytes, QString *error)
{
    OutputFile file(path);
    file.setPermissions(0600);
    // The tests stop at the first failure, so commit is not reached after a short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Only lower-case hex digits and hyphens pass, which is what newId() makes; "../x" fails, so an id
// cannot lead out of the folder. The test for empty is needed because all_of is true of no
// characters.
bool isId(const QString &id)
{
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || c == QLatin1Char('-');
    });
}

} // namespace

int delaySeconds()
{
    // The cap is 2147483 seconds, so that the value times 1000 still fits an int.
    return int(std::min<qint64>(
        Preferences::wholeNumber(UserDefaults::standardUserDefaults(), Preferences::kAutosaveDelay),
        INT_MAX / 1000));
}

QString folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is to be ignored, as the base directory rules say.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Corvane/autosave");
}

bool makeFolder(QString *error)
{
    const QString path = folder();
    // mkpath is content with a folder that exists already, whatever its mode; the chmod makes that
    // one private too.
    if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("cannot make the autosave folder \"%1\"").arg(path);
        return false;
    }
    return true;
}

QString newId()
{
    // With braces the id would fail isId(), and its copies would not be listed or removed.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString dataPath(const QString &id)
{
    return folder() + QLatin1Char('/') + id + kDataSuffix;
}

bool write(const QString &id, const QByteArray &data, const Info &info, QString *error)
{
    if (!makeFolder(error))
        return false;
    QJsonObject description;
    description[QStringLiteral("fileName")] = info.fileName;
    description[QStringLiteral("displayName")] = info.displayName;
    description[QStringLiteral("untitledNumber")] = info.untitledNumber;
    // Stored in UTC, the time means the same instant when entries() reads it, even if the time
    // zone has changed since.
    description[QStringLiteral("savedAt")] = info.savedAt.toUTC().toString(Qt::ISODateWithMs);
    if (!info.owner.isEmpty())
        description[QStringLiteral("owner")] = info.owner;
    // The description first: a copy found without one, cut off between the two, is still
    // recovered, as an untitled document.
    return writePrivately(infoPath(id), QJsonDocument(description).toJson(), error) &&
           writePrivately(dataPath(id), data, error);
}

void remove(const QString &id)
{
    // Without this an id holding a slash could delete a file outside the folder.
    if (!isId(id))
        return;
    QFile::remove(infoPath(id));
    QFile::remove(dataPath(id));
}

Owner::Owner()
{
    // On this and the other early returns m_id stays empty and m_fd stays -1, which id() and the
    // destructor rely on.
    if (!makeFolder())
        return;
    const QString folderPath = folder();
    // Owners' files left by Corvanes that ended unasked go.
    const QDir dir(folderPath);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo &file :
         dir.entryInfoList({QStringLiteral("*") + kOwnerSuffix}, QDir::Files | QDir::Hidden)) {
        // A young file may belong to an owner that is still between its open and its flock below,
        // so the age is tested as well as the lock.
        const QString id = file.completeBaseName();
        if (isId(id) && file.lastModified().secsTo(now) > kStaleOwnerSeconds && !ownerRuns(id))
            QFile::remove(file.filePath());
    }
    const QString id = newId();
    // O_EXCL insists on a new file. O_CLOEXEC keeps a started program from inheriting the
    // descriptor, which would hold the lock after this process had ended.
    const int fd = ::open(QFile::encodeName(ownerPath(id)).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Without the lock the file would say nothing about this process, so it goes and the owner has
    // no id.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        QFile::remove(ownerPath(id));
        return;
    }
    // The descriptor stays open for the owner's whole life, because closing it gives up the lock.
    // The system closes it after a crash, which is how the copies become recoverable.
    m_fd = fd;
    m_id = id;
    const std::lock_guard lock(ownersMutex);
    ownOwners().insert(id);
}

Owner::~Owner()
{
    if (m_fd < 0)
        return;
    {
        const std::lock_guard lock(ownersMutex);
        ownOwners().erase(m_id);
    }
    // Removed while still locked, so another process finds the file either locked or gone.
    QFile::remove(ownerPath(m_id));
    ::close(m_fd);
}

std::vector<Entry> entries()
{
    std::vector<Entry> found;
    const QDir dir(folder());
    QStringList ids;
    // Either file may be alone, so both suffixes are searched, and a pair sharing an id gives one
    // entry.
    for (const QString &name : dir.entryList(
             {QStringLiteral("*") + kInfoSuffix, QStringLiteral("*") + kDataSuffix}, QDir::Files)) {
        const QString id = QFileInfo(name).completeBaseName();
        if (isId(id) && !ids.contains(id))
            ids << id;
    }
    for (const QString &id : ids) {
        Entry entry;
        entry.id = id;
        entry.path = dataPath(id);
        const auto damaged = [&entry](const QString &problem) {
            entry.damaged = true;
            entry.problem = problem;
        };
        QFile infoFile(infoPath(id));
        QJsonParseError parseError{};
        // A description of 64 KiB or more is not read; like one that cannot be opened or parsed,
        // it leaves json without an object and the entry is marked damaged below.
        const QJsonDocument json = infoFile.open(QIODevice::ReadOnly) && infoFile.size() < 65536
                                       ? QJsonDocument::fromJson(infoFile.readAll(), &parseError)
                                       : QJsonDocument();
        if (!infoFile.exists()) {
            // Only the description is missing: the copy itself may be whole.
        } else if (!json.isObject()) {
            damaged(QStringLiteral("its description cannot be read"));
        } else {
            const QJsonObject o = json.object();
            entry.info.fileName = o.value(QStringLiteral("fileName")).toString();
            entry.info.displayName = o.value(QStringLiteral("displayName")).toString();
            // A missing or non-numeric value gives 1, and so do 0 and -3.
            entry.info.untitledNumber =
                std::max(1, o.value(QStringLiteral("untitledNumber")).toInt(1));
            entry.info.savedAt = QDateTime::fromString(
                o.value(QStringLiteral("savedAt")).toString(), Qt::ISODateWithMs);
            entry.info.owner = o.value(QStringLiteral("owner")).toString();
            // Another Corvane's document, which it still edits: not ours to offer.
            if (isId(entry.info.owner) && ownerRuns(entry.info.owner))
                continue;
        }
        if (entry.info.displayName.isEmpty())
            entry.info.displayName = entry.info.fileName.isEmpty()
                                         ? QStringLiteral("Untitled")
                                         : QFileInfo(entry.info.fileName).fileName();
        // Covers a missing description, an unreadable one and a date that does not parse, so that
        // the sort has a time to go by.
        if (!entry.info.savedAt.isValid())
            entry.info.savedAt = QFileInfo(entry.path).lastModified();
        if (!entry.damaged) {
            QString unreadable;
            try {
                const std::optional<InputFile::Contents> contents = InputFile::map(
                    entry.path, InputFile::kDocumentLimit, QStringLiteral("document"), &unreadable);
                if (!contents) {
                    damaged(unreadable);
                } else {
                    // The contents are parsed in full and dropped again; only whether that worked,
                    // and the message, are kept.
                    const DocumentReadResult read = DocumentFile::read(contents->bytes());
                    if (!read)
                        damaged(read.error);
                }
            } catch (const std::bad_alloc &) {
                // Running out of memory on one copy marks that copy alone, and the loop goes on to
                // the others.
                damaged(QStringLiteral("there is not enough memory to read it"));
            }
        }
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(),
              [](const Entry &a, const Entry &b) { return a.info.savedAt > b.info.savedAt; });
    return found;
}

} // namespace Autosave
