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

TextImportService::TextImportService(DocumentController &documents, QObject *parent)
    : QObject(parent), m_documents(documents)
{
}

TextImportService::~TextImportService()
{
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
        if (!uid.isValid() || uid.value() != uint(::getuid())) {
            sendErrorReply(QDBusError::AccessDenied,
                           QStringLiteral("Corvane takes text only from its own user"));
            return;
        }
    }
    // The sheet, or an alert about the text, comes up once the caller has its answer.
    QTimer::singleShot(0, this, [this, text] { importText(text); });
}

DocumentWindowController *TextImportService::importText(const QString &text)
{
    DocumentWindowController *target = nullptr;
    if (MyDocument *last = MyDocument::lastSetUpDocument())
        for (const auto &open : m_documents.documents())
            if (&open->document() == last && !last->isImporting())
                target = open.get();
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
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Sent::Delivered;
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"))
        return Sent::NoneRunning;
    if (error)
        *error = reply.errorMessage();
    return Sent::Failed;
}
