// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// How Corvane reads a whole input: in steps of at most 1 MiB, never beyond a limit, and only
/// from a regular file or a pipe (a FIFO or, for standard input, a socket too). A folder, a
/// device (/dev/zero, a terminal), a file beyond the limit and a failed allocation are refused
/// with a sentence that names the input, "cannot read the table "PATH": REASON"; nothing is
/// thrown.
namespace InputFile {

/// The largest table the import reads.
inline constexpr qint64 kTableLimit = qint64(4) << 30;
/// The largest plot template read, from the library or any PDF file.
inline constexpr qint64 kTemplateLimit = qint64(256) << 20;

/// The largest document read, as large as the largest table it may hold.
inline constexpr qint64 kDocumentLimit = kTableLimit;

/// A whole input held for reading, read into memory in steps: a mapped file would kill the
/// reader with SIGBUS when another program shortens it meanwhile. A regular file that becomes
/// shorter while it is read is refused.
class Contents
{
public:
    QByteArrayView bytes() const;

private:
    friend std::optional<Contents> map(const QString &, qint64, const QString &, QString *);
    Contents() = default;

    QByteArray m_read;
};

/// The file at path by the rules of read.
std::optional<Contents> map(const QString &path, qint64 limit, const QString &what, QString *error);

/// The bytes of the file at path; what names the kind of input in a refusal ("table").
std::optional<QByteArray> read(const QString &path, qint64 limit, const QString &what,
                               QString *error);
/// The bytes of standard input, by the same rules; its name in messages is "standard input".
std::optional<QByteArray> readStandardInput(qint64 limit, const QString &what, QString *error);
/// The descriptor's bytes by the same rules, named name in messages. For tests and drivers.
std::optional<QByteArray> readDescriptor(int fd, const QString &name, qint64 limit,
                                         const QString &what, QString *error);

/// A size as people read it: "4 GiB", "256 MiB", "1500 bytes".
QString sizeText(qint64 bytes);

} // namespace InputFile
