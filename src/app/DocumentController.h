// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DocumentWindowController;
class MyDocument;
class QMenu;
class QWidget;

/// The application's documents: making new ones ("Untitled", "Untitled 2", …), opening
/// document files and tables, saving, reverting, the recent documents, and closing and quitting
/// with a question for every document that has unsaved changes.
class DocumentController : public QObject
{
    Q_OBJECT
public:
    DocumentController();
    ~DocumentController() override;

    /// The application's controller (the one made last), or nullptr.
    static DocumentController *shared();

    const std::vector<std::unique_ptr<DocumentWindowController>> &documents() const
    {
        return m_documents;
    }
    int documentIndex(const DocumentWindowController &document) const;
    /// The document whose window is active, else the one opened last; nullptr with none.
    DocumentWindowController *currentDocument() const;

    DocumentWindowController *newDocument();
    /// Shows a document made and set up elsewhere (a recovered one), as an opened one.
    DocumentWindowController *showDocument(std::unique_ptr<MyDocument> document);
    /// A file that begins with "bplist00" opens as a document (or comes to the front when it is
    /// open already); any other file is a table, imported into a new document through its
    /// column assignment sheet. The empty untitled window the application opened with, if it
    /// is the only one, takes the table or gives way to the document. With importAtOnce the table
    /// is imported with the sheet's default assignment, as if Import were pressed. nullptr when
    /// nothing could be opened.
    DocumentWindowController *openFile(const QString &path, bool importAtOnce = false);
    /// Imports the table at path into document through its sheet; with importAtOnce, with the
    /// sheet's default assignment as if Import were pressed.
    void importTable(DocumentWindowController &document, const QString &path, bool importAtOnce);
    /// Asks for documents or tables to open.
    void openDocument(DocumentWindowController *from);

    /// done(true) once the document is closed; its unsaved changes are asked about first.
    void closeDocument(DocumentWindowController &document, std::function<void(bool)> done);
    /// Saves to the document's file, or asks for one for a document never saved.
    void saveDocument(DocumentWindowController &document, std::function<void(bool)> done);
    void saveDocumentAs(DocumentWindowController &document, std::function<void(bool)> done);
    /// Reads the document's file again, after asking, into the same windows' place.
    void revertDocumentToSaved(DocumentWindowController &document);
    /// Asks about each changed document in turn; quits unless one of them is cancelled.
    void terminate();
    /// Whether closing the last document quits the application (off in tests).
    void setQuitsWithLastDocument(bool quits) { m_quitsWithLastDocument = quits; }

    QStringList recentDocuments() const;
    void noteRecentDocument(const QString &path);
    void fillOpenRecentMenu(QMenu &menu);

    /// Where a save asks for a file name: the dialog on the desktop, a script in tests. It calls
    /// back with the chosen path, or an empty one when cancelled.
    using SavePanel = std::function<void(QWidget *parent, const QString &suggestedName,
                                         std::function<void(const QString &path)> chosen)>;
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    /// Where Open asks for files; empty when cancelled.
    using OpenDocumentPanel = std::function<QStringList(QWidget *parent)>;
    void setOpenDocumentPanel(OpenDocumentPanel panel) { m_openPanel = std::move(panel); }

signals:
    /// A new or opened document's windows are made, before they are shown.
    void documentAdded(DocumentWindowController *document);
    /// A document is closed: its windows are hidden, and it is deleted at a later turn.
    void documentRemoved(DocumentWindowController *document);

private:
    DocumentWindowController *addDocument(std::unique_ptr<MyDocument> document);
    void removeDocument(DocumentWindowController &document);
    bool writeDocument(DocumentWindowController &document, const QString &path);
    void reviewNext(std::size_t index);
    void performRevert(DocumentWindowController &document);
    int nextUntitledNumber() const;
    /// The one open document when it is untitled, unchanged and empty (the window the
    /// application opened with): an opened file takes its place.
    DocumentWindowController *pristineDocument() const;

    std::vector<std::unique_ptr<DocumentWindowController>> m_documents;
    SavePanel m_savePanel;
    OpenDocumentPanel m_openPanel;
    bool m_quitsWithLastDocument = true;
    bool m_terminating = false;
};
