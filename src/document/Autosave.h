// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Preferences.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

/// Autosaved copies of changed documents, for recovery after a crash: one document file and one
/// small description beside it per document, in $XDG_STATE_HOME/Corvane/autosave (normally
/// ~/.local/state/Corvane/autosave), a folder only its user may enter (0700), files only its
/// user may read (0600). A document's own file is never written here.
namespace Autosave {

/// What is known of an autosaved document besides its contents.
struct Info
{
    /// The document's own file, empty for one never saved.
    QString fileName;
    /// The name the document showed ("Untitled 2", "basalts.corvane").
    QString displayName;
    int untitledNumber = 1;
    QDateTime savedAt;
    /// The id of the Owner of the Corvane that writes the copy; empty for none.
    QString owner;
};

/// What tells the copies of a running Corvane from those a crash left: while it lives, a
/// locked file in the folder named by its id, which the copies' descriptions name. entries()
/// leaves out the copies of another process's owner that still runs, so that one Corvane
/// neither offers nor discards what another still edits.
class Owner
{
public:
    /// Makes the folder if needed; an owner that cannot make its file has no id.
    Owner();
    ~Owner();
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    const QString &id() const { return m_id; }

private:
    QString m_id;
    int m_fd = -1;
};

struct Entry
{
    QString id;
    Info info;
    /// The copy's file.
    QString path;
    /// Set, with why, when the copy or its description cannot be read as a document.
    bool damaged = false;
    QString problem;
};

/// The seconds after a document's last change before it is autosaved (0: never), as the
/// preference says.
int delaySeconds();
inline const QString kDelayKey = Preferences::kAutosaveDelay.key;
QString folder();
/// Makes the folder (0700) if needed; false with error set when it cannot be made private.
bool makeFolder(QString *error = nullptr);
/// A new id for a document's copies.
QString newId();
QString dataPath(const QString &id);
/// Writes the copy and its description through the one output rule, each replaced whole;
/// false with error set when anything failed (the previous copy then stays whole).
bool write(const QString &id, const QByteArray &data, const Info &info, QString *error = nullptr);
/// The copy and its description go; nothing happens for an id without copies.
void remove(const QString &id);
/// Every copy in the folder but those of an owner that still runs, newest first; each is read
/// through, so that a damaged one is listed as damaged.
std::vector<Entry> entries();

} // namespace Autosave
