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
}

AutosaveController::~AutosaveController()
{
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
    connect(&document, &QObject::destroyed, this, [this, key] {
        const auto it = m_watched.find(key);
        if (it == m_watched.end())
            return;
        if (!it->second.id.isEmpty())
            Autosave::remove(it->second.id);
        if (!it->second.writing)
            m_watched.erase(it);
        else
            it->second.document = nullptr;
    });
    // A recovered document is changed already: its copy stays current.
    if (document.document().isDocumentEdited())
        changed(document);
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

void AutosaveController::prepareRoom(Watched &w)
{
    if (w.preparing || !w.document)
        return;
    // Room for a tenth more points than now, for the edits until the timer ends.
    const std::size_t count = w.document->document().pointCount();
    const std::size_t wanted = count + count / 10;
    if (wanted < 10000 || (w.room && w.room->left() >= count))
        return;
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
            it->second.preparing = false;
            if (it->second.document)
                it->second.room = std::move(room);
        });
    });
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
    if (w.id.isEmpty()) {
        w.id = Autosave::newId();
        doc.setAutosaveId(w.id);
    }
    // The state is taken now, on the event loop: a compact record of every point, which a worker
    // thread archives and writes while the windows go on.
    std::shared_ptr<const DocumentSnapshot> snapshot;
    try {
        snapshot = doc.snapshotForArchive(w.room);
        w.room.reset();
    } catch (const std::bad_alloc &) {
        // No room for a copy now: the next change tries again, and the document is untouched.
        emit autosaved(w.id, false, QStringLiteral("there is not enough memory for a copy"));
        return;
    }
    const Autosave::Info info{doc.fileName(), doc.displayName(), doc.untitledNumber(),
                              QDateTime::currentDateTimeUtc(), m_owner->id()};
    w.writing = true;
    ++m_inFlight;
    QObject *key = &document;
    const QString id = w.id;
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
