// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellPanels.h"

#include "ColorWellButton.h"
#include "ControlBindings.h"
#include "document/Preferences.h"

#include "ui_InfoPanel.h"
#include "ui_PrefPanel.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QIntValidator>
#include <QPushButton>
#include <QScrollBar>

// Puts the preferences and information panels on the screen as Qt dialogs over separate control
// state. Each constructor builds the widgets, ties them to that state, and only then calls the
// controller's awakeFromNib(). Later the controllers work on the state, and syncWindow() or
// showInfo() brings the dialog in line with it. The dialogs have no parent, so the destructors
// delete them; the QPointer turns null if a dialog goes earlier, and it is checked before a dialog
// is shown.
PrefPanelWindow::PrefPanelWindow()
    : m_controller(std::make_unique<PreferenceController>(m_controls)), m_dialog(new QDialog()),
      m_ui(std::make_unique<Ui::PrefPanel>())
{
    m_ui->setupUi(m_dialog);
    using namespace ControlBindings;
    Ui::PrefPanel &u = *m_ui;
    ColorWellButton *const colors[] = {u.color1, u.color2, u.color3, u.color4,
                                       u.color5, u.color6, u.color7};
    ColorWellButton *const gcolors[] = {u.gcolor1, u.gcolor2, u.gcolor3, u.gcolor4,
                                        u.gcolor5, u.gcolor6, u.gcolor7};
    QComboBox *const shapes[] = {u.shape1, u.shape2, u.shape3, u.shape4,
                                 u.shape5, u.shape6, u.shape7};
    // The arrays turn the numbered widgets into indexes: entry 0 takes color1, gcolor1 and shape1,
    // entry 6 the seventh of each. kEntries must not exceed the seven widgets listed.
    for (int i = 0; i < PrefPanelControls::kEntries; ++i) {
        bind(m_controls.color[std::size_t(i)], colors[i]);
        bind(m_controls.gcolor[std::size_t(i)], gcolors[i]);
        bind(m_controls.shape[std::size_t(i)], shapes[i]);
    }
    bind(m_controls.libField, u.libField);
    bind(m_controls.browseButton, u.browseButton);
    bind(m_controls.folderPopUp, u.folderPopUp);
    bind(m_controls.plotPopUp, u.plotPopUp);
    bind(m_controls.applyButton, u.buttonBox->button(QDialogButtonBox::Apply));
    const std::pair<TextField *, QLineEdit *> numbers[] = {
        {&m_controls.undoStepsField, u.undoStepsField},
        {&m_controls.undoMemoryField, u.undoMemoryField},
        {&m_controls.autosaveDelayField, u.autosaveDelayField}};
    // Matched with numbers by position: undo steps, undo memory, autosave delay. A change of order
    // must be made in both lists.
    const Preferences::WholeNumber *ranges[] = {
        &Preferences::kUndoSteps, &Preferences::kUndoMemoryMiB, &Preferences::kAutosaveDelay};
    for (int i = 0; i < 3; ++i) {
        bind(*numbers[i].first, numbers[i].second);
        // Only whole numbers in range can be typed.
        numbers[i].second->setValidator(
            new QIntValidator(ranges[i]->lowest, ranges[i]->highest, numbers[i].second));
    }
    // The note may name folders: always plain text.
    m_controls.noteField.addChangeObserver([label = QPointer<QLabel>(u.noteField), this] {
        // The observer is held by the control state, which outlives the dialog; the pointer turns
        // null when the label is deleted with it.
        if (!label)
            return;
        label->setText(m_controls.noteField.stringValue());
        label->setVisible(!m_controls.noteField.stringValue().isEmpty());
    });
    u.noteField->setVisible(false);

    m_controller->setFolderChooser([this](const QString &start) -> std::optional<QString> {
        const QString chosen = QFileDialog::getExistingDirectory(
            m_dialog, QStringLiteral("Plot Library"), start, QFileDialog::ShowDirsOnly);
        // Qt returns an empty string when the dialog is cancelled; the controller gets nullopt
        // instead of an empty path.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    });
    m_controls.applyButton.setAction([this](Control &sender) {
        m_controller->applyDefaults(&sender);
        syncWindow();
    });
    // Cancel, Escape and the close button discard the edits.
    connect(u.buttonBox, &QDialogButtonBox::rejected, m_dialog, &QDialog::reject);
    // reject() hides the dialog by itself; orderOut() makes the panel's state agree, or the next
    // syncWindow() would show the panel again.
    connect(m_dialog, &QDialog::rejected, this, [this] { m_controls.panel.orderOut(); });
    m_controller->awakeFromNib();
    m_dialog->setWindowTitle(m_controls.panel.title);
}

PrefPanelWindow::~PrefPanelWindow()
{
    // The destructor's body runs before the members are destroyed, so the widgets go while the
    // control state they are bound to still exists.
    delete m_dialog.data();
}

void PrefPanelWindow::orderPanelFront()
{
    m_controller->orderPanelFront();
    syncWindow();
}

void PrefPanelWindow::syncWindow()
{
    if (!m_dialog)
        return;
    const WindowState &panel = m_controls.panel;
    // A floating panel would stay above the document windows.
    m_dialog->setWindowFlag(Qt::WindowStaysOnTopHint, panel.isFloating);
    if (!panel.isVisible) {
        m_dialog->hide();
        return;
    }
    // Qt hides a window when its flags change, so show() has to come after setWindowFlag(). On a
    // dialog that is still visible it changes nothing.
    m_dialog->show();
    m_dialog->raise();
    if (panel.isKey)
        m_dialog->activateWindow();
}

// ---------------------------------------------------------------------------------------------

InfoPanelWindow::InfoPanelWindow()
    : m_controller(std::make_unique<InfoController>(m_controls)), m_dialog(new QDialog()),
      m_ui(std::make_unique<Ui::InfoPanel>())
{
    m_ui->setupUi(m_dialog);
    QPlainTextEdit *view = m_ui->infoView;
    view->document()->setDocumentMargin(14);
    TextView &text = m_controls.infoView;
    text.addChangeObserver([view = QPointer<QPlainTextEdit>(view), &text] {
        if (!view)
            return;
        // setPlainText() drops the cursor position and the selection, so it is called only when
        // the text differs.
        if (view->toPlainText() != text.string())
            view->setPlainText(text.string());
        view->setReadOnly(!text.isEditable());
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    });
    // Has to follow addChangeObserver(), so that a text set during this call reaches the view. The
    // background colour and the floating flag are read from the state after it.
    m_controller->awakeFromNib();
    // White on black: the panel's background, and the text in it.
    QPalette palette = m_dialog->palette();
    const QColor background = m_controls.infoPanel.backgroundColor.toQColor();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(role, Qt::white);
    m_dialog->setPalette(palette);
    view->setPalette(palette);
    m_dialog->setAutoFillBackground(true);
    m_dialog->setWindowFlag(Qt::WindowStaysOnTopHint, m_controls.infoPanel.isFloating);
}

InfoPanelWindow::~InfoPanelWindow()
{
    delete m_dialog.data();
}

void InfoPanelWindow::showInfo(bool activate)
{
    m_controller->showInfo(nullptr);
    if (!m_dialog)
        return;
    // Qt looks at this attribute when the window is shown, so it is set before show(). Each call
    // sets it either way, so an earlier quiet showing does not affect a later one.
    m_dialog->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    m_dialog->show();
    m_dialog->raise();
    if (m_controls.infoPanel.isKey && activate)
        m_dialog->activateWindow();
    m_ui->infoView->viewport()->update();
}
