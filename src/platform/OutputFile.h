// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <optional>

/// The one way Corvane writes a file, whoever the writer is (command line, exports, document
/// saves):
/// - "-" is standard output, written directly;
/// - an output that is the same file as one of its inputs (by device and inode, after following
///   links) is refused before anything is written;
/// - a new or existing regular file is written atomically: the bytes go to an unnamed file in
///   its folder (or, where the file system has none, a named temporary ".NAME.corvane-XXXXXXXX"),
///   which replaces the target only on commit(), keeping the target's permissions; a symlink to
///   such a file stays a link and its target is replaced. A write that is killed leaves the
///   target whole and at most one temporary file, which the next write to that target removes;
/// - an existing file in a folder that may not be written is refused: writing over it in place
///   would lose it to a crash or a full disk;
/// - anything else that can be opened for writing (a FIFO, a device such as /dev/null) is
///   written directly, in place;
/// - a folder, a missing folder, or a file without write permission (or with no write bit at
///   all, even for the superuser) is refused with a message.
/// Writes are buffered; every failure (a full disk included) is kept and reported by commit().
class OutputFile : public QIODevice
{
    Q_OBJECT

public:
    enum class Kind
    {
        Atomic,
        Direct,
        StandardOutput
    };

    explicit OutputFile(const QString &path, QObject *parent = nullptr);
    /// An open atomic write that was not committed is discarded; the target stays as it was.
    ~OutputFile() override;

    QString path() const { return m_path; }
    /// Files the output must not be; "-" stands for standard input.
    void setInputs(const QStringList &inputs) { m_inputs = inputs; }
    /// The atomic write's file gets these permissions from the start, whatever the target's
    /// were: a private file is never readable by others, not even before it is complete.
    void setPermissions(unsigned mode) { m_permissions = mode & 07777; }

    /// Why writing path would break the rule (the same file as an input, a folder, a read-only
    /// file, a missing folder), or an empty string. Lets a caller refuse before long work; open()
    /// checks the same again.
    static QString refusal(const QString &path, const QStringList &inputs = {});

    /// Only write modes; Append is refused. errorString() tells why it failed.
    bool open(OpenMode mode = WriteOnly) override;
    /// Writes out what is buffered and, for an atomic write, puts the new file in place of the
    /// target. False with errorString() set when anything failed since open(), in which case
    /// the target is unchanged (atomic) or holds what was written so far (direct).
    bool commit();
    /// Drops the write: an atomic write's temporary file is removed, the target unchanged.
    void cancelWriting();
    /// Without commit() first, the same as cancelWriting().
    void close() override;

    /// Valid once open() succeeded.
    Kind kind() const { return m_kind; }
    bool isSequential() const override { return true; }
    /// The errno of the first failure, 0 when none.
    int errorNumber() const { return m_errno; }

    /// A short reason for a system error number, worded for users ("the disk is full").
    static QString reasonFor(int errorNumber);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool fail(int errorNumber, const QString &reason = QString());
    bool flushBuffer();
    void closeDescriptor();

    QString m_path;
    QStringList m_inputs;
    Kind m_kind = Kind::Atomic;
    int m_fd = -1;
    QByteArray m_target;    // the file an atomic write replaces, links resolved
    QByteArray m_temporary; // the file it writes first, once it has a name
    bool m_unnamed = false; // the file it writes first is still unnamed (O_TMPFILE)
    QByteArray m_buffer;
    qint64 m_written = 0;     // bytes written to the file so far
    qint64 m_writtenBack = 0; // of those, the ones already sent on to the disk
    int m_errno = 0;
    bool m_committed = false;
    std::optional<unsigned> m_permissions;
};
