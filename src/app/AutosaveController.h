// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/DocumentFile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>

class DocumentController;
class DocumentWindowController;
class QTimer;
namespace Autosave {
class Owner;
}

/// Autosave for the desktop: a changed document is copied to the autosave folder some seconds
/// after its last change (the preference; 0 never). Its state is taken on the event loop in
/// turns, a number of points at each, so that the windows never wait long; a worker thread
/// archives and writes it. A change between two turns drops what was taken, and the copy is
/// taken again once the document has been left alone a moment: what is written is always the
/// document as it was at one time. Saving or closing the document, and so a clean quit,
/// removes its copy, and a copy being taken then is dropped. The memory the snapshot of the
/// points takes is made ready on a worker thread while the timer runs (or, when it is not ready,
/// before the first turn), so that the event loop only fills it.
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
    /// Copies being taken or written now.
    int writesInFlight() const { return m_inFlight; }
    /// For tests: count points a turn, to see what happens between turns.
    void setPointsPerTurn(std::size_t count)
    {
        m_turn = std::chrono::microseconds(0);
        m_pointsPerStep = count;
    }
    /// How long a document is left alone before a copy dropped for a change other than an edit
    /// (a selection, a resized window) is taken again; an edit starts the timer anew.
    static constexpr int kQuietMilliseconds = 1000;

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
        /// The autosave waits for the room; none could be made.
        bool waitsForRoom = false;
        bool withoutRoom = false;
        /// The snapshot being taken, a turn at a time.
        std::unique_ptr<DocumentSnapshotInTurns> taking;
    };
    void changed(DocumentWindowController &document);
    void closed(QObject *key);
    /// Whether a worker is making room for the next snapshot (it was not ready).
    bool prepareRoom(Watched &w);
    void scheduleTurn(QObject *key);
    void takeTurn(QObject *key);
    /// Drops the snapshot being taken, released off the event loop.
    void dropTaking(Watched &w);
    void startWriting(QObject *key, std::unique_ptr<DocumentSnapshot> snapshot);
    void written(QObject *key, const QString &id, bool ok, const QString &error);

    std::map<QObject *, Watched> m_watched;
    /// Marks this Corvane's copies as in use while it runs.
    std::unique_ptr<Autosave::Owner> m_owner;
    int m_inFlight = 0;
    std::chrono::microseconds m_turn = DocumentSnapshotInTurns::kTurn;
    std::size_t m_pointsPerStep = DocumentSnapshotInTurns::kPointsPerStep;
};
