// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AlertPresenter;
class DragPresenter;
class PanelPresenter;
class Pasteboard;
class PrintPanel;

/// The one object through which the core reaches the desktop: alerts and sheets, open and save
/// panels, drags, the general and the drag pasteboard, and printing. The desktop application
/// installs its Qt presenters (AppController), the test main scripted and in-memory ones. A
/// member left null is served by a built-in stand-in: scripted alerts and panels, no drag
/// destination, in-memory pasteboards, no printing.
struct Services
{
    AlertPresenter *alerts = nullptr;
    PanelPresenter *panels = nullptr;
    DragPresenter *drags = nullptr;
    Pasteboard *generalPasteboard = nullptr;
    Pasteboard *dragPasteboard = nullptr;
    PrintPanel *printPanel = nullptr;

    /// The services installed now.
    static Services &installed();

    /// Installs services for its lifetime, and puts back what was installed before.
    class Installation;
};

class Services::Installation
{
public:
    explicit Installation(const Services &services);
    ~Installation();
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

private:
    Services m_previous;
};
