#include "AppController.h"

#include "DocumentController.h"
#include "DocumentFiles.h"
#include "document/DocumentFile.h"
#include "Exchange.h"
#include "DocumentWindowController.h"
#include "QtPresenters.h"
#include "ShellPanels.h"
#include "TextImportService.h"
#include "document/Preferences.h"
#include "platform/NotificationCenter.h"
#include "textimport/TXTReader.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include <cstdio>

AppController::AppController()
    : m_alerts(std::make_unique<QtAlertPresenter>()),
      m_panels(std::make_unique<QtPanelPresenter>()),
      m_pasteboard(std::make_unique<QtPasteboard>()), m_drags(std::make_unique<QtDragPresenter>()),
      m_printPanel(std::make_unique<QtPrintPanel>()),
      m_services(std::make_unique<Services::Installation>(Services{
          m_alerts.get(), m_panels.get(), m_drags.get(), m_pasteboard.get(),
          Services::installed().dragPasteboard, m_printPanel.get()})),
      m_documents(std::make_unique<DocumentController>()),
      m_service(std::make_unique<TextImportService>(*m_documents))
{
    // The first document of a release resets the preferences and says so: the credits come up
    // once, over its windows.
    m_firstRunObserver = NotificationCenter::defaultCenter().addObserver(
        Preferences::kFirstRunNotification, nullptr, [this](const Notification &) {
            NotificationCenter::defaultCenter().removeObserver(m_firstRunObserver);
            m_firstRunObserver = 0;
            QTimer::singleShot(0, this,
                               [this] { showInfo(QApplication::activeModalWidget() == nullptr); });
        });
    connect(m_documents.get(), &DocumentController::documentAdded, this,
            [this](DocumentWindowController *document) {
                document->setMenuHandler(QStringLiteral("showInfo:"), [this] { showInfo(); });
                document->setMenuHandler(QStringLiteral("showPreference:"),
                                         [this] { showPreference(); });
                // Not every desktop names a key for the preferences: Ctrl+, is the common one.
                if (QKeySequence::keyBindings(QKeySequence::Preferences).isEmpty())
                    for (QMenu *menu : document->menus())
                        for (QAction *action : menu->actions())
                            if (action->property("selector").toString() ==
                                QLatin1String("showPreference:"))
                                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
            });
}

AppController::~AppController()
{
    if (m_firstRunObserver)
        NotificationCenter::defaultCenter().removeObserver(m_firstRunObserver);
    m_infoController.reset();
    m_preferenceController.reset();
    m_service.reset();
    m_documents.reset();
    m_services.reset();
}

QString AppController::usage()
{
    return QStringLiteral(
        "usage: corvane [--import] [FILE...]\n"
        "       corvane --import-text < FILE\n"
        "Opens each FILE: a Corvane document, or a tab-separated table that is imported into\n"
        "a new document through its column assignment sheet.\n"
        "  --import       import the tables that follow into one new document, with the\n"
        "                 default columns and without the sheet\n"
        "  --import-text  hand the table on standard input to the running Corvane's column\n"
        "                 assignment sheet; start Corvane with it when none runs\n"
        "  --help         show this help\n"
        "  --version      show the version\n");
}

int AppController::openCommandLine(const QStringList &arguments)
{
    bool importAtOnce = false;
    bool optionsEnded = false;
    QStringList files;
    std::vector<bool> atOnce;
    for (const QString &argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == QLatin1String("--help")) {
            std::fputs(qPrintable(usage()), stdout);
            return 0;
        } else if (!optionsEnded && argument == QLatin1String("--version")) {
            std::printf("corvane %s\n", qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        } else if (!optionsEnded && argument == QLatin1String("--import")) {
            importAtOnce = true;
        } else if (!optionsEnded && argument == QLatin1String("--import-text")) {
            // The text was read from standard input before the application started.
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument != "-") {
            std::fprintf(stderr, "corvane: unknown option %s\n%s", qPrintable(argument),
                         qPrintable(usage()));
            return 2;
        } else {
            files << argument;
            atOnce.push_back(importAtOnce);
        }
    }
    DocumentWindowController *importTarget = nullptr;
    for (int i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        if (!QFileInfo(path).isFile()) {
            std::fprintf(stderr, "corvane: %s: no such file\n", qPrintable(path));
            continue;
        }
        if (!atOnce[std::size_t(i)] || DocumentFile::isDocumentFile(path)) {
            m_documents->openFile(path);
            continue;
        }
        if (!importTarget)
            importTarget = m_documents->newDocument();
        m_documents->importTable(*importTarget, path, true);
    }
    if (m_documents->documents().empty())
        m_documents->newDocument();
    return -1;
}

void AppController::showInfo(bool activate)
{
    if (!m_infoController)
        m_infoController = std::make_unique<InfoPanelWindow>();
    m_infoController->showInfo(activate);
    if (m_firstRunObserver)
        NotificationCenter::defaultCenter().removeObserver(m_firstRunObserver);
    m_firstRunObserver = 0;
}

void AppController::showPreference()
{
    if (!m_preferenceController)
        m_preferenceController = std::make_unique<PrefPanelWindow>();
    m_preferenceController->orderPanelFront();
}

bool AppController::startTextImportService()
{
    return m_service->registerOnSessionBus() == TextImportService::Registration::Registered;
}

void AppController::importText(const QString &text)
{
    m_service->importText(text);
}

int AppController::sendImportText(int argc, char **argv, QString *text)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        std::fputs("corvane: cannot read standard input\n", stderr);
        return 1;
    }
    // Larger than any message the session bus carries.
    constexpr qint64 kLimit = 64 * 1024 * 1024;
    const QByteArray bytes = input.read(kLimit + 1);
    if (bytes.size() > kLimit) {
        std::fputs("corvane: the text on standard input is larger than 64 MiB\n", stderr);
        return 1;
    }
    *text = QString::fromUtf8(TXTReader::decodeText(bytes));
    QCoreApplication client(argc, argv);
    QString error;
    switch (TextImportService::sendText(*text, &error)) {
    case TextImportService::Sent::Delivered:
        return 0;
    case TextImportService::Sent::Failed:
        std::fprintf(stderr, "corvane: Corvane did not take the text: %s\n", qPrintable(error));
        return 1;
    case TextImportService::Sent::NoneRunning:
        break;
    }
    return -1;
}
