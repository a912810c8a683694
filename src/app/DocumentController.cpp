// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentController.h"

#include "CanvasWidget.h"
#include "ControlBindings.h"
#include "DocumentFiles.h"
#include "DocumentWindowController.h"
#include "Exchange.h"
#include "document/Autosave.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"
#include "textimport/TXTParser.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Owns the open documents and carries them through opening, saving, reverting, closing and
// quitting. New and opened documents enter the list through addDocument and leave it through
// removeDocument, which does not ask about changes; closeDocument asks first. Save panels and
// alert sheets answer later through callbacks, so those hold a guarded pointer to the document and
// report the outcome through done. Quitting chains closeDocument over the changed documents, with
// m_terminating keeping removeDocument from quitting by itself.
DocumentController *sharedController = nullptr;

const QString kRecentDocumentsKey = QStringLiteral("recentDocuments");
constexpr int kRecentDocumentsLimit = 10;
const QString kDocumentFilter = QStringLiteral("Corvane documents (*.corvane)");

/// The question asked before a changed document is closed.
Alert unsavedChangesAlert(const QString &name)
{
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.title = QStringLiteral("Do you want to save the changes you made in the document \"%1\"?")
                      .arg(name);
    alert.message = QStringLiteral("Your changes will be lost if you don't save them.");
    // closeDocument depends on this assignment: the default return saves, the other return
    // discards, and whatever else comes back counts as Cancel.
    alert.defaultButton = QStringLiteral("Save");
    alert.alternateButton = QStringLiteral("Cancel");
    alert.otherButton = QStringLiteral("Don't Save");
    return alert;
}

void showError(const QString &title, const QString &message)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = title;
    alert.message = message;
    alert.defaultButton = QStringLiteral("Ok");
    AlertPresenter::shared().runModalAlert(alert, nullptr);
}

QString canonical(const QString &path)
{
    // Resolves symbolic links, so a link and its target compare as the same file. The canonical
    // path is empty for a file that does not exist, hence the fallback to the absolute path.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

} // namespace

// Registers itself as the shared controller, the latest one made taking the place, and sets up the
// two file panels as replaceable callables. The save panel returns at once and answers through its
// callback; the open panel blocks and returns the paths.
DocumentController::DocumentController()
{
    sharedController = this;
    m_savePanel = [](QWidget *parent, const QString &suggested,
                     std::function<void(const QString &)> chosen) {
        auto *dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setNameFilter(kDocumentFilter);
        dialog->setDefaultSuffix(QStringLiteral("corvane"));
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        dialog->selectFile(suggested);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) {
            // Cancelling also calls chosen, with an empty path, so the caller's done is still told
            // that nothing was saved.
            const QString path = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()
                                     ? dialog->selectedFiles().first()
                                     : QString();
            dialog->hide();
            chosen(path);
        });
        dialog->open();
    };
    m_openPanel = [](QWidget *parent) {
        return QFileDialog::getOpenFileNames(
            parent, QStringLiteral("Open"), QString(),
            QStringLiteral("Documents and tables (*.corvane *.txt *.tsv *.tab);;%1;;"
                           "Tables (*.txt *.tsv *.tab);;All files (*)")
                .arg(kDocumentFilter));
    };
}

DocumentController::~DocumentController()
{
    // Cleared while the controller is still registered, so shared() keeps answering while the
    // documents are destroyed.
    m_documents.clear();
    // A controller made later may have taken the place; its registration must stay.
    if (sharedController == this)
        sharedController = nullptr;
}

DocumentController *DocumentController::shared()
{
    return sharedController;
}

int DocumentController::documentIndex(const DocumentWindowController &document) const
{
    for (std::size_t i = 0; i < m_documents.size(); ++i)
        if (m_documents[i].get() == &document)
            return int(i);
    return -1;
}

DocumentWindowController *DocumentController::currentDocument() const
{
    const QWidget *active = QApplication::activeWindow();
    for (const auto &document : m_documents) {
        for (const QWidget *w : {static_cast<const QWidget *>(document->dataWindow()),
                                 static_cast<const QWidget *>(document->plotWindow())})
            if (w && active && (w == active || w->isAncestorOf(active)))
                return document.get();
    }
    // With none of these windows active, the document added last stands in; the result is null
    // when no document is open.
    return m_documents.empty() ? nullptr : m_documents.back().get();
}

int DocumentController::nextUntitledNumber() const
{
    // The lowest number no open untitled document has.
    for (int n = 1;; ++n) {
        // With untitled 1 and 3 open the loop stops at 2. A document that has a file name does not
        // hold its number, so saving untitled 1 frees it.
        bool used = false;
        for (const auto &document : m_documents)
            used |= document->document().fileName().isEmpty() &&
                    document->document().untitledNumber() == n;
        if (!used)
            return n;
    }
}

DocumentWindowController *DocumentController::addDocument(std::unique_ptr<MyDocument> document)
{
    m_documents.push_back(std::make_unique<DocumentWindowController>(*this, std::move(document)));
    // The list owns the controller through a pointer, so this address stays valid when the vector
    // grows. The document is in the list before documentAdded goes out, so a listener can already
    // find it there.
    DocumentWindowController *added = m_documents.back().get();
    Exchange::install(*added);
    emit documentAdded(added);
    added->showWindows();
    return added;
}

DocumentWindowController *DocumentController::showDocument(std::unique_ptr<MyDocument> document)
{
    return addDocument(std::move(document));
}

DocumentWindowController *DocumentController::newDocument()
{
    auto document = std::make_unique<MyDocument>();
    // Chosen before the document joins the list, so it does not count itself.
    document->setUntitledNumber(nextUntitledNumber());
    document->makeWindowControllers();
    return addDocument(std::move(document));
}

DocumentWindowController *DocumentController::openFile(const QString &path, bool importAtOnce)
{
    if (DocumentFile::isDocumentFile(path)) {
        // A file that is already open is brought to the front instead of read twice, which would
        // give two documents writing to the same path.
        const QString wanted = canonical(path);
        for (const auto &open : m_documents) {
            if (!open->document().fileName().isEmpty() &&
                canonical(open->document().fileName()) == wanted) {
                open->document().windows()->dataWindow.makeKeyAndOrderFront();
                open->syncWindows();
                return open.get();
            }
        }
        QString error;
        std::unique_ptr<MyDocument> document = DocumentFiles::readDocument(path, &error);
        if (!document) {
            showError(QStringLiteral("The document \"%1\" could not be opened.")
                          .arg(QFileInfo(path).fileName()),
                      error);
            return nullptr;
        }
        // Noted after a successful read, so a file that fails to open does not enter the list.
        noteRecentDocument(path);
        // Looked up before the new document is added, because it must be the one document in the
        // list to qualify. It is removed after the adding, since an empty list could quit the
        // application.
        DocumentWindowController *untouched = pristineDocument();
        DocumentWindowController *opened = addDocument(std::move(document));
        // The empty window the application opened with gives way to the document.
        if (untouched)
            removeDocument(*untouched);
        return opened;
    }
    // A table does not become a document of its own: it goes into the untouched empty document if
    // there is one, otherwise into a new one.
    DocumentWindowController *document = pristineDocument();
    if (!document)
        document = newDocument();
    importTable(*document, path, importAtOnce);
    return document;
}

DocumentWindowController *DocumentController::pristineDocument() const
{
    if (m_documents.size() != 1)
        return nullptr;
    DocumentWindowController *only = m_documents.front().get();
    const MyDocument &doc = only->document();
    // Untouched means no file name, no edits, no data files and no import sheet showing. The sheet
    // counts because a user may be in the middle of importing a table there.
    if (!doc.fileName().isEmpty() || doc.isDocumentEdited() || !doc.fileArray().empty() ||
        doc.windows()->txtSheet.txtPanel.isVisible)
        return nullptr;
    return only;
}

void DocumentController::importTable(DocumentWindowController &document, const QString &path,
                                     bool importAtOnce)
{
    TXTParser *parser = document.document().txtParser();
    // The order matters: reading the file comes first, and the import runs without waiting for the
    // user just when that succeeded and the sheet is up. Otherwise the sheet, if shown, is left
    // for the user.
    if (parser->getDataFromFile(path) && importAtOnce &&
        document.document().windows()->txtSheet.txtPanel.isVisible)
        parser->parseTXT(nullptr);
}

void DocumentController::openDocument(DocumentWindowController *from)
{
    // Without a document to start from, the panel has no parent window. A cancelled panel gives an
    // empty list, so the loop does nothing.
    QWidget *parent = from ? static_cast<QWidget *>(from->dataWindow()) : nullptr;
    for (const QString &path : m_openPanel(parent))
        openFile(path);
}

// Closes a document, asking first if it has changes. done receives true once removal has been
// requested and false when the user cancels, the save fails or the document has gone meanwhile; it
// may run long after this call returns.
void DocumentController::closeDocument(DocumentWindowController &document,
                                       std::function<void(bool)> done)
{
    MyDocument &doc = document.document();
    if (!doc.isDocumentEdited()) {
        removeDocument(document);
        if (done)
            done(true);
        return;
    }
    QPointer<DocumentWindowController> guard(&document);
    doc.windows()->dataWindow.makeKeyAndOrderFront();
    document.syncWindows();
    AlertPresenter::shared().beginAlertSheet(
        unsavedChangesAlert(doc.displayName()), doc.windows()->dataWindow,
        [this, guard, done](int returnCode) {
            if (!guard) {
                if (done)
                    done(false);
                return;
            }
            if (returnCode == AlertOtherReturn) {
                removeDocument(*guard);
                if (done)
                    done(true);
            } else if (returnCode == AlertDefaultReturn) {
                // Saving may open a save panel for an untitled document, so the answer comes later
                // and the document is guarded again. It is removed only after a successful save; a
                // cancelled panel or a failed write leaves it open with its changes.
                saveDocument(*guard, [this, guard, done](bool saved) {
                    if (saved && guard)
                        removeDocument(*guard);
                    if (done)
                        done(saved);
                });
            } else if (done) {
                done(false);
            }
        });
}

void DocumentController::removeDocument(DocumentWindowController &document)
{
    const int index = documentIndex(document);
    // A document that has already left the list is ignored, so a second request, such as a late
    // retry from the timer below, does nothing.
    if (index < 0)
        return;
    // Its canvas is being drawn on a worker thread: it goes as soon as the picture is done.
    if (document.canvasWidget()->isRendering()) {
        QPointer<DocumentWindowController> guard(&document);
        QTimer::singleShot(20, this, [this, guard] {
            if (guard)
                removeDocument(*guard);
        });
        return;
    }
    // Ownership moves out of the list before the entry is erased; erasing it directly would
    // destroy the document at once. It stays alive through documentRemoved, so listeners can still
    // use the pointer while they let go of it.
    std::unique_ptr<DocumentWindowController> closing = std::move(m_documents[std::size_t(index)]);
    m_documents.erase(m_documents.begin() + index);
    closing->dataWindow()->hide();
    closing->plotWindow()->hide();
    emit documentRemoved(closing.get());
    // Closing may be asked from inside one of the document's own handlers.
    closing.release()->deleteLater();
    // While terminating, reviewNext does the quitting, after the whole list has been dealt with.
    if (m_documents.empty() && m_quitsWithLastDocument && !m_terminating)
        QApplication::quit();
}

bool DocumentController::writeDocument(DocumentWindowController &document, const QString &path)
{
    QString error;
    // A failed write shows a modal alert and returns before the steps below, so the recent list
    // stays as it was and the autosaved copy is kept.
    if (!DocumentFiles::writeDocument(document.document(), path, &error)) {
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("The document \"%1\" could not be saved.")
                          .arg(document.document().displayName());
        alert.message = error;
        alert.defaultButton = QStringLiteral("Ok");
        AlertPresenter::shared().runModalAlert(alert, nullptr);
        return false;
    }
    noteRecentDocument(path);
    document.updateTitles();
    // Saved: the autosaved copy has served.
    Autosave::remove(document.document().autosaveId());
    return true;
}

void DocumentController::saveDocument(DocumentWindowController &document,
                                      std::function<void(bool)> done)
{
    const QString path = document.document().fileName();
    // An untitled document has no path to write to, so it takes the route through the save panel
    // and done is called from there.
    if (path.isEmpty()) {
        saveDocumentAs(document, std::move(done));
        return;
    }
    const bool saved = writeDocument(document, path);
    if (done)
        done(saved);
}

void DocumentController::saveDocumentAs(DocumentWindowController &document,
                                        std::function<void(bool)> done)
{
    QPointer<DocumentWindowController> guard(&document);
    const QString suggested = document.document().displayName() + QStringLiteral(".corvane");
    m_savePanel(document.dataWindow(), suggested, [this, guard, done](const QString &chosen) {
        bool saved = false;
        if (guard && !chosen.isEmpty()) {
            QString path = chosen;
            // Adds the extension just when the name has none: "plot" becomes "plot.corvane", while
            // "plot.v2" is kept, since "v2" counts as its suffix.
            if (QFileInfo(path).suffix().isEmpty())
                path += QStringLiteral(".corvane");
            saved = writeDocument(*guard, path);
        }
        if (done)
            done(saved);
    });
}

void DocumentController::revertDocumentToSaved(DocumentWindowController &document)
{
    // An untitled document has no saved version to go back to.
    if (document.document().fileName().isEmpty())
        return;
    Alert alert;
    alert.title = QStringLiteral("Do you want to revert to the most recently saved version of "
                                 "the document \"%1\"?")
                      .arg(document.document().displayName());
    alert.message = QStringLiteral("Your current changes will be lost.");
    alert.defaultButton = QStringLiteral("Revert");
    alert.alternateButton = QStringLiteral("Cancel");
    QPointer<DocumentWindowController> guard(&document);
    AlertPresenter::shared().beginAlertSheet(alert, document.document().windows()->dataWindow,
                                             [this, guard](int returnCode) {
                                                 if (guard && returnCode == AlertDefaultReturn)
                                                     performRevert(*guard);
                                             });
}

void DocumentController::performRevert(DocumentWindowController &document)
{
    const QString path = document.document().fileName();
    QString error;
    std::unique_ptr<MyDocument> reread = DocumentFiles::readDocument(path, &error);
    // The file is read in full before anything is replaced, so a failure leaves the current
    // document and its changes open.
    if (!reread) {
        showError(QStringLiteral("The document \"%1\" could not be reverted.")
                      .arg(document.document().displayName()),
                  error);
        return;
    }
    // Taken from the old plot window while it is still shown, so the fresh one can appear in the
    // same place.
    const QRect frame = document.plotWindow()->frameGeometry();
    // The fresh copy comes first: the last document closing would quit the application.
    DocumentWindowController *fresh = addDocument(std::move(reread));
    fresh->setPlotWindowFrame(frame);
    removeDocument(document);
}

void DocumentController::terminate()
{
    // Stays set until the quitting finishes or the user cancels a question.
    m_terminating = true;
    reviewNext(0);
}

// Asks about one changed document at a time, continuing from the callback. With A unchanged and B
// and C changed, index 0 moves on to 1 and asks about B. Once B has left, C is at index 1 and is
// asked about next; then index 1 is past the end, and A is removed without a question.
void DocumentController::reviewNext(std::size_t index)
{
    // Closed documents leave the list, so the next one to review moves into their place.
    while (index < m_documents.size() && !m_documents[index]->document().isDocumentEdited())
        ++index;
    if (index >= m_documents.size()) {
        // A separate list of pointers, because removeDocument erases from m_documents and would
        // upset a loop over it.
        std::vector<DocumentWindowController *> all;
        for (const auto &document : m_documents)
            all.push_back(document.get());
        for (DocumentWindowController *document : all)
            removeDocument(*document);
        // The retry passes the list's size at that moment as the index, which skips the questions
        // and comes straight back to the removal.
        if (!m_documents.empty()) {
            // One is still being drawn; quit once it has gone.
            QTimer::singleShot(20, this, [this] { reviewNext(m_documents.size()); });
            return;
        }
        m_terminating = false;
        QApplication::quit();
        return;
    }
    closeDocument(*m_documents[index], [this, index](bool closed) {
        // One refusal stops the whole quit. Documents closed before it stay closed, and closing
        // the last document can quit the application again.
        if (!closed) {
            m_terminating = false;
            return;
        }
        reviewNext(index);
    });
}

QStringList DocumentController::recentDocuments() const
{
    return UserDefaults::standardUserDefaults().objectForKey(kRecentDocumentsKey).toStringList();
}

void DocumentController::noteRecentDocument(const QString &path)
{
    QStringList recent = recentDocuments();
    // An absolute path stays valid when the working directory changes. Links are not resolved
    // here, so a link and its target are two entries.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Removed before it is put in front, so a path appears once and moves up: opening c with a, b,
    // c stored gives c, a, b. An eleventh path pushes out the oldest.
    recent.removeAll(absolute);
    recent.prepend(absolute);
    while (recent.size() > kRecentDocumentsLimit)
        recent.removeLast();
    UserDefaults::standardUserDefaults().setObject(recent, kRecentDocumentsKey);
}

void DocumentController::fillOpenRecentMenu(QMenu &menu)
{
    // The menu is rebuilt from the stored list on every call; clearing it also deletes the actions
    // the menu owns, and their connections with them.
    menu.clear();
    const QStringList recent = recentDocuments();
    for (const QString &path : recent) {
        // A file name is no mnemonic: "&" stays as it is written.
        QAction *action = menu.addAction(
            QFileInfo(path).fileName().replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setToolTip(path);
        // A file that is missing now is shown but cannot be chosen. It stays in the list, so it
        // works again at the next filling if the file is back.
        action->setEnabled(QFileInfo::exists(path));
        connect(action, &QAction::triggered, this, [this, path] { openFile(path); });
    }
    if (!recent.isEmpty())
        menu.addSeparator();
    QAction *clear = menu.addAction(QStringLiteral("&Clear Menu"));
    clear->setEnabled(!recent.isEmpty());
    // Empties the stored list alone; the menu shows it the next time it is filled.
    connect(clear, &QAction::triggered, this, [] {
        UserDefaults::standardUserDefaults().setObject(QStringList(), kRecentDocumentsKey);
    });
}
