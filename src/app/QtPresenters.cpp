// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPresenters.h"

#include "platform/Document.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Shows alerts, sheets and file panels as Qt dialogs and turns the way each one ended into the
// return codes that callers work with. The presenters are handed window states, not widgets, and
// look the widget up in the registry, so a window has to be registered before a sheet can attach
// to it. Each alert button carries its code as a dynamic property under this key, written when the
// box is built and read back when it ends. The sheet calls return at once and answer through their
// completion; the modal calls block until the user has answered.
const char *const kReturnCode = "corvaneReturnCode";

// Warning leaves the switch and shares the final return, so a value outside the enumerators also
// shows the warning icon.
QMessageBox::Icon iconOf(Alert::Style style)
{
    switch (style) {
    case Alert::Style::Critical:
        return QMessageBox::Critical;
    case Alert::Style::Informational:
        return QMessageBox::Information;
    case Alert::Style::Warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

WindowRegistry &WindowRegistry::shared()
{
    static WindowRegistry registry;
    return registry;
}

void WindowRegistry::registerWindow(WindowState &state, QWidget *widget)
{
    // The key is the state's address, and lastShownWindow reads through it, so a state has to be
    // unregistered before it is destroyed. Registering a state again replaces its widget.
    m_windows[&state] = widget;
}

void WindowRegistry::unregisterWindow(WindowState &state)
{
    m_windows.erase(&state);
}

QWidget *WindowRegistry::lastShownWindow() const
{
    // A sheet first: it is the window in front of its parent.
    QWidget *found = nullptr;
    for (const auto &[state, widget] : m_windows) {
        // An entry can outlive its widget and then holds null, which is tested before the
        // visibility.
        if (!widget || !widget->isVisible())
            continue;
        if (state->sheetParent)
            return widget.data();
        found = widget.data();
    }
    return found;
}

QWidget *WindowRegistry::widgetFor(const WindowState *state) const
{
    // Null stands for a state that was never registered as well as for one whose widget is gone;
    // the sheet calls then make their dialog application modal, without a parent.
    const auto it = m_windows.find(state);
    return it == m_windows.end() ? nullptr : it->second.data();
}

// The caller has to see to the box's end: runModalAlert deletes it, while beginAlertSheet lets it
// delete itself on closing.
QMessageBox *QtAlertPresenter::makeMessageBox(const Alert &alert, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(iconOf(alert.style));
    box->setWindowTitle(alert.title);
    // Titles and messages may hold a series or file name: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // The informative text has a label of its own, which guesses at markup unless told.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    struct Slot
    {
        // A reference into the alert, good only during this call; addButton gets the text, so the
        // box does not need the alert later.
        const QString &title;
        int returnCode;
        QMessageBox::ButtonRole role;
    };
    // The order counts, as the last titled entry becomes the Escape button when no title holds
    // "Cancel". With "Delete" as default and "Keep" as alternate, Escape answers
    // AlertAlternateReturn.
    const Slot buttonSlots[] = {
        {alert.defaultButton, AlertDefaultReturn, QMessageBox::AcceptRole},
        {alert.alternateButton, AlertAlternateReturn, QMessageBox::RejectRole},
        {alert.otherButton, AlertOtherReturn, QMessageBox::DestructiveRole}};
    QAbstractButton *escape = nullptr;
    QAbstractButton *last = nullptr;
    for (const Slot &slot : buttonSlots) {
        if (slot.title.isEmpty())
            continue;
        QPushButton *button = box->addButton(slot.title, slot.role);
        // The code travels with the button, because the platform's style may lay the buttons out
        // in another order than they were added.
        button->setProperty(kReturnCode, slot.returnCode);
        if (slot.returnCode == AlertDefaultReturn)
            box->setDefaultButton(button);
        if (slot.title.contains(QLatin1String("Cancel"), Qt::CaseInsensitive))
            escape = button;
        last = button;
    }
    // An alert without any titles still needs a way out: it gets one Ok button, which also serves
    // Escape below.
    if (!last) {
        QPushButton *button = box->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
        button->setProperty(kReturnCode, int(AlertDefaultReturn));
        box->setDefaultButton(button);
        last = button;
    }
    // Escape answers Cancel where there is one, else the only or the last button.
    box->setEscapeButton(escape ? escape : last);
    return box;
}

int QtAlertPresenter::returnCodeOf(QMessageBox *box)
{
    QAbstractButton *clicked = box->clickedButton();
    // A box that ended without a click counts as answered by its Escape button, so closing it
    // gives the same code as pressing Escape.
    if (!clicked && box->escapeButton())
        clicked = box->escapeButton();
    return clicked ? clicked->property(kReturnCode).toInt() : AlertDefaultReturn;
}

void QtAlertPresenter::runModalAlert(const Alert &alert, Completion completion)
{
    // Over the window the user works in; before any window is active (at start-up), over the
    // sheet or window shown last, so that the alert is never left behind another window.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    if (!parent)
        parent = WindowRegistry::shared().lastShownWindow();
    QMessageBox *box = makeMessageBox(alert, parent);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    // The code is kept in the button's property, so it has to be read before the box is deleted.
    // The completion comes last and can open another alert without this one still on the screen.
    const int code = returnCodeOf(box);
    delete box;
    if (completion)
        completion(code);
}

void QtAlertPresenter::beginAlertSheet(const Alert &alert, WindowState &window,
                                       Completion completion)
{
    QWidget *parent = WindowRegistry::shared().widgetFor(&window);
    QMessageBox *box = makeMessageBox(alert, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent there is no window to block, so the box blocks the whole application
    // instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, completion](int) {
        // The handler runs after the sheet is gone, as a sheet's end handler does.
        const int code = returnCodeOf(box);
        box->hide();
        if (completion)
            completion(code);
    });
    box->open();
}

void QtAlertPresenter::showSheetDialog(WindowState &panel)
{
    // The cast also gives null for an unregistered panel, so nothing is shown unless the panel's
    // widget is a QDialog.
    if (auto *dialog = qobject_cast<QDialog *>(WindowRegistry::shared().widgetFor(&panel))) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    }
}

void QtAlertPresenter::hideSheetDialog(WindowState &panel)
{
    if (QWidget *widget = WindowRegistry::shared().widgetFor(&panel))
        widget->hide();
}

void QtAlertPresenter::beginSheet(WindowState &panel, WindowState &window)
{
    AlertPresenter::beginSheet(panel, window);
    showSheetDialog(panel);
}

void QtAlertPresenter::endSheet(WindowState &panel)
{
    AlertPresenter::endSheet(panel);
    hideSheetDialog(panel);
}

void QtPanelPresenter::beginOpenSheet(OpenPanel &panel, WindowState &window, Completion completion)
{
    QWidget *parent = WindowRegistry::shared().widgetFor(&window);
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
    if (!panel.directory.isEmpty())
        dialog->setDirectory(panel.directory);
    if (!panel.file.isEmpty())
        dialog->selectFile(panel.file);
    if (!panel.fileTypes.isEmpty()) {
        QStringList patterns;
        // Both spellings are listed because a filter may match by case: "txt" and "csv" give
        // "Tables (*.txt *.TXT *.csv *.CSV)".
        for (const QString &type : panel.fileTypes)
            patterns << QStringLiteral("*.%1").arg(type)
                     << QStringLiteral("*.%1").arg(type.toUpper());
        dialog->setNameFilter(QStringLiteral("Tables (%1)").arg(patterns.join(QLatin1Char(' '))));
    }
    panel.isVisible = true;
    // Only the address is kept, so the panel has to live until the dialog has finished.
    OpenPanel *target = &panel;
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, target, completion](int result) {
            const int code = result == QDialog::Accepted ? PanelOKButton : PanelCancelButton;
            // On Cancel the panel keeps the filenames it had before.
            if (code == PanelOKButton)
                target->filenames = dialog->selectedFiles();
            dialog->hide();
            if (completion)
                completion(*target, code);
        });
    dialog->open();
}

void QtPanelPresenter::beginSaveSheet(SavePanel &panel, WindowState &window,
                                      SaveCompletion completion)
{
    QWidget *parent = WindowRegistry::shared().widgetFor(&window);
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!panel.directory.isEmpty())
        dialog->setDirectory(panel.directory);
    if (!panel.file.isEmpty())
        dialog->selectFile(panel.file);
    // For "txt" the filter reads "TXT (*.txt)", and the dialog adds the suffix to a name typed
    // without one.
    if (!panel.requiredFileType.isEmpty()) {
        dialog->setDefaultSuffix(panel.requiredFileType);
        dialog->setNameFilter(QStringLiteral("%1 (*.%2)")
                                  .arg(panel.requiredFileType.toUpper(), panel.requiredFileType));
    }
    panel.isVisible = true;
    // The panel has to outlive this call; PlotViewing's export keeps its own alive by capturing
    // the shared pointer in the completion.
    SavePanel *target = &panel;
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, target, completion](int result) {
            const QStringList chosen = dialog->selectedFiles();
            const int code = result == QDialog::Accepted && !chosen.isEmpty() ? PanelOKButton
                                                                              : PanelCancelButton;
            // Unlike the open sheet, Cancel empties the name, so an earlier choice is not taken
            // for a new one.
            target->filename =
                code == PanelOKButton ? target->withRequiredFileType(chosen.first()) : QString();
            // Hidden before the completion runs, so that an alert it opens does not appear beside
            // a finished dialog.
            dialog->hide();
            if (completion)
                completion(*target, code);
        });
    dialog->open();
}

int QtPanelPresenter::runModalOpenPanel(OpenPanel &panel)
{
    QFileDialog dialog(QApplication::activeWindow(), panel.title);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.canChooseDirectories) {
        dialog.setFileMode(QFileDialog::Directory);
        // Files are listed among the directories only when the panel lets files be chosen too.
        dialog.setOption(QFileDialog::ShowDirsOnly, !panel.canChooseFiles);
    } else {
        dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
    }
    // The two flags have opposite senses, hence the negation.
    dialog.setOption(QFileDialog::DontResolveSymlinks, !panel.resolvesAliases);
    if (!panel.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (!panel.directory.isEmpty())
        dialog.setDirectory(panel.directory);
    panel.isVisible = true;
    // Accepting with nothing selected counts as Cancel, so PanelOKButton comes with at least one
    // filename.
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    panel.isVisible = false;
    if (!accepted)
        return PanelCancelButton;
    panel.filenames = dialog.selectedFiles();
    return PanelOKButton;
}
