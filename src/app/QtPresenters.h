// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Alert.h"
#include "platform/OpenPanel.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QMessageBox;

/// Which Qt window shows which window state: the document windows and the sheets register
/// here, so that alerts and panels find the widget of the window they are attached to.
class WindowRegistry
{
public:
    static WindowRegistry &shared();
    void registerWindow(WindowState &state, QWidget *widget);
    void unregisterWindow(WindowState &state);
    /// The widget that shows state, or nullptr.
    QWidget *widgetFor(const WindowState *state) const;
    /// A visible sheet, else a visible registered window, else nullptr.
    QWidget *lastShownWindow() const;

private:
    std::map<const WindowState *, QPointer<QWidget>> m_windows;
};

/// Alerts as message boxes: application-modal ones with exec(), sheets window-modal with
/// open(). Titles and messages are plain text.
class QtAlertPresenter : public AlertPresenter
{
public:
    void runModalAlert(const Alert &alert, Completion completion) override;
    void beginAlertSheet(const Alert &alert, WindowState &window, Completion completion) override;
    void beginSheet(WindowState &panel, WindowState &window) override;
    void endSheet(WindowState &panel) override;

    /// Shows the dialog registered for panel window-modal on window's, and hides it: the Qt side
    /// of beginSheet and endSheet, for presenters that answer alerts otherwise (tests).
    static void showSheetDialog(WindowState &panel);
    static void hideSheetDialog(WindowState &panel);
    /// The message box an alert is shown in; the return codes are its buttons' codes.
    static QMessageBox *makeMessageBox(const Alert &alert, QWidget *parent);
    /// The alert return code of the box's clicked button.
    static int returnCodeOf(QMessageBox *box);
};

/// Open panels as file dialogs, window-modal on the window they belong to.
class QtPanelPresenter : public PanelPresenter
{
public:
    void beginOpenSheet(OpenPanel &panel, WindowState &window, Completion completion) override;
    /// A save dialog, window-modal, whose chosen name always ends with the required type.
    void beginSaveSheet(SavePanel &panel, WindowState &window, SaveCompletion completion) override;
    /// An application-modal file dialog with the panel's title and confirm button; a panel that
    /// may choose folders chooses a folder (its files are shown).
    int runModalOpenPanel(OpenPanel &panel) override;
};
