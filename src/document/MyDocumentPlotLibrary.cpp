// SPDX-License-Identifier: GPL-3.0-or-later
// The document's side of the plot library: the folder and template lists, loading the chosen
// template into the canvas, and putting a stored template back into the library.
#include "MyDocument.h"

#include "Preferences.h"
#include "platform/Alert.h"
#include "platform/Controls.h"
#include "platform/OpenPanel.h"
#include "platform/OutputFile.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "plotview/PlotLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

// The selected folder decides which template titles are listed, and the selected title decides
// which file the canvas loads. Filling the lists and showing a document's record use the same two
// handlers: they set a pop-up, then call its handler with a null sender, so the selection must be
// in place first. When the library cannot supply a record's template, the PDF held in the record
// goes on the canvas instead, and m_storedTemplateShown keeps track of it.
void MyDocument::updateDirectory(Control *)
{
    const UndoStep step(*this, QStringLiteral("Change Folder"), true);
    const QString root = Preferences::libString(UserDefaults::standardUserDefaults());
    const QString folder = m_folderPopUp->titleOfSelectedItem();
    m_plotPopUp->removeAllItems();
    m_plotPopUp->addItemsWithTitles(PlotLibrary::templates(root, folder));
    m_plotPopUp->selectItemAtIndex(0);
    chooseAPlot(nullptr);
}

// Hands back what the canvas made of the file: showTemplateRecord falls back to the stored page on
// any result but Changed, while the other callers here ignore it.
TemplateChange MyDocument::chooseAPlot(Control *)
{
    const UndoStep step(*this, QStringLiteral("Change Template"), true);
    const QString root = Preferences::libString(UserDefaults::standardUserDefaults());
    const QString folder = m_folderPopUp->titleOfSelectedItem();
    const QString plot = m_plotPopUp->titleOfSelectedItem();
    // Without both titles nothing is chosen, and the template stays.
    if (!PlotLibrary::isLibraryName(folder) || !PlotLibrary::isLibraryName(plot))
        return TemplateChange::Unreadable;
    const TemplateChange change =
        m_plotView->changePDFImage(PlotLibrary::templatePath(root, folder, plot));
    // With any other result the canvas may still hold the stored page, so the pointer is kept.
    if (change == TemplateChange::Changed)
        m_storedTemplateShown = nullptr;
    updateChangeCount(ChangeKind::Done);
    return change;
}

// The chooser takes the place of the open panel in checkPlotLibrary; one that returns no value
// counts as a cancel.
void MyDocument::setLibraryChooser(LibraryChooser chooser)
{
    m_libraryChooser = std::move(chooser);
}

bool MyDocument::checkPlotLibrary()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (QFileInfo::exists(Preferences::libString(defaults)))
        return true;
    std::optional<QString> chosen;
    if (m_libraryChooser) {
        chosen = m_libraryChooser();
    } else {
        // The library chooser: application-modal, folders and files, one choice.
        OpenPanel panel;
        panel.canChooseDirectories = true;
        panel.canChooseFiles = true;
        panel.resolvesAliases = true;
        panel.allowsMultipleSelection = false;
        panel.title = QStringLiteral("Cannot find Corvane library");
        panel.prompt = QStringLiteral("Use as library");
        panel.accessoryView = m_openPanelView;
        // Ok with an empty list is treated as a cancel, since first() needs at least one entry.
        if (PanelPresenter::shared().runModalOpenPanel(panel) == PanelOKButton &&
            !panel.filenames.isEmpty())
            chosen = panel.filenames.first();
    }
    if (!chosen)
        return false;
    defaults.setObject(*chosen, Preferences::kLibStringKey);
    return true;
}

// A readable file already at the path is left alone, even if it differs from the record; an
// unreadable one counts as missing.
void MyDocument::restoreTemplateInLibrary()
{
    const TemplateRecord &record = m_plotWindowArray;
    // Titles read from a document file never lead out of the library.
    if (record.isEmpty() || !PlotLibrary::isLibraryName(record.folderTitle) ||
        !PlotLibrary::isLibraryName(record.templateTitle))
        return;
    const QString library = Preferences::libString(UserDefaults::standardUserDefaults());
    const QString folder = library + QLatin1Char('/') + record.folderTitle;
    const QString path =
        PlotLibrary::templatePath(library, record.folderTitle, record.templateTitle);
    if (PDFImageRep::imageRepWithContentsOfFile(path))
        return;
    // Decoded before the folder is made, so that bad PDF data leaves no empty folder behind.
    const std::unique_ptr<PDFImageRep> image = PDFImageRep::imageRepWithData(record.templatePDF);
    if (!image)
        return;
    if (!QFileInfo::exists(folder) && QDir().mkdir(folder))
        qInfo("Folder didn't exist, reloading folder pop-up");
    // The page is drawn by a temporary view set to 340 by 340, so the file does not take the size
    // of the document's own plot view, which may be null here.
    PDFView canvas(m_plotView ? m_plotView->frame() : Rect{});
    canvas.setFrameSize(Size{340.0f, 340.0f});
    qInfo("%s", qPrintable(path));
    canvas.setPDFRepImage(image.get());
    // Atomic, so that a failed write leaves no half template in the library.
    OutputFile file(path);
    const QByteArray pdf = canvas.plotPDF();
    if (!pdf.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size())
        file.commit();
}

void MyDocument::fillPlotLibraryLists(bool libraryFound)
{
    m_folderPopUp->removeAllItems();
    m_plotPopUp->removeAllItems();
    if (!libraryFound)
        return;
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    m_folderPopUp->addItemsWithTitles(PlotLibrary::folders(Preferences::libString(defaults)));
    m_folderPopUp->selectItemWithTitle(Preferences::folder(defaults));
    // This lists the selected folder's templates and loads the first, so the preferred plot can be
    // selected only afterwards, and chooseAPlot has to run again to load it.
    updateDirectory(nullptr);
    m_plotPopUp->selectItemWithTitle(Preferences::plot(defaults));
    chooseAPlot(nullptr);
}

void MyDocument::restoreTemplateSelection()
{
    m_plotWindow->setFrame(m_plotViewRect);
    m_plotView->setNeedsDisplay(true);
    const QString problem = showTemplateRecord(m_plotWindowArray);
    if (problem.isEmpty())
        return;
    Alert alert;
    alert.title = QStringLiteral("The template of this document cannot be shown");
    alert.message = QStringLiteral("Reason: ") + problem +
                    QStringLiteral(". The plain triangle is shown in its place.");
    alert.defaultButton = QStringLiteral("Ok");
    AlertPresenter::shared().beginAlertSheet(alert, *m_plotWindow, nullptr);
}

QString MyDocument::showTemplateRecord(TemplateRecord record)
{
    m_plotWindowArray = record;
    m_storedTemplateShown = nullptr;
    // A file saved without a template shows the plain triangle.
    if (record.folderTitle.isEmpty() && record.templateTitle.isEmpty() &&
        record.templatePDF.isEmpty()) {
        m_plotView->setPDFRepImage(nullptr);
        return QString();
    }
    if (PlotLibrary::isLibraryName(record.folderTitle) &&
        m_folderPopUp->indexOfItemWithTitle(record.folderTitle) >= 0) {
        m_folderPopUp->selectItemWithTitle(record.folderTitle);
        // The folder's first template is loaded along the way; if the record's title is not
        // listed, the stored page set further down replaces it.
        updateDirectory(nullptr);
        if (PlotLibrary::isLibraryName(record.templateTitle) &&
            m_plotPopUp->indexOfItemWithTitle(record.templateTitle) >= 0) {
            m_plotPopUp->selectItemWithTitle(record.templateTitle);
            if (chooseAPlot(nullptr) == TemplateChange::Changed)
                return QString();
        }
    }
    // The library has no readable copy: the canvas shows the stored page, so that saving again
    // keeps it.
    PDFImageRep::Problem problem = PDFImageRep::Problem::None;
    const std::unique_ptr<PDFImageRep> stored =
        PDFImageRep::imageRepWithData(record.templatePDF, &problem);
    m_plotView->setPDFRepImage(stored.get());
    // Asked back from the view, because stored frees its own image on return.
    m_storedTemplateShown = m_plotView->PDFRepImage();
    // A reason is given only when there was PDF data and it could not be decoded. A record with
    // titles but an empty templatePDF shows the plain triangle and returns an empty string, so
    // restoreTemplateSelection raises no alert.
    return stored || record.templatePDF.isEmpty() ? QString() : PDFImageRep::reasonFor(problem);
}
