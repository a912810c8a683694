// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Document.h"

#include <QDialog>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CanvasWidget;
class CurvePanel;
class PlotViewing;
class DocumentController;
class MyDocument;
class QAction;
class QMenu;
struct MyDocumentWindows;

namespace Ui {
class DataWindow;
class PlotWindow;
class RenamePanel;
class ImportSheet;
class MainMenu;
} // namespace Ui

/// The Qt side of one open document: its data window, plot window, rename panel and column
/// assignment sheet, made from their .ui descriptions, each widget bound to the control state it
/// shows; the main menu of both windows; and the windows' state (title, frame, key and front)
/// kept in step with the model's window states.
class DocumentWindowController : public QObject
{
    Q_OBJECT
public:
    DocumentWindowController(DocumentController &controller, std::unique_ptr<MyDocument> document);
    ~DocumentWindowController() override;

    MyDocument &document() const { return *m_document; }
    QMainWindow *dataWindow() const { return m_dataWindow; }
    QMainWindow *plotWindow() const { return m_plotWindow; }
    QDialog *renamePanel() const { return m_renamePanel; }
    QDialog *importSheet() const { return m_importSheet; }
    CanvasWidget *canvasWidget() const;
    Ui::DataWindow &dataUi() const { return *m_dataUi; }
    Ui::PlotWindow &plotUi() const { return *m_plotUi; }
    Ui::ImportSheet &importUi() const { return *m_importUi; }
    Ui::RenamePanel &renameUi() const { return *m_renameUi; }
    /// The panel of Data ▸ Density Contours and Confidence Regions, once first shown.
    CurvePanel *curvePanel() const;
    /// The status line, zoom and Field column of this document's windows.
    PlotViewing &viewing() const { return *m_viewing; }

    /// Shows both windows, the data window in front, as a new or opened document appears.
    void showWindows();
    /// Brings what changed in the model's window states to the screen: titles, the changed
    /// mark, what is shown, key and front window, focus, and a frame the model set. Runs soon
    /// after the model announced a change, and only then.
    void syncWindows();
    /// Sets the window titles from the document's display name again (after a save).
    void updateTitles();
    /// Gives the plot window this frame (decorations included), on the screen, its canvas
    /// square.
    void setPlotWindowFrame(const QRect &frame);
    /// The menu item with this action ("copy:") in the data window's menu, for the shell and
    /// for tests; both windows' items with one action share their handler and validation.
    QAction *menuAction(const QString &selector) const;
    /// What menu items with this action do, in both windows. A later call replaces an earlier.
    void setMenuHandler(const QString &selector, std::function<void()> handler);
    /// Whether the item with this action is enabled now.
    bool validateMenuItem(const QString &selector) const;
    /// Every menu of both windows, for items added later.
    std::vector<QMenu *> menus() const;

    /// The stored plot window frame (Qt screen coordinates, with the window's decorations) is
    /// used only when it fits on one of the screens; otherwise the window keeps its size, if it
    /// fits, centred on the primary one.
    static QRect placedFrame(const QRect &stored);
    /// frame moved, and made smaller where it must be, so that it lies wholly inside area.
    static QRect fittedFrame(const QRect &frame, const QRect &area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TrackedWindow;

    void buildWindows();
    void bindControls();
    void connectActions();
    void buildMenus(QMainWindow *window, Ui::MainMenu &menu);
    void triggerMenuItem(const QString &selector);
    void resizeCanvas(float side);
    void keepPlotAspect();
    void scheduleSync();
    /// Gives window the frame (decorations included) frame, on the screen.
    void placeWindow(QWidget *window, const QRect &frame);
    /// Opens the curve panel on the selected series, with the regions first when asked.
    void showCurvePanel(bool regionsFirst);
    void refreshPreview();
    void schedulePreview();
    void showImportNotices();

    DocumentController &m_controller;
    std::unique_ptr<MyDocument> m_document;
    MyDocumentWindows *m_windows = nullptr;
    QPointer<QMainWindow> m_dataWindow;
    QPointer<QMainWindow> m_plotWindow;
    QPointer<QDialog> m_renamePanel;
    QPointer<CurvePanel> m_curvePanel;
    QPointer<QDialog> m_importSheet;
    std::unique_ptr<Ui::DataWindow> m_dataUi;
    std::unique_ptr<Ui::PlotWindow> m_plotUi;
    std::unique_ptr<Ui::RenamePanel> m_renameUi;
    std::unique_ptr<Ui::ImportSheet> m_importUi;
    std::unique_ptr<Ui::MainMenu> m_dataMenu;
    std::unique_ptr<Ui::MainMenu> m_plotMenu;
    std::vector<TrackedWindow> m_tracked;
    std::map<QString, std::function<void()>> m_menuHandlers;
    bool m_previewScheduled = false;
    bool m_syncScheduled = false;
    /// The changed mark the windows show.
    bool m_shownEdited = false;
    bool m_closing = false;
    QTimer m_aspectTimer;
    QSize m_aspectTarget;
    QSize m_aspectRefused;
    PlotViewing *m_viewing = nullptr;
};
