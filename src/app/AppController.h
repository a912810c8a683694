// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Services.h"

#include <QObject>
#include <QStringList>

#include <memory>

class AutosaveController;
class DocumentController;
class DocumentWindowController;
class InfoPanelWindow;
class QMainWindow;
class QTextBrowser;
class PrefPanelWindow;
class QtAlertPresenter;
class QtDragPresenter;
class QtPanelPresenter;
class QtPasteboard;
class QtPrintPanel;
class TextImportService;

/// The application: installs the Qt alerts and panels for the model, owns the document
/// controller, and opens what the command line names.
class AppController : public QObject
{
    Q_OBJECT
public:
    AppController();
    ~AppController() override;

    DocumentController &documentController() const { return *m_documents; }

    /// `corvane [--recover | --no-recover] [--import] [FILE...]`: documents autosaved before a
    /// crash are offered first ("Recover Documents"; --recover recovers them all, --no-recover
    /// discards them all); each FILE opens as a document or a table; the tables
    /// after --import are all imported into one new document with the default column
    /// assignment, without the sheet. With no file and nothing recovered, one new document. Returns
    /// -1 to go on running, or the exit status: 0 after --help or
    /// --version, 2 for a bad option (with a message on standard error).
    int openCommandLine(const QStringList &arguments);
    static QString usage();

    /// The information command; also the first "firstRun" of the run, once, which leaves the
    /// keyboard with a sheet the user is answering.
    void showInfo(bool activate = true);
    /// The preferences command.
    void showPreference();
    /// Help ▸ Corvane Manual: the user manual installed with Corvane, in a help window.
    void showManual();
    /// The help window, once shown; nullptr before.
    QMainWindow *manualWindow() const;
    QTextBrowser *manualBrowser() const;
    /// The manual's file: manual.html among the bundle's resources.
    static QString manualPath();
    /// The panels, once the commands have loaded them; nullptr before.
    InfoPanelWindow *infoController() const { return m_infoController.get(); }
    PrefPanelWindow *preferenceController() const { return m_preferenceController.get(); }
    /// Whether a "firstRun" would still open the information panel.
    bool observesFirstRun() const { return m_firstRunObserver != 0; }

    /// Offers the text-import service on the session bus (one line on standard error without a
    /// bus); false when it is not offered.
    bool startTextImportService();
    /// Hands text to a document's import sheet, as the service does.
    void importText(const QString &text);
    TextImportService &textImportService() const { return *m_service; }
    AutosaveController &autosave() const { return *m_autosave; }

    /// `corvane --import-text`: reads the text on standard input and hands it to the Corvane
    /// running on the session bus. Returns the exit status when that is done or failed, or -1
    /// with the text in text when no Corvane runs (this one then starts with it). Runs before
    /// the application object exists.
    static int sendImportText(int argc, char **argv, QString *text);

private:
    std::unique_ptr<QtAlertPresenter> m_alerts;
    std::unique_ptr<QtPanelPresenter> m_panels;
    std::unique_ptr<QtPasteboard> m_pasteboard;
    std::unique_ptr<QtDragPresenter> m_drags;
    std::unique_ptr<QtPrintPanel> m_printPanel;
    // The presenters above as the core's services, while the application runs.
    std::unique_ptr<Services::Installation> m_services;
    std::unique_ptr<DocumentController> m_documents;
    std::unique_ptr<TextImportService> m_service;
    std::unique_ptr<AutosaveController> m_autosave;
    std::unique_ptr<InfoPanelWindow> m_infoController;
    std::unique_ptr<PrefPanelWindow> m_preferenceController;
    int m_firstRunObserver = 0;
    std::unique_ptr<QMainWindow> m_manual;
    QTextBrowser *m_manualBrowser = nullptr;
};
