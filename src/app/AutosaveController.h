// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <map>
#include <memory>

class DocumentController;
class DocumentWindowController;
class QTimer;
namespace Autosave {
class Owner;
}
namespace DataPointArchive {
class SnapshotRoom;
}

/// Autosave for the desktop: a changed document is copied to the autosave folder some seconds
/// after its last change (the preference; 0 never). The document is archived at once on the
/// event loop, and the file written on a worker thread. Saving or closing the document, and so
/// a clean quit, removes its copy. The memory the snapshot of the points takes is made ready on
/// a worker thread while the timer runs, so that the event loop only fills it.
class AutosaveController : public QObject
{
    Q_OBJECT
public:
    explicit AutosaveController(DocumentController &documents);
    ~AutosaveController() override;

    /// Watches document: its changes start its timer; closing it removes its copy.
    void watch(DocumentWindowController &document);
    /// Writes document's copy now if it is changed, as its timer would.
    void autosaveNow(DocumentWindowController &document);
    /// Copies being written now.
    int writesInFlight() const { return m_inFlight; }

signals:
    /// A copy was written (or failed to be, with the reason).
    void autosaved(const QString &id, bool ok, const QString &error);

private:
    struct Watched
    {
        QPointer<DocumentWindowController> document;
        QTimer *timer = nullptr;
        QString id;
        bool writing = false;
        bool again = false;
        /// Made ready for the next snapshot, and whether a worker is making it.
        std::shared_ptr<DataPointArchive::SnapshotRoom> room;
        bool preparing = false;
    };
    void changed(DocumentWindowController &document);
    void prepareRoom(Watched &w);
    void written(QObject *key, const QString &id, bool ok, const QString &error);

    std::map<QObject *, Watched> m_watched;
    /// Marks this Corvane's copies as in use while it runs.
    std::unique_ptr<Autosave::Owner> m_owner;
    int m_inFlight = 0;
};
