#include "AppController.h"

#include "DocumentController.h"
#include "DocumentFiles.h"
#include "Exchange.h"
#include "QtPresenters.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

AppController::AppController()
    : m_alerts(std::make_unique<QtAlertPresenter>()),
      m_panels(std::make_unique<QtPanelPresenter>()),
      m_pasteboard(std::make_unique<QtPasteboard>()), m_drags(std::make_unique<QtDragPresenter>()),
      m_printPanel(std::make_unique<QtPrintPanel>()),
      m_documents(std::make_unique<DocumentController>())
{
    AlertPresenter::setShared(m_alerts.get());
    PanelPresenter::setShared(m_panels.get());
    Pasteboard::setGeneralPasteboard(m_pasteboard.get());
    DragPresenter::setShared(m_drags.get());
    PrintPanel::setSharedPrintPanel(m_printPanel.get());
}

AppController::~AppController()
{
    m_documents.reset();
    AlertPresenter::setShared(nullptr);
    PanelPresenter::setShared(nullptr);
    Pasteboard::setGeneralPasteboard(nullptr);
    DragPresenter::setShared(nullptr);
    PrintPanel::setSharedPrintPanel(nullptr);
}

QString AppController::usage()
{
    return QStringLiteral(
        "usage: corvane [--import] [FILE...]\n"
        "Opens each FILE: a Corvane document, or a tab-separated table that is imported into\n"
        "a new document through its column assignment sheet.\n"
        "  --import   import the tables that follow into one new document, with the default\n"
        "             columns and without the sheet\n"
        "  --help     show this help\n"
        "  --version  show the version\n");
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
        if (!atOnce[std::size_t(i)] || DocumentFiles::isDocumentFile(path)) {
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
