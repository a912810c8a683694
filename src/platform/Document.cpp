// SPDX-License-Identifier: GPL-3.0-or-later
#include "Document.h"

#include "InputFile.h"
#include "OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <new>

// Keeps a document's name and change count, and saves and loads it through hooks that handle the
// contents. writeToFile opens the output, lets writeRepresentation fill it and commits;
// readFromFile loads the bytes and passes them to loadDataRepresentation. The versions of the
// hooks here supply empty data and refuse to load. The state observer is called when the name
// changes or the edited state flips.
QString Document::displayName() const
{
    if (m_fileName.isEmpty())
        return m_untitledNumber > 1 ? QStringLiteral("Untitled %1").arg(m_untitledNumber)
                                    : QStringLiteral("Untitled");
    return QFileInfo(m_fileName).fileName();
}

void Document::setFileName(const QString &fileName)
{
    if (m_fileName == fileName)
        return;
    m_fileName = fileName;
    if (m_stateObserver)
        m_stateObserver();
}

void Document::updateChangeCount(ChangeKind kind)
{
    // Taken before the count moves, so the observer hears of a flip and not of each further edit.
    const bool wasEdited = isDocumentEdited();
    switch (kind) {
    case ChangeKind::Done:
        ++m_changeCount;
        break;
    case ChangeKind::Undone:
        // May go below zero: undoing a change made before the last save gives -1, and one Done
        // brings it back to 0.
        --m_changeCount;
        break;
    case ChangeKind::Cleared:
        m_changeCount = 0;
        break;
    }
    if (wasEdited != isDocumentEdited() && m_stateObserver)
        m_stateObserver();
}

QByteArray Document::dataRepresentationOfType(const QString &)
{
    return QByteArray();
}

bool Document::loadDataRepresentation(QByteArrayView, const QString &, QString *error)
{
    if (error)
        *error = QStringLiteral("this document cannot be read from a file");
    return false;
}

bool Document::writeRepresentation(QIODevice &device, QString *error)
{
    const QByteArray data = dataRepresentationOfType(QString());
    // A short write counts as a failure, as does the -1 of an error.
    if (device.write(data) == data.size())
        return true;
    if (error)
        *error = device.errorString();
    return false;
}

bool Document::writeToFile(const QString &path, QString *error)
{
    OutputFile file(path);
    QString reason;
    // The file's name is the document's while it is written, so that what it writes (window
    // titles) names it; a failed save gives the old name back.
    const QString previousName = fileName();
    setFileName(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else if (!writeRepresentation(file, &reason) || !file.commit()) {
        // A file error outranks the reason from writeRepresentation, which may only be its
        // consequence. A failed commit leaves reason empty, so the file's text is used.
        if (file.errorNumber() != 0 || reason.isEmpty())
            reason = file.errorString();
        file.cancelWriting();
    } else {
        // Only after the commit, so a failed save leaves the change count as it was.
        updateChangeCount(ChangeKind::Cleared);
        return true;
    }
    setFileName(previousName);
    if (error)
        *error = QStringLiteral("cannot save \"%1\": %2").arg(path, reason);
    return false;
}

bool Document::readFromFile(const QString &path, QString *error)
{
    const auto refuse = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("cannot open \"%1\": %2").arg(path, reason);
        return false;
    };
    // Read into memory, not mapped: a mapped file another program shortens is a SIGBUS.
    QString unreadable;
    const std::optional<InputFile::Contents> contents =
        InputFile::map(path, InputFile::kDocumentLimit, QStringLiteral("document"), &unreadable);
    if (!contents) {
        // Passed on as it is, without the prefix that refuse adds.
        if (error)
            *error = unreadable;
        return false;
    }
    QString reason;
    bool ok = false;
    try {
        // contents must outlive this call, which reads its bytes.
        ok = loadDataRepresentation(contents->bytes(), QString(), &reason);
    } catch (const std::bad_alloc &) {
        return refuse(QStringLiteral("there is not enough memory for it"));
    }
    if (!ok)
        return refuse(reason);
    // Last, so a failed load keeps the old name.
    setFileName(path);
    return true;
}
