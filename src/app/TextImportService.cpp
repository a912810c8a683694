// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextImportService.h"

#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Pasteboard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

// Takes text from other processes over D-Bus and imports it into a document, one text at a time.
// ImportText() only queues the text and answers; importNext() runs from the event loop and holds
// back while a document is importing. The m_waiting timer calls it every 200 milliseconds as long
// as texts are left. sendText() is the calling end, for handing a text to an instance that has
// registered the service name.
TextImportService::TextImportService(DocumentController &documents, QObject *parent)
    : QObject(parent), m_documents(documents)
{
    m_waiting.setInterval(200);
    connect(&m_waiting, &QTimer::timeout, this, &TextImportService::importNext);
}

TextImportService::~TextImportService()
{
    // If registration failed, the name may belong to another instance, so there is nothing to take
    // back.
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(kServiceName);
}

TextImportService::Registration TextImportService::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "corvane: no D-Bus session bus, so the text import service is not "
                             "offered\n");
        return Registration::NoSessionBus;
    }
    // The object goes first, so a caller who finds the name also finds the object. If the name is
    // taken, the object is withdrawn again and nothing stays half registered.
    if (!bus.registerObject(kObjectPath, kInterface, this, QDBusConnection::ExportScriptableSlots))
        return Registration::NameTaken;
    if (!bus.registerService(kServiceName)) {
        bus.unregisterObject(kObjectPath);
        return Registration::NameTaken;
    }
    m_registered = true;
    return Registration::Registered;
}

void TextImportService::ImportText(const QString &text)
{
    if (calledFromDBus()) {
        // The session bus is the user's own; a caller of another user is refused all the same.
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        // If the bus cannot tell the caller's user, the text is refused too. The error reply
        // replaces the normal one.
        if (!uid.isValid() || uid.value() != uint(::getuid())) {
            sendErrorReply(QDBusError::AccessDenied,
                           QStringLiteral("Corvane takes text only from its own user"));
            return;
        }
    }
    if (m_pending.size() >= kMostPending) {
        // Each waiting text is a document and a sheet to come: a flood of them is refused.
        if (calledFromDBus())
            sendErrorReply(QDBusError::LimitsExceeded,
                           QStringLiteral("Corvane has %1 texts waiting for import already; "
                                          "send this one when they are imported")
                               .arg(kMostPending));
        return;
    }
    m_pending.enqueue(text);
    // The sheet, or an alert about the text, comes up once the caller has its answer.
    QTimer::singleShot(0, this, &TextImportService::importNext);
}

bool TextImportService::anySheetOpen() const
{
    for (const auto &open : m_documents.documents())
        if (open->document().isImporting())
            return true;
    return false;
}

void TextImportService::importNext()
{
    // Example: A and B arrive together. A is imported and the timer starts for B; while A's sheet
    // is open B stays queued, and the first tick after it closes imports B and stops the timer. A
    // text leaves the queue before importText() begins, so an event loop run inside that call
    // cannot take it twice.
    if (!m_pending.isEmpty() && !anySheetOpen())
        importText(m_pending.dequeue());
    if (m_pending.isEmpty())
        m_waiting.stop();
    else if (!m_waiting.isActive())
        m_waiting.start();
}

DocumentWindowController *TextImportService::importText(const QString &text)
{
    // The document controller's list holds the documents in the order they were set up.
    DocumentWindowController *target = nullptr;
    // The last document in the list takes the text; a new one is made if that one is importing or
    // none is open.
    if (const auto &open = m_documents.documents();
        !open.empty() && !open.back()->document().isImporting())
        target = open.back().get();
    if (!target)
        target = m_documents.newDocument();
    if (!target)
        return nullptr;
    Pasteboard service;
    service.declareTypes({Pasteboard::StringType}, nullptr);
    service.setString(text, Pasteboard::StringType);
    target->document().windows()->dataWindow.makeKeyAndOrderFront();
    target->document().importService(service);
    target->syncWindows();
    return target;
}

TextImportService::Sent TextImportService::sendText(const QString &text, QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kServiceName).value())
        return Sent::NoneRunning;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, "ImportText");
    // No activation file is installed: only a running Corvane answers.
    call.setAutoStartService(false);
    call << text;
    // Waits up to 60000 milliseconds, one minute. ImportText() answers once the text is queued, so
    // Delivered does not mean that it has been imported.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Sent::Delivered;
    // The other instance can quit between the check above and the call; that counts as none
    // running, and error is left alone.
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"))
        return Sent::NoneRunning;
    if (error)
        *error = reply.errorMessage();
    return Sent::Failed;
}
