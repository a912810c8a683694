// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutosaveController.h"

#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "document/Autosave.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "platform/Parallel.h"
#include "points/DataPointArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>
#include <QTimer>

#include <new>

AutosaveController::AutosaveController(DocumentController &documents)
    : m_owner(std::make_unique<Autosave::Owner>())
{
    for (const auto &document : documents.documents())
        watch(*document);
    connect(&documents, &DocumentController::documentAdded, this,
            [this](DocumentWindowController *document) { watch(*document); });
    // Closed: its copy goes now, not once the document is deleted, and none is taken after.
    connect(&documents, &DocumentController::documentRemoved, this,
            [this](DocumentWindowController *document) { closed(document); });
}

AutosaveController::~AutosaveController()
{
    for (auto &watched : m_watched)
        dropTaking(watched.second);
    // The copies being written finish first: their threads hold nothing of ours but the id.
    QThreadPool::globalInstance()->waitForDone();
}

void AutosaveController::watch(DocumentWindowController &document)
{
    QObject *key = &document;
    if (m_watched.count(key))
        return;
    Watched &w = m_watched[key];
    w.document = &document;
    w.id = document.document().autosaveId();
    w.timer = new QTimer(&document);
    w.timer->setSingleShot(true);
    connect(w.timer, &QTimer::timeout, this, [this, key] {
        const auto it = m_watched.find(key);
        if (it != m_watched.end() && it->second.document)
            autosaveNow(*it->second.document);
    });
    document.document().setChangeHandler([this, &document] { changed(document); });
    // Closed with or without saving, or at a clean quit: the copy has served.
    connect(&document, &QObject::destroyed, this, [this, key] { closed(key); });
    // A recovered document is changed already: its copy stays current.
    if (document.document().isDocumentEdited())
        changed(document);
}

void AutosaveController::closed(QObject *key)
{
    const auto it = m_watched.find(key);
    if (it == m_watched.end())
        return;
    if (!it->second.id.isEmpty())
        Autosave::remove(it->second.id);
    dropTaking(it->second);
    if (!it->second.writing)
        m_watched.erase(it);
    else
        it->second.document = nullptr;
}

void AutosaveController::changed(DocumentWindowController &document)
{
    const auto it = m_watched.find(&document);
    if (it == m_watched.end())
        return;
    const int seconds = Autosave::delaySeconds();
    if (seconds <= 0) {
        it->second.timer->stop();
    } else {
        it->second.timer->start(seconds * 1000);
        prepareRoom(it->second);
    }
}

bool AutosaveController::prepareRoom(Watched &w)
{
    if (w.preparing)
        return true;
    if (!w.document)
        return false;
    // Room for a tenth more points than now, for the edits until the timer ends.
    const std::size_t count = w.document->document().pointCount();
    const std::size_t wanted = count + count / 10;
    if (wanted < 10000 || (w.room && w.room->left() >= count))
        return false;
    w.preparing = true;
    QObject *key = w.document.data();
    QPointer<AutosaveController> self(this);
    QThreadPool::globalInstance()->start([self, key, wanted] {
        std::shared_ptr<DataPointArchive::SnapshotRoom> room;
        try {
            room = std::make_shared<DataPointArchive::SnapshotRoom>(wanted);
        } catch (const std::bad_alloc &) {
            // The snapshot then makes its own room, or says there is none.
        }
        QMetaObject::invokeMethod(qApp, [self, key, room]() mutable {
            if (!self)
                return;
            const auto it = self->m_watched.find(key);
            if (it == self->m_watched.end())
                return;
            Watched &w = it->second;
            w.preparing = false;
            if (!w.document)
                return;
            // Without room (memory is short) the snapshot makes its own, or says there is none.
            w.withoutRoom = !room;
            w.room = std::move(room);
            if (w.waitsForRoom) {
                w.waitsForRoom = false;
                self->autosaveNow(*w.document);
            }
        });
    });
    return true;
}

void AutosaveController::autosaveNow(DocumentWindowController &document)
{
    const auto it = m_watched.find(&document);
    if (it == m_watched.end())
        return;
    Watched &w = it->second;
    MyDocument &doc = document.document();
    if (!doc.isDocumentEdited())
        return;
    if (w.writing) {
        w.again = true;
        return;
    }
    // Under way: its turns see to changes.
    if (w.taking)
        return;
    // In the middle of an edit (its sheet is up) the document may be half changed.
    if (doc.isInEdit()) {
        w.timer->start(kQuietMilliseconds);
        return;
    }
    // The records go to room a worker makes first: the kernel clearing 128 MB of pages for a
    // million points on the window's thread would make each turn about twice as long.
    if (w.waitsForRoom)
        return;
    if (!w.withoutRoom && prepareRoom(w)) {
        w.waitsForRoom = true;
        return;
    }
    w.withoutRoom = false;
    if (w.id.isEmpty()) {
        w.id = Autosave::newId();
        doc.setAutosaveId(w.id);
    }
    // The state is taken on the event loop, a compact record of every point, a part at each
    // turn; a worker thread archives and writes it while the windows go on.
    try {
        w.taking = std::make_unique<DocumentSnapshotInTurns>(doc, w.room);
        w.room.reset();
    } catch (const std::bad_alloc &) {
        // No room for a copy now: the next change tries again, and the document is untouched.
        emit autosaved(w.id, false, QStringLiteral("there is not enough memory for a copy"));
        return;
    }
    ++m_inFlight;
    scheduleTurn(&document);
}

void AutosaveController::scheduleTurn(QObject *key)
{
    QTimer::singleShot(0, this, [this, key] { takeTurn(key); });
}

void AutosaveController::takeTurn(QObject *key)
{
    const auto it = m_watched.find(key);
    if (it == m_watched.end() || !it->second.taking)
        return;
    Watched &w = it->second;
    // Closed, saved, or undone back to what was saved: no copy is wanted.
    if (!w.document || !w.document->document().isDocumentEdited()) {
        dropTaking(w);
        return;
    }
    MyDocument &doc = w.document->document();
    if (!w.taking->isCurrent() || doc.isInEdit()) {
        dropTaking(w);
        // An edit starts the timer anew; a change that is none (a selection, a resized window)
        // leaves the copy to be taken once the document is left alone a moment.
        if (!w.timer->isActive() && Autosave::delaySeconds() > 0)
            w.timer->start(kQuietMilliseconds);
        return;
    }
    bool done = false;
    try {
        done = w.taking->takeFor(m_turn, m_pointsPerStep);
    } catch (const std::bad_alloc &) {
        dropTaking(w);
        emit autosaved(w.id, false, QStringLiteral("there is not enough memory for a copy"));
        return;
    }
    if (!done) {
        scheduleTurn(key);
        return;
    }
    std::unique_ptr<DocumentSnapshot> snapshot = w.taking->finish();
    w.taking.reset();
    startWriting(key, std::move(snapshot));
}

void AutosaveController::dropTaking(Watched &w)
{
    if (!w.taking)
        return;
    --m_inFlight;
    // A million records and the strings they share: released on a worker.
    std::shared_ptr<DocumentSnapshotInTurns> dropped(std::move(w.taking));
    QThreadPool::globalInstance()->start([dropped]() mutable { dropped.reset(); });
}

void AutosaveController::startWriting(QObject *key, std::unique_ptr<DocumentSnapshot> taken)
{
    Watched &w = m_watched.at(key);
    MyDocument &doc = w.document->document();
    const Autosave::Info info{doc.fileName(), doc.displayName(), doc.untitledNumber(),
                              QDateTime::currentDateTimeUtc(), m_owner->id()};
    w.writing = true;
    const QString id = w.id;
    std::shared_ptr<const DocumentSnapshot> snapshot(std::move(taken));
    QPointer<AutosaveController> self(this);
    QThreadPool::globalInstance()->start([self, key, id, info, snapshot]() mutable {
        QString error;
        bool ok = false;
        try {
            // Its passes never wait for, nor hold up, those of the event loop.
            const Parallel::OnThisThreadOnly alone;
            ok = Autosave::write(id, snapshot->archivedContents(), info, &error);
        } catch (const std::bad_alloc &) {
            error = QStringLiteral("there is not enough memory for a copy");
        }
        // Released here, off the event loop: a million records and the strings they share.
        snapshot.reset();
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, key, id, ok, error] {
                if (self)
                    self->written(key, id, ok, error);
            });
    });
}

void AutosaveController::written(QObject *key, const QString &id, bool ok, const QString &error)
{
    --m_inFlight;
    const auto it = m_watched.find(key);
    if (it == m_watched.end())
        return;
    Watched &w = it->second;
    w.writing = false;
    // Saved or closed while the copy was written: it is not wanted any more.
    if (!w.document || !w.document->document().isDocumentEdited()) {
        Autosave::remove(id);
        if (!w.document)
            m_watched.erase(it);
    } else if (w.again) {
        w.again = false;
        autosaveNow(*w.document);
    }
    emit autosaved(id, ok, error);
}
