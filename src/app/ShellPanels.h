// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/InfoController.h"
#include "shell/PreferenceController.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QDialog;

namespace Ui {
class InfoPanel;
class PrefPanel;
} // namespace Ui

/// The preferences panel ("PrefPanel") on the screen: its widgets bound to the panel's control
/// state, the folder chooser as a dialog, the panel's window kept in step with its state.
class PrefPanelWindow : public QObject
{
    Q_OBJECT
public:
    PrefPanelWindow();
    ~PrefPanelWindow() override;

    PreferenceController &preferenceController() { return *m_controller; }
    PrefPanelControls &controls() { return m_controls; }
    QDialog *dialog() const { return m_dialog; }
    Ui::PrefPanel &ui() const { return *m_ui; }

    /// Shows the stored preferences and brings the panel to the front.
    void orderPanelFront();

private:
    void syncWindow();

    PrefPanelControls m_controls;
    std::unique_ptr<PreferenceController> m_controller;
    QPointer<QDialog> m_dialog;
    std::unique_ptr<Ui::PrefPanel> m_ui;
};

/// The information panel ("InfoPanel") on the screen: the credits, white on black.
class InfoPanelWindow : public QObject
{
    Q_OBJECT
public:
    InfoPanelWindow();
    ~InfoPanelWindow() override;

    InfoController &infoController() { return *m_controller; }
    QDialog *dialog() const { return m_dialog; }
    Ui::InfoPanel &ui() const { return *m_ui; }

    /// Brings the panel to the front; without activate it leaves the keyboard where it is.
    void showInfo(bool activate = true);

private:
    InfoPanelControls m_controls;
    std::unique_ptr<InfoController> m_controller;
    QPointer<QDialog> m_dialog;
    std::unique_ptr<Ui::InfoPanel> m_ui;
};
