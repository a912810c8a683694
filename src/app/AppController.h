#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class DocumentController;
class QtAlertPresenter;
class QtDragPresenter;
class QtPanelPresenter;
class QtPasteboard;
class QtPrintPanel;

/// The application: installs the Qt alerts and panels for the model, owns the document
/// controller, and opens what the command line names.
class AppController : public QObject
{
    Q_OBJECT
public:
    AppController();
    ~AppController() override;

    DocumentController &documentController() const { return *m_documents; }

    /// `corvane [--import] [FILE...]`: each FILE opens as a document or a table; the tables
    /// after --import are all imported into one new document with the default column
    /// assignment, without the sheet. With no file, one new document. Returns -1 to go on running, or the exit status: 0 after --help or
    /// --version, 2 for a bad option (with a message on standard error).
    int openCommandLine(const QStringList &arguments);
    static QString usage();

private:
    std::unique_ptr<QtAlertPresenter> m_alerts;
    std::unique_ptr<QtPanelPresenter> m_panels;
    std::unique_ptr<QtPasteboard> m_pasteboard;
    std::unique_ptr<QtDragPresenter> m_drags;
    std::unique_ptr<QtPrintPanel> m_printPanel;
    std::unique_ptr<DocumentController> m_documents;
};
