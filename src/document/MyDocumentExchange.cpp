// SPDX-License-Identifier: GPL-3.0-or-later
// The document's exchange with the outside: PDF and text exports, the general pasteboard, the
// text service, printing, and files dropped on the data window.
#include "MyDocument.h"

#include "MyDocumentWindows.h"
#include "Preferences.h"
#include "platform/Alert.h"
#include "platform/Drag.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/OutputFile.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFView.h"
#include "plotview/PlotLibrary.h"
#include "series/Controller.h"
#include "textimport/TXTParser.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// An empty reason becomes "unknown", so the message always has something after "Reason: ".
Alert writeFailureAlert(const QString &title, const QString &reason)
{
    Alert alert;
    alert.style = Alert::Style::Critical;
    alert.title = title;
    alert.message =
        QStringLiteral("Reason: ") + (reason.isEmpty() ? QStringLiteral("unknown") : reason);
    alert.defaultButton = QStringLiteral("Ok");
    return alert;
}

bool isTextFileName(const QString &path)
{
    const QStringList parts = QFileInfo(path).fileName().split(QLatin1Char('.'));
    return parts.size() >= 2 && parts.at(1) == QLatin1String("txt");
}

} // namespace

// Gives zero to two paths: the document's own file once it has a name, then the template chosen in
// the two pop-ups. The pop-ups may be null, in which case no template is listed.
QStringList MyDocument::exportInputs() const
{
    QStringList inputs;
    if (!fileName().isEmpty())
        inputs.append(fileName());
    if (m_folderPopUp && m_plotPopUp) {
        const QString folder = m_folderPopUp->titleOfSelectedItem();
        const QString plot = m_plotPopUp->titleOfSelectedItem();
        // Both titles must pass as library names before they are built into a path, so any other
        // title adds no input.
        if (PlotLibrary::isLibraryName(folder) && PlotLibrary::isLibraryName(plot))
            inputs.append(PlotLibrary::templatePath(
                Preferences::libString(UserDefaults::standardUserDefaults()), folder, plot));
    }
    return inputs;
}

// Wraps the bytes in a writer for the overload below. QIODevice::write gives -1 or a smaller count
// when it fails, so anything but the full size counts as a failed write. The lambda holds bytes by
// reference, which is enough because the overload runs it before returning.
bool MyDocument::writeExport(const QString &path, const QByteArray &bytes, WindowState &window,
                             const QString &failureTitle)
{
    return writeExport(
        path, [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); }, window,
        failureTitle);
}

// Opens the file, lets the writer fill it, then commits. Any step that gives false skips the ones
// after it, cancels the writing and shows one alert on the given window. The caller only gets
// false and need not report the failure again.
bool MyDocument::writeExport(const QString &path, const std::function<bool(QIODevice &)> &write,
                             WindowState &window, const QString &failureTitle)
{
    OutputFile file(path);
    file.setInputs(exportInputs());
    // A write that failed never replaces the file that was there.
    const bool made = file.open() && write(file);
    const bool written = made && file.commit();
    if (written)
        return true;
    // The file's own error comes first. A writer that gives false without one yields "the file
    // could not be made", while a commit that fails without one leaves the reason empty and the
    // alert says "unknown".
    QString reason = file.errorString();
    if (reason.isEmpty() && !made)
        reason = QStringLiteral("the file could not be made");
    file.cancelWriting();
    AlertPresenter::shared().beginAlertSheet(writeFailureAlert(failureTitle, reason), window,
                                             nullptr);
    return false;
}

// The panel's requiredFileType must be set before this call, since it becomes the extension. With
// "pdf", a document saved as run.v2.plot is proposed as run.v2.pdf, because completeBaseName drops
// only the last suffix.
void MyDocument::proposeExportName(SavePanel &panel) const
{
    // The document's name without its extension, in its folder; the home folder for a
    // document never saved.
    const QFileInfo file(fileName());
    panel.directory = fileName().isEmpty() ? QDir::homePath() : file.absolutePath();
    panel.file = (fileName().isEmpty() ? displayName() : file.completeBaseName()) +
                 QLatin1Char('.') + panel.requiredFileType;
}

void MyDocument::exportPDF(Control *)
{
    // Both exports share m_theSavePanel. Making a new one while the old is on screen would destroy
    // the panel its sheet still uses, so an open panel of either kind stops this call.
    if (m_theSavePanel && m_theSavePanel->isVisible)
        return;
    m_theSavePanel = std::make_unique<SavePanel>();
    m_theSavePanel->requiredFileType = QStringLiteral("pdf");
    proposeExportName(*m_theSavePanel);
    SavePanel *panel = m_theSavePanel.get();
    // The callback keeps this and a raw pointer to the panel, which m_theSavePanel goes on owning,
    // so the document and the panel must both outlive the sheet.
    PanelPresenter::shared().beginSaveSheet(*panel, *m_plotWindow,
                                            [this, panel](SavePanel &ended, int returnCode) {
                                                savePanelDidEnd(ended, returnCode, panel);
                                            });
}

void MyDocument::savePanelDidEnd(SavePanel &panel, int returnCode, void *)
{
    // The panel goes away first, whatever the answer, as a failed write puts an alert sheet on the
    // same window.
    panel.orderOut();
    if (returnCode == PanelCancelButton || panel.filename.isEmpty())
        return;
    // Straight to the file as it is made: a plot of a million points never sits in memory whole.
    writeExport(
        panel.filename, [this](QIODevice &file) { return m_plotView->writePlotPDF(file); },
        *m_plotWindow, QStringLiteral("Unable to write PDF file"));
}

void MyDocument::extractData(Control *)
{
    if (m_theSavePanel && m_theSavePanel->isVisible)
        return;
    m_theSavePanel = std::make_unique<SavePanel>();
    m_theSavePanel->requiredFileType = QStringLiteral("txt");
    proposeExportName(*m_theSavePanel);
    // Without a selected series there is nothing to write, whether or not the document has any.
    if (!selectedSerie()) {
        Alert alert;
        alert.style = Alert::Style::Critical;
        alert.title = QStringLiteral("Unable to write TXT file");
        alert.message = QStringLiteral("No data serie selected");
        alert.defaultButton = QStringLiteral("Ok");
        AlertPresenter::shared().beginAlertSheet(alert, *m_dataWindow, nullptr);
        return;
    }
    SavePanel *panel = m_theSavePanel.get();
    PanelPresenter::shared().beginSaveSheet(*panel, *m_dataWindow,
                                            [this, panel](SavePanel &ended, int returnCode) {
                                                saveTXTPanelDidEnd(ended, returnCode, panel);
                                            });
}

void MyDocument::saveTXTPanelDidEnd(SavePanel &panel, int returnCode, void *)
{
    panel.orderOut();
    if (returnCode == PanelCancelButton || panel.filename.isEmpty())
        return;
    // The selection is read again because the one checked before the panel opened may have changed
    // since.
    const Controller *serie = selectedSerie();
    if (!serie) {
        AlertPresenter::shared().beginAlertSheet(
            writeFailureAlert(QStringLiteral("Unable to write TXT file"),
                              QStringLiteral("No data serie selected")),
            *m_dataWindow, nullptr);
        return;
    }
    // Unlike the PDF, the text is built whole in memory before the file is opened.
    writeExport(panel.filename, serie->extractTXTBytes(), *m_dataWindow,
                QStringLiteral("Unable to write TXT file"));
}

// Puts the same bytes on the pasteboard as the TXT export writes to its file. Without a selected
// series it returns before declareTypes, so what was on the pasteboard stays.
void MyDocument::copy(Control *)
{
    const Controller *serie = selectedSerie();
    if (!serie)
        return;
    Pasteboard &pasteboard = Pasteboard::generalPasteboard();
    pasteboard.declareTypes({Pasteboard::StringType}, this);
    pasteboard.setData(serie->extractTXTBytes(), Pasteboard::StringType);
}

void MyDocument::paste(Control *)
{
    const Pasteboard &pasteboard = Pasteboard::generalPasteboard();
    // Without text to take, or while an import sheet is open, the paste beeps and changes nothing.
    if (pasteboard.availableTypeFromArray({Pasteboard::StringType}).isEmpty() || isImporting()) {
        AlertPresenter::shared().beep();
        return;
    }
    m_txtParser->getDataFromPboard(pasteboard.stringForType(Pasteboard::StringType));
}

// Takes the same path as paste, but reports a refusal to the caller by false instead of a beep.
// True means the text was handed to the parser, not that an import has finished.
bool MyDocument::importService(const Pasteboard &pboard)
{
    if (pboard.availableTypeFromArray({Pasteboard::StringType}).isEmpty() || isImporting())
        return false;
    m_txtParser->getDataFromPboard(pboard.stringForType(Pasteboard::StringType));
    return true;
}

void MyDocument::printDocument(Control *sender)
{
    m_plotView->print(sender);
}

// Paste, the text service and drops all ask this before handing anything to the parser. Before the
// windows exist there is no sheet, so the answer is false.
bool MyDocument::isImporting() const
{
    return m_windows && m_windows->txtSheet.txtPanel.isVisible;
}

// Offers a copy whatever is dragged; prepareForDragOperation does the refusing.
int MyDocument::draggingEntered(const Pasteboard &)
{
    return DragOperationCopy;
}

bool MyDocument::prepareForDragOperation(const Pasteboard &draggingPasteboard)
{
    // A drop while an import sheet is open would take its text from under the user.
    return !isImporting() && draggingPasteboard.types().contains(Pasteboard::FilenamesType);
}

// Nothing is read here: the files are taken up in concludeDragOperation.
bool MyDocument::performDragOperation(const Pasteboard &)
{
    return true;
}

void MyDocument::concludeDragOperation(const Pasteboard &draggingPasteboard)
{
    // The new list replaces any paths still waiting from an earlier drop.
    m_fileNameArray = draggingPasteboard.propertyListForType(Pasteboard::FilenamesType);
    // A nonzero m_dropObserver means one is registered already. A second would send two files for
    // each import notice.
    if (!m_dropObserver)
        m_dropObserver = NotificationCenter::defaultCenter().addObserver(
            TXTParser::kImportedFileFromDrag, m_txtParser,
            [this](const Notification &) { sendNextFileFromDrag(); });
    sendNextFileFromDrag();
}

// May be called with no observer registered. The reset to 0 is what lets the next drop register
// again.
void MyDocument::stopObservingDrops()
{
    if (m_dropObserver)
        NotificationCenter::defaultCenter().removeObserver(m_dropObserver);
    m_dropObserver = 0;
}

void MyDocument::sendNextFileFromDrag()
{
    if (m_fileNameArray.isEmpty()) {
        stopObservingDrops();
        return;
    }
    const QString path = m_fileNameArray.takeFirst();
    // With the last path taken there is nothing left to send, so the observer goes before that
    // file is even read.
    if (m_fileNameArray.isEmpty())
        stopObservingDrops();
    if (isTextFileName(path)) {
        // A file that cannot be read has shown its alert and opened no sheet: go on.
        if (!m_txtParser->getDataFromFile(path))
            sendNextFileFromDrag();
        return;
    }
    Alert alert;
    alert.title = QFileInfo(path).fileName() + QStringLiteral(" is not a correct file");
    alert.message = QStringLiteral("You need a tab separated text file in order to plot data");
    alert.defaultButton = QStringLiteral("Ok");
    // The next file waits for this alert to be dismissed, so a run of bad files shows its alerts
    // one after another.
    AlertPresenter::shared().beginAlertSheet(alert, *m_dataWindow, [this, alert](int returnCode) {
        badFileDidDismiss(alert, returnCode, nullptr);
    });
}

void MyDocument::badFileDidDismiss(const Alert &, int, void *)
{
    if (!m_fileNameArray.isEmpty())
        sendNextFileFromDrag();
}
