// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Controls.h"
#include "platform/Document.h"

/// The information panel as its window description "InfoPanel" lays it out: the panel and the
/// text view, in its scroll view, that shows the credits.
struct InfoPanelControls
{
    InfoPanelControls();

    WindowState infoPanel;
    TextView infoView;
};

/// The information panel's controller: shows the credits named by the "credits" preference,
/// read once, in white on black.
class InfoController
{
public:
    explicit InfoController(InfoPanelControls &controls) : m_controls(controls) {}

    /// Fills the panel: a non-floating black panel, the credits' text, not editable, shown from
    /// its start. A credits file that cannot be read shows no text.
    void awakeFromNib();
    /// Brings the panel to the front as the key window.
    void showInfo(Control *sender);

    InfoPanelControls &controls() { return m_controls; }
    /// Whether the credits file was read.
    bool creditsRead() const { return m_creditsRead; }

private:
    InfoPanelControls &m_controls;
    bool m_creditsRead = false;
};
