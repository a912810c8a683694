// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppController.h"

#include "AutosaveController.h"
#include "DocumentController.h"
#include "DocumentFiles.h"
#include "DocumentWindowController.h"
#include "Exchange.h"
#include "QtPresenters.h"
#include "Recovery.h"
#include "ShellPanels.h"
#include "TextImportService.h"
#include "document/DocumentFile.h"
#include "document/Preferences.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "textimport/TXTReader.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <cstdio>

// Puts the application together, opens what the command line names, and shows the panels and the
// manual. The Qt presenters are installed as the core's services before the document controller is
// built, and the import service and autosave are built on that controller. Each document gets its
// application-wide menu commands when the controller announces it. The two command line entry
// points return -1 to go on running and an exit status otherwise. The panels and the manual window
// are made at their first use and then kept.
AppController::AppController()
    : m_alerts(std::make_unique<QtAlertPresenter>()),
      m_panels(std::make_unique<QtPanelPresenter>()),
      m_pasteboard(std::make_unique<QtPasteboard>()), m_drags(std::make_unique<QtDragPresenter>()),
      m_printPanel(std::make_unique<QtPrintPanel>()),
      m_services(std::make_unique<Services::Installation>(
          Services{m_alerts.get(), m_panels.get(), m_drags.get(), m_pasteboard.get(),
                   Services::installed().dragPasteboard, m_printPanel.get()})),
      m_documents(std::make_unique<DocumentController>()),
      m_service(std::make_unique<TextImportService>(*m_documents)),
      m_autosave(std::make_unique<AutosaveController>(*m_documents))
{
    // The first document of a release resets the preferences and says so: the credits come up
    // once, over its windows.
    m_firstRunObserver = NotificationCenter::defaultCenter().addObserver(
        Preferences::kFirstRunNotification, nullptr, [this](const Notification &) {
            // Taken off before anything is shown, so a second notification cannot open the panel
            // again. The 0 marks the observer as gone for showInfo, the destructor and
            // observesFirstRun.
            NotificationCenter::defaultCenter().removeObserver(m_firstRunObserver);
            m_firstRunObserver = 0;
            // Put off to the next turn of the event loop, after the code that posted the
            // notification has returned. Whether a modal widget is open is asked only then: if one
            // is, the panel comes up without being activated. With this as the context, the call
            // is dropped if the controller is destroyed first.
            QTimer::singleShot(0, this,
                               [this] { showInfo(QApplication::activeModalWidget() == nullptr); });
        });
    connect(m_documents.get(), &DocumentController::documentAdded, this,
            [this](DocumentWindowController *document) {
                document->setMenuHandler(QStringLiteral("showInfo:"), [this] { showInfo(); });
                document->setMenuHandler(QStringLiteral("showPreference:"),
                                         [this] { showPreference(); });
                // Help ▸ Corvane Manual (F1), above About Corvane.
                for (QMenu *menu : document->menus()) {
                    // Menus are found by object name, which does not change with the translation
                    // as a title would.
                    if (menu->objectName() != QLatin1String("menuHelp"))
                        continue;
                    auto *manual = new QAction(tr("Corvane &Manual"), menu);
                    manual->setObjectName(QStringLiteral("actionShowManual"));
                    manual->setShortcut(QKeySequence(Qt::Key_F1));
                    connect(manual, &QAction::triggered, this, &AppController::showManual);
                    // Goes before the first entry. In an empty menu value(0) is a null pointer,
                    // which insertAction takes as a request to append.
                    menu->insertAction(menu->actions().value(0), manual);
                }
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
    // The observer's callback captures this, so it must not outlive the controller.
    if (m_firstRunObserver)
        NotificationCenter::defaultCenter().removeObserver(m_firstRunObserver);
    m_infoController.reset();
    m_preferenceController.reset();
    m_service.reset();
    m_documents.reset();
    m_autosave.reset();
    // Released after the panels and documents, so the services are still installed while those are
    // torn down. The presenters they point to are members declared earlier, which are destroyed
    // only after this body has run.
    m_services.reset();
}

QString AppController::usage()
{
    // Ends in a newline of its own, so the callers print it as it is.
    return QStringLiteral(
        "usage: corvane [--recover | --no-recover] [--import] [FILE...]\n"
        "       corvane --import-text < FILE\n"
        "Opens each FILE: a Corvane document, or a tab-separated table that is imported into\n"
        "a new document through its column assignment sheet.\n"
        "  --import       import the tables that follow into one new document, with the\n"
        "                 default columns and without the sheet\n"
        "  --import-text  hand the table on standard input to the running Corvane's column\n"
        "                 assignment sheet; start Corvane with it when none runs\n"
        "  --recover      recover every document autosaved before a crash, without asking\n"
        "  --no-recover   discard every document autosaved before a crash, without asking\n"
        "  --help         show this help\n"
        "  --version      show the version\n");
}

int AppController::openCommandLine(const QStringList &arguments)
{
    bool importAtOnce = false;
    bool optionsEnded = false;
    Recovery::Mode recovery = Recovery::Mode::Ask;
    QStringList files;
    // Runs parallel to files, one entry for each. "a.txt --import b.txt c.txt" gives false, true,
    // true: the option acts only on the files after it.
    std::vector<bool> atOnce;
    // The whole line is read before anything is opened, so --help, --version or a bad option
    // leaves no document behind. The first of these three to appear decides the exit status.
    for (const QString &argument : arguments) {
        // From here on each argument is a file name, even one that begins with a dash. A lone "-"
        // is taken as a file name with or without this.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == QLatin1String("--help")) {
            std::fputs(qPrintable(usage()), stdout);
            return 0;
        } else if (!optionsEnded && argument == QLatin1String("--version")) {
            std::printf("corvane %s\n", qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        } else if (!optionsEnded && argument == QLatin1String("--recover")) {
            recovery = Recovery::Mode::RecoverAll;
        } else if (!optionsEnded && argument == QLatin1String("--no-recover")) {
            recovery = Recovery::Mode::DiscardAll;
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
    // What a crash left comes first, before the files asked for.
    Recovery::run(*m_documents, recovery);
    // Made by the first table to be imported and reused for the rest, so they share one document.
    // It stays null when there is no such table, and no document is created for nothing.
    DocumentWindowController *importTarget = nullptr;
    for (int i = 0; i < files.size(); ++i) {
        const QString &path = files[i];
        // A missing file is reported and passed over; the others still open and the return value
        // stays -1.
        if (!QFileInfo(path).isFile()) {
            std::fprintf(stderr, "corvane: %s: no such file\n", qPrintable(path));
            continue;
        }
        // A Corvane document named after --import is still opened as a document, since only tables
        // can go into the shared one.
        if (!atOnce[std::size_t(i)] || DocumentFile::isDocumentFile(path)) {
            m_documents->openFile(path);
            continue;
        }
        if (!importTarget)
            importTarget = m_documents->newDocument();
        m_documents->importTable(*importTarget, path, true);
    }
    // Looks at the open documents and not at the list of files, so recovered documents count and
    // missing files do not.
    if (m_documents->documents().empty())
        m_documents->newDocument();
    return -1;
}

void AppController::showInfo(bool activate)
{
    if (!m_infoController)
        m_infoController = std::make_unique<InfoPanelWindow>();
    m_infoController->showInfo(activate);
    // Showing the panel by command uses up the first-run opening too. When the call comes from
    // that opening, the observer is already 0 and nothing is removed.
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
    // Asking for one byte more than the limit tells a text of exactly 64 MiB, which is accepted,
    // from a larger one, without reading the rest of the stream.
    const QByteArray bytes = input.read(kLimit + 1);
    if (bytes.size() > kLimit) {
        std::fputs("corvane: the text on standard input is larger than 64 MiB\n", stderr);
        return 1;
    }
    *text = QString::fromUtf8(TXTReader::decodeText(bytes));
    // Qt's session bus calls need an application object. This one lives only until the function
    // returns, which leaves the caller free to create the full application after -1.
    QCoreApplication client(argc, argv);
    QString error;
    // The text has already been stored, so after NoneRunning the caller can import it itself.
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

QString AppController::manualPath()
{
    return Bundle::mainBundlePath() + QStringLiteral("/Contents/Resources/manual.html");
}

QMainWindow *AppController::manualWindow() const
{
    return m_manual.get();
}

QTextBrowser *AppController::manualBrowser() const
{
    // Owned by the manual window, so callers must not delete it; null until showManual first runs.
    return m_manualBrowser;
}

void AppController::showManual()
{
    // Filled only once, so later calls bring back the same window with the page as the reader left
    // it. What the check for the file finds at the first call, manual or message, holds for the
    // rest of the run.
    if (!m_manual) {
        m_manual = std::make_unique<QMainWindow>();
        m_manual->setWindowTitle(tr("Corvane Manual"));
        m_manual->setObjectName(QStringLiteral("ManualWindow"));
        m_manualBrowser = new QTextBrowser(m_manual.get());
        m_manualBrowser->setObjectName(QStringLiteral("manualBrowser"));
        // Links to the web go to the browser; the manual's own stay in the window.
        m_manualBrowser->setOpenExternalLinks(true);
        m_manual->setCentralWidget(m_manualBrowser);
        m_manual->resize(720, 680);
        const QString path = manualPath();
        if (QFileInfo(path).isReadable()) {
            // The type is given outright, so Qt does not have to work it out from the file.
            m_manualBrowser->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
            // Room around the text, as a page has.
            m_manualBrowser->document()->setDocumentMargin(18);
        } else {
            m_manualBrowser->setPlainText(
                tr("The manual is not installed: \"%1\" is missing.").arg(path));
        }
    }
    // Done at every call: the window may have been closed, which only hides it, or may lie behind
    // others.
    m_manual->show();
    m_manual->raise();
    m_manual->activateWindow();
}
