// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

class DocumentController;
class DocumentWindowController;

/// The text-import service on the session bus: other programs (and `corvane --import-text`)
/// hand Corvane a tab-separated text, which comes up in a document's column assignment sheet.
/// Only the user's own session bus carries it, and only calls from the same user are taken.
/// One sheet at a time: texts that arrive while an import sheet is open wait their turn, at
/// most kMostPending of them; more are refused with org.freedesktop.DBus.Error.LimitsExceeded.
class TextImportService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvane.Corvane")

public:
    static inline const QString kServiceName = QStringLiteral("org.corvane.Corvane");
    static inline const QString kObjectPath = QStringLiteral("/org/corvane/Corvane");
    static inline const QString kInterface = QStringLiteral("org.corvane.Corvane");
    static constexpr int kMostPending = 16;

    explicit TextImportService(DocumentController &documents, QObject *parent = nullptr);
    ~TextImportService() override;

    enum class Registration
    {
        Registered,
        NoSessionBus,
        NameTaken
    };
    /// Offers the service on the session bus. Without a bus, says so in one line on standard
    /// error; the application runs on without the service.
    Registration registerOnSessionBus();

    /// Hands text to the newest open document when it is not importing, or else to a new
    /// untitled document; returns the document that took it.
    DocumentWindowController *importText(const QString &text);

    enum class Sent
    {
        Delivered,
        /// No session bus, or no Corvane on it.
        NoneRunning,
        Failed
    };
    /// The client: hands text to the Corvane running on the session bus; error tells why it
    /// failed.
    static Sent sendText(const QString &text, QString *error);

public slots:
    /// The D-Bus method ImportText(s). It reports nothing to its caller; the text is imported
    /// once the call has returned and no import sheet is open.
    Q_SCRIPTABLE void ImportText(const QString &text);

public:
    /// Texts taken and not yet shown.
    int pendingCount() const { return int(m_pending.size()); }

private:
    bool anySheetOpen() const;
    void importNext();

    DocumentController &m_documents;
    bool m_registered = false;
    QQueue<QString> m_pending;
    // Looks again while texts wait for a sheet to close.
    QTimer m_waiting;
};
