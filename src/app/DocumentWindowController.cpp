// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentWindowController.h"

#include "CanvasWidget.h"
#include "ColorWellButton.h"
#include "ControlBindings.h"
#include "CurvePanel.h"
#include "DocumentController.h"
#include "PlotViewing.h"
#include "QtPresenters.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Event.h"
#include "platform/Parallel.h"
#include "plotview/CurveLayer.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "textimport/TXTReader.h"

#include "ui_DataWindow.h"
#include "ui_ImportSheet.h"
#include "ui_MainMenu.h"
#include "ui_PlotWindow.h"
#include "ui_RenamePanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <map>

namespace {

/// The standard keys of the menu items that have one.
const std::map<QString, QKeySequence::StandardKey> &standardKeys()
{
    static const std::map<QString, QKeySequence::StandardKey> keys = {
        {QStringLiteral("newDocument:"), QKeySequence::New},
        {QStringLiteral("openDocument:"), QKeySequence::Open},
        {QStringLiteral("performClose:"), QKeySequence::Close},
        {QStringLiteral("saveDocument:"), QKeySequence::Save},
        {QStringLiteral("saveDocumentAs:"), QKeySequence::SaveAs},
        {QStringLiteral("terminate:"), QKeySequence::Quit},
        {QStringLiteral("selectAllPoints:"), QKeySequence::SelectAll},
        {QStringLiteral("undo:"), QKeySequence::Undo},
        {QStringLiteral("redo:"), QKeySequence::Redo},
        {QStringLiteral("cut:"), QKeySequence::Cut},
        {QStringLiteral("copy:"), QKeySequence::Copy},
        {QStringLiteral("paste:"), QKeySequence::Paste},
        {QStringLiteral("printDocument:"), QKeySequence::Print},
        {QStringLiteral("showPreference:"), QKeySequence::Preferences},
    };
    return keys;
}

QString selectorOf(const QAction *action)
{
    return action->property("selector").toString();
}

/// The import sheet's preview: this many rows of the text are read.
constexpr int kPreviewRows = 12;

QMargins marginsOf(const QWidget *window)
{
    const QRect f = window->frameGeometry();
    const QRect g = window->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                    f.bottom() - g.bottom());
}

/// The decorations the window manager puts around window: its own once it is framed, else
/// those of another framed window, else the last ones seen (none before any window is framed).
QMargins decorationMargins(const QWidget *window)
{
    static QMargins learned;
    if (window && window->isVisible() && !marginsOf(window).isNull())
        return learned = marginsOf(window);
    for (const QWidget *other : QApplication::topLevelWidgets())
        if (other->isVisible() && !marginsOf(other).isNull())
            return learned = marginsOf(other);
    return learned;
}

/// The available area of the screen that holds point, else of the primary screen.
QRect availableArea(QPoint point)
{
    if (const QScreen *screen = QGuiApplication::screenAt(point))
        return screen->availableGeometry();
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
}

/// Lays out window and everything in it at its present size, shown or not: a hidden window
/// otherwise lays out its children only as it is shown.
void layOutNow(QWidget *window)
{
    std::vector<QLayout *> layouts{window->layout()};
    for (const QWidget *child : window->findChildren<QWidget *>())
        layouts.push_back(child->layout());
    for (QLayout *layout : layouts) {
        if (!layout)
            continue;
        layout->invalidate();
        layout->activate();
    }
}

QRect frameOf(const Rect &r)
{
    return QRect(int(r.x), int(r.y), int(r.width), int(r.height));
}

Rect rectOf(const QRect &r)
{
    return Rect{float(r.x()), float(r.y()), float(r.width()), float(r.height())};
}

} // namespace

struct DocumentWindowController::TrackedWindow
{
    WindowState *state;
    QPointer<QWidget> widget;
    /// What the window shows of the state.
    WindowState last;
    /// Placed by the application and not yet seen framed by the window manager.
    bool fitOnScreen = false;
};

DocumentWindowController::DocumentWindowController(DocumentController &controller,
                                                   std::unique_ptr<MyDocument> document)
    : m_controller(controller), m_document(std::move(document))
{
    m_windows = m_document->windows();
    Q_ASSERT(m_windows);
    buildWindows();
    bindControls();
    connectActions();
    m_viewing = new PlotViewing(*this);
    // The plot window keeps its canvas square: once the user stops resizing it, its height
    // follows its width.
    m_aspectTimer.setSingleShot(true);
    m_aspectTimer.setInterval(200);
    connect(&m_aspectTimer, &QTimer::timeout, this, &DocumentWindowController::keepPlotAspect);
    WindowRegistry &registry = WindowRegistry::shared();
    registry.registerWindow(m_windows->dataWindow, m_dataWindow);
    registry.registerWindow(m_windows->plotWindow, m_plotWindow);
    registry.registerWindow(m_windows->namePanel, m_renamePanel);
    registry.registerWindow(m_windows->txtSheet.txtPanel, m_importSheet);
    for (WindowState *state :
         {&m_windows->dataWindow, &m_windows->plotWindow, &m_windows->namePanel}) {
        QWidget *widget = registry.widgetFor(state);
        m_tracked.push_back(TrackedWindow{state, widget, WindowState()});
        widget->installEventFilter(this);
        state->changed.set([this] { scheduleSync(); });
    }
    // The windows follow the model when it announces a change, never by looking at it.
    m_document->setStateObserver([this] { scheduleSync(); });
    m_windows->plotView.setDisplayRequestHandler([canvas = QPointer<CanvasWidget>(canvasWidget())] {
        if (!canvas)
            return;
        // A large plot is placed again on a worker thread while it is resized.
        if (QThread::currentThread() == canvas->thread())
            canvas->updateIfNeeded();
        else
            QMetaObject::invokeMethod(canvas, &CanvasWidget::updateIfNeeded, Qt::QueuedConnection);
    });
}

DocumentWindowController::~DocumentWindowController()
{
    m_closing = true;
    delete m_viewing;
    for (TrackedWindow &t : m_tracked)
        t.state->changed.set(nullptr);
    m_document->setStateObserver(nullptr);
    m_windows->plotView.setDisplayRequestHandler(nullptr);
    WindowRegistry &registry = WindowRegistry::shared();
    registry.unregisterWindow(m_windows->dataWindow);
    registry.unregisterWindow(m_windows->plotWindow);
    registry.unregisterWindow(m_windows->namePanel);
    registry.unregisterWindow(m_windows->txtSheet.txtPanel);
    // The windows go before the document whose controls they show.
    delete m_importSheet.data();
    delete m_renamePanel.data();
    delete m_plotWindow.data();
    delete m_dataWindow.data();
}

CanvasWidget *DocumentWindowController::canvasWidget() const
{
    return m_plotUi->plotView;
}

void DocumentWindowController::buildWindows()
{
    m_dataWindow = new QMainWindow();
    m_dataUi = std::make_unique<Ui::DataWindow>();
    m_dataUi->setupUi(m_dataWindow);
    m_dataMenu = std::make_unique<Ui::MainMenu>();
    m_dataMenu->setupUi(m_dataWindow);

    m_plotWindow = new QMainWindow();
    m_plotUi = std::make_unique<Ui::PlotWindow>();
    m_plotUi->setupUi(m_plotWindow);
    m_plotMenu = std::make_unique<Ui::MainMenu>();
    m_plotMenu->setupUi(m_plotWindow);
    // The plot window's background is white, the canvas's own.
    QPalette white = m_plotWindow->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_plotUi->centralWidget->setPalette(white);

    // The rename panel floats above the document's windows.
    m_renamePanel = new QDialog(m_dataWindow, Qt::Tool);
    m_renameUi = std::make_unique<Ui::RenamePanel>();
    m_renameUi->setupUi(m_renamePanel);

    m_importSheet = new QDialog(m_dataWindow, Qt::Sheet);
    m_importUi = std::make_unique<Ui::ImportSheet>();
    m_importUi->setupUi(m_importSheet);

    for (QWidget *window :
         {static_cast<QWidget *>(m_dataWindow.data()), static_cast<QWidget *>(m_plotWindow.data())})
        window->setAttribute(Qt::WA_DeleteOnClose, false);

    buildMenus(m_dataWindow, *m_dataMenu);
    buildMenus(m_plotWindow, *m_plotMenu);
}

void DocumentWindowController::bindControls()
{
    using namespace ControlBindings;
    MyDocumentWindows &w = *m_windows;
    Ui::DataWindow &d = *m_dataUi;
    bind(w.fileBrowser, d.fileBrowser);
    bind(w.tableView, d.tableView);
    bind(w.colorWell, d.colorWell);
    bind(w.gradientColorWell, d.gradientColorWell);
    bind(w.removeButton, d.removeButton);
    bind(w.sizeSlider, d.sizeSlider);
    bind(w.sizeField, d.sizeField);
    bind(w.isVisibleButton, d.isVisibleButton);
    bind(w.isLinkedButton, d.isLinkedButton);
    bind(w.gradientButton, d.gradientButton);
    bind(w.gradientTypeButton, d.gradientTypeButton);
    bind(w.pointShape, d.pointShape);
    bind(w.sortButton, d.sortButton);

    Ui::PlotWindow &p = *m_plotUi;
    bind(w.folderPopUp, p.folderPopUp);
    bind(w.plotPopUp, p.plotPopUp);
    bind(w.gridMatrix, {p.gridOffCell, p.gridOnCell});
    bind(w.gridColorWell, p.gridColorWell);
    bind(w.legendButton, p.legendButton);
    p.plotView->setCanvas(&w.plotView, [this](float side) { resizeCanvas(side); });

    bind(w.serieNameField, m_renameUi->serieNameField);

    TXTSheet &s = w.txtSheet;
    Ui::ImportSheet &i = *m_importUi;
    bind(s.samplePop, i.samplePop);
    bind(s.heightPop, i.heightPop);
    bind(s.topPop, i.topPop);
    bind(s.leftPop, i.leftPop);
    bind(s.rightPop, i.rightPop);
    bind(s.firstRowMatrix, {i.firstRowNamesCell, i.firstRowDataCell});
    bind(s.removeZeroMatrix, {i.removeZeroCell0, i.removeZeroCell1, i.removeZeroCell2});
    bind(s.importButton, i.importButton);
    bind(s.cancelButton, i.cancelButton);
    // Escape and the window's close button cancel, as the Cancel button does.
    connect(m_importSheet, &QDialog::rejected, this, [this] {
        if (m_windows->txtSheet.txtPanel.isVisible)
            m_windows->txtSheet.cancelButton.sendAction();
    });
    for (Control *control :
         std::initializer_list<Control *>{&s.samplePop, &s.heightPop, &s.topPop, &s.leftPop,
                                          &s.rightPop, &s.firstRowMatrix, &s.removeZeroMatrix})
        control->addChangeObserver([guard = QPointer<DocumentWindowController>(this)] {
            if (guard)
                guard->schedulePreview();
        });
    i.preview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    i.preview->verticalHeader()->setDefaultSectionSize(i.preview->fontMetrics().height() + 6);
}

void DocumentWindowController::connectActions()
{
    // The controls' actions are the document's own; here only what the widgets and menus add.
    MyDocument &doc = *m_document;
    MyDocumentWindows &w = *m_windows;
    connect(m_dataUi->addButton, &QPushButton::clicked, this, [&doc] { doc.addFile(nullptr); });

    // The size field shows the slider's value whenever the slider moves, unless the user is
    // typing into it: the slider's limits then show at once.
    w.sizeSlider.addChangeObserver([&w, field = QPointer<QLineEdit>(m_dataUi->sizeField)] {
        if (field && !field->hasFocus())
            w.sizeField.setFloatValue(w.sizeSlider.floatValue());
    });
    w.sizeField.setFloatValue(w.sizeSlider.floatValue());
    w.plotView.setDisplayNowHandler([this] { canvasWidget()->displayNow(); });
    // Delete and Backspace in the series browser ask to remove the series (the document's
    // keyDown:); they are no menu shortcuts.
    m_dataUi->fileBrowser->installEventFilter(this);

    // The rename panel's OK sends the field's action, as Return in the field does.
    connect(m_renameUi->buttonBox, &QDialogButtonBox::accepted, this, [&w, this] {
        w.serieNameField.setStringValue(m_renameUi->serieNameField->text());
        w.serieNameField.sendAction();
    });
    connect(m_renameUi->buttonBox, &QDialogButtonBox::rejected, this,
            [&w] { w.namePanel.orderOut(); });
    connect(m_renamePanel, &QDialog::rejected, this, [&w] { w.namePanel.orderOut(); });

    setMenuHandler(QStringLiteral("addFile:"), [&doc] { doc.addFile(nullptr); });
    setMenuHandler(QStringLiteral("removeFile:"), [&doc] { doc.removeFile(nullptr); });
    setMenuHandler(QStringLiteral("changeFileName"), [&doc] { doc.changeFileName(); });
    setMenuHandler(QStringLiteral("selectAllPoints:"),
                   [&w] { w.plotView.selectAllPoints(nullptr); });
    setMenuHandler(QStringLiteral("selectPointsFromSerie:"),
                   [&doc] { doc.selectPointsFromSerie(nullptr); });
    setMenuHandler(QStringLiteral("makeSubset:"), [&doc] { doc.makeSubset(nullptr); });
    setMenuHandler(QStringLiteral("addPointsToSerie:"), [&doc] { doc.addPointsToSerie(nullptr); });
    setMenuHandler(QStringLiteral("showDataWindow:"),
                   [&w] { w.dataWindow.makeKeyAndOrderFront(); });
    setMenuHandler(QStringLiteral("showPlotWindow:"),
                   [&w] { w.plotWindow.makeKeyAndOrderFront(); });
    setMenuHandler(QStringLiteral("newDocument:"), [this] { m_controller.newDocument(); });
    setMenuHandler(QStringLiteral("openDocument:"), [this] { m_controller.openDocument(this); });
    setMenuHandler(QStringLiteral("performClose:"),
                   [this] { m_controller.closeDocument(*this, nullptr); });
    setMenuHandler(QStringLiteral("saveDocument:"),
                   [this] { m_controller.saveDocument(*this, nullptr); });
    setMenuHandler(QStringLiteral("saveDocumentAs:"),
                   [this] { m_controller.saveDocumentAs(*this, nullptr); });
    setMenuHandler(QStringLiteral("revertDocumentToSaved:"),
                   [this] { m_controller.revertDocumentToSaved(*this); });
    setMenuHandler(QStringLiteral("terminate:"), [this] { m_controller.terminate(); });
    setMenuHandler(QStringLiteral("densityContours:"), [this] { showCurvePanel(false); });
    setMenuHandler(QStringLiteral("confidenceRegions:"), [this] { showCurvePanel(true); });
    // The curves of a large series are made on a worker; the canvas shows them as they come.
    w.plotView.curveLayer().setComputesInBackground([&w] { w.plotView.setNeedsDisplay(true); });
    setMenuHandler(QStringLiteral("undo:"), [&doc] { doc.undo(nullptr); });
    setMenuHandler(QStringLiteral("redo:"), [&doc] { doc.redo(nullptr); });
}

CurvePanel *DocumentWindowController::curvePanel() const
{
    return m_curvePanel;
}

void DocumentWindowController::showCurvePanel(bool regionsFirst)
{
    const Controller *serie = m_document->selectedSerie();
    if (!serie)
        return;
    // A child of the data window, which takes it along when it goes.
    if (!m_curvePanel)
        m_curvePanel = new CurvePanel(m_dataWindow);
    m_curvePanel->begin(regionsFirst ? QStringLiteral("Confidence Regions")
                                     : QStringLiteral("Density Contours"),
                        serie->title(), CurveChoices::of(serie->curveRequest()), regionsFirst,
                        [this](const CurveRequest &request) {
                            m_document->setCurveRequestOfSelectedSerie(request);
                        });
}

void DocumentWindowController::buildMenus(QMainWindow *window, Ui::MainMenu &menu)
{
    const auto actions = window->findChildren<QAction *>();
    for (QAction *action : actions) {
        const QString selector = selectorOf(action);
        if (selector.isEmpty())
            continue;
        const auto key = standardKeys().find(selector);
        if (key != standardKeys().end())
            action->setShortcuts(key->second);
        connect(action, &QAction::triggered, this, [this, selector] { triggerMenuItem(selector); });
    }
    // Importing a table is the application's most common command; Ctrl+I is free on Linux.
    menu.actionAddFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // Validation runs as a menu opens; a shortcut is validated when it is pressed.
    for (QMenu *submenu : window->menuBar()->findChildren<QMenu *>()) {
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu] {
            for (QAction *action : submenu->actions()) {
                const QString selector = selectorOf(action);
                if (!selector.isEmpty())
                    action->setEnabled(validateMenuItem(selector));
            }
        });
        // Enabled again once closed, so that a shortcut reaches the validation of its press.
        connect(submenu, &QMenu::aboutToHide, this, [submenu] {
            QTimer::singleShot(0, submenu, [submenu] {
                for (QAction *action : submenu->actions())
                    if (!selectorOf(action).isEmpty())
                        action->setEnabled(true);
            });
        });
    }
    // The items name the step they undo and redo.
    connect(menu.menuEdit, &QMenu::aboutToShow, this, [this, &menu] {
        menu.actionUndo->setText(m_document->undoMenuItemTitle());
        menu.actionRedo->setText(m_document->redoMenuItemTitle());
    });
    connect(menu.menuOpenRecent, &QMenu::aboutToShow, this,
            [this, recent = menu.menuOpenRecent] { m_controller.fillOpenRecentMenu(*recent); });
}

std::vector<QMenu *> DocumentWindowController::menus() const
{
    std::vector<QMenu *> all;
    for (QMainWindow *window : {m_dataWindow.data(), m_plotWindow.data()})
        if (window)
            for (QMenu *menu : window->menuBar()->findChildren<QMenu *>())
                all.push_back(menu);
    return all;
}

QAction *DocumentWindowController::menuAction(const QString &selector) const
{
    for (QAction *action : m_dataWindow->findChildren<QAction *>())
        if (selectorOf(action) == selector)
            return action;
    return nullptr;
}

void DocumentWindowController::setMenuHandler(const QString &selector,
                                              std::function<void()> handler)
{
    m_menuHandlers[selector] = std::move(handler);
}

bool DocumentWindowController::validateMenuItem(const QString &selector) const
{
    // An item nothing handles yet is off; renaming needs a series, as removing does.
    if (!m_menuHandlers.count(selector))
        return false;
    if (selector == QLatin1String("changeFileName"))
        return m_windows->fileBrowser.selectedCellInColumn(0) != nullptr;
    // In the plot window the canvas is the first responder: its copy is the plot as PDF, which
    // a document without series has too.
    if (selector == QLatin1String("copy:") && QApplication::activeWindow() == m_plotWindow)
        return true;
    return m_document->validateMenuItem(selector);
}

void DocumentWindowController::triggerMenuItem(const QString &selector)
{
    if (!validateMenuItem(selector)) {
        QApplication::beep();
        return;
    }
    const auto it = m_menuHandlers.find(selector);
    if (it != m_menuHandlers.end() && it->second)
        it->second();
    syncWindows();
}

void DocumentWindowController::keepPlotAspect()
{
    const QSize current = m_plotWindow->size();
    // The size asked for last has come (nothing more to do), or the window manager kept the
    // size it was asked to change (it is not asked again until the size changes).
    if (current == m_aspectTarget || current == m_aspectRefused)
        return;
    if (m_plotWindow->isMaximized() || m_plotWindow->isFullScreen())
        return;
    // The canvas's scrolling view, which the layout sizes at once (the canvas follows it, and
    // is larger when zoomed).
    const QWidget *canvas = m_plotUi->plotScroll;
    // The canvas takes every pixel the window gains or loses; the rest is the window's chrome.
    const QSize chrome = current - canvas->size();
    const QMargins margins = decorationMargins(m_plotWindow);
    const QRect frame = m_plotWindow->frameGeometry();
    const QRect area = availableArea(frame.center());
    // The height follows the width, unless the square would not fit on the screen: then the
    // window takes the largest square canvas that does.
    const QSize room = area.size().shrunkBy(margins) - chrome;
    const int side = std::max(1, std::min({canvas->width(), room.width(), room.height()}));
    const QSize wanted = (QSize(side, side) + chrome).expandedTo(m_plotWindow->minimumSize());
    if (wanted == current ||
        (wanted.width() == current.width() && std::abs(canvas->height() - canvas->width()) <= 2))
        return;
    m_aspectRefused = current;
    m_aspectTarget = wanted;
    m_plotWindow->resize(wanted);
    const QRect fitted = fittedFrame(QRect(frame.topLeft(), wanted.grownBy(margins)), area);
    if (fitted.topLeft() != frame.topLeft())
        m_plotWindow->move(fitted.topLeft());
}

void DocumentWindowController::resizeCanvas(float side)
{
    m_windows->plotView.setFrameSize(Size{side, side});
    m_document->windowDidResize();
}

void DocumentWindowController::placeWindow(QWidget *window, const QRect &frame)
{
    const QMargins margins = decorationMargins(window);
    // A window is never made smaller than its controls need: it is moved instead.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QRect wanted(frame.topLeft(), frame.size().expandedTo(least.grownBy(margins)));
    const QRect fitted = fittedFrame(wanted, availableArea(frame.center()));
    // The window manager adds its decorations around the size asked for, and places the
    // decorated frame where the window is moved to.
    window->resize(fitted.size().shrunkBy(margins));
    window->move(fitted.topLeft());
}

void DocumentWindowController::setPlotWindowFrame(const QRect &frame)
{
    placeWindow(m_plotWindow, frame);
    m_aspectTarget = QSize();
    m_aspectRefused = QSize();
    m_plotWindow->layout()->activate();
    keepPlotAspect();
}

void DocumentWindowController::showWindows()
{
    const QRect available = availableArea(QPoint());
    QRect plotFrame;
    if (m_document->loadingFromFile()) {
        plotFrame = placedFrame(frameOf(m_document->plotViewRect()));
    } else {
        // Each new document steps down and to the right of the one before, as desktops
        // cascade.
        const int step = 24 * (m_controller.documentIndex(*this) % 8);
        plotFrame = frameOf(m_windows->plotWindow.frame)
                        .translated(available.topLeft() + QPoint(step, step));
    }
    plotFrame = fittedFrame(plotFrame, availableArea(plotFrame.center()));
    // Laid out and made square before it is shown: a window resized once it exists but before
    // the window manager framed it would have its client area, not its frame, placed there.
    placeWindow(m_plotWindow, plotFrame);
    layOutNow(m_plotWindow);
    keepPlotAspect();
    layOutNow(m_plotWindow);
    plotFrame = m_plotWindow->frameGeometry();
    // The data window stands to the right of the plot window, on the screen.
    const QRect dataFrame(plotFrame.right() + 21, plotFrame.top(), qMin(820, available.width() / 2),
                          qMin(600, available.height()));
    placeWindow(m_dataWindow, dataFrame);
    m_plotWindow->show();
    m_dataWindow->show();
    m_aspectTimer.stop();
    canvasWidget()->flushPendingResize();
    m_windows->plotWindow.isVisible = true;
    m_windows->dataWindow.makeKeyAndOrderFront();
    for (TrackedWindow &t : m_tracked) {
        t.last = *t.state;
        t.last.isKey = false;
        t.last.isFront = false;
        t.fitOnScreen = true;
        if (t.widget && t.widget->isVisible())
            t.state->frame = rectOf(t.widget->frameGeometry());
        t.last.frame = t.state->frame;
        t.last.title.clear();
    }
    syncWindows();
    m_dataUi->fileBrowser->setFocus();
}

QRect DocumentWindowController::fittedFrame(const QRect &frame, const QRect &area)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

QRect DocumentWindowController::placedFrame(const QRect &stored)
{
    if (stored.width() > 0 && stored.height() > 0)
        for (const QScreen *screen : QGuiApplication::screens())
            if (screen->availableGeometry().contains(stored))
                return stored;
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
    QSize size = stored.size().isValid() && !stored.isEmpty() ? stored.size() : QSize(560, 620);
    size = size.boundedTo(area.size());
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(area.center());
    return placed;
}

void DocumentWindowController::updateTitles()
{
    const QString name = m_document->displayName();
    m_windows->plotWindow.setTitle(name + QStringLiteral(" (Plot)"));
    m_windows->dataWindow.setTitle(name + QStringLiteral(" (Data)"));
    syncWindows();
}

void DocumentWindowController::scheduleSync()
{
    if (m_syncScheduled || m_closing)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_syncScheduled)
            syncWindows();
    });
}

void DocumentWindowController::syncWindows()
{
    m_syncScheduled = false;
    if (m_closing)
        return;
    // Only what changed since the last time reaches the window system: every title or
    // geometry written there wakes the window manager.
    const bool edited = m_document->isDocumentEdited();
    const bool editedChanged = edited != m_shownEdited;
    m_shownEdited = edited;
    for (TrackedWindow &t : m_tracked) {
        QWidget *widget = t.widget;
        if (!widget)
            continue;
        WindowState &s = *t.state;
        // The document windows show the changed mark; the rename panel keeps its own title.
        const bool marked = t.state != &m_windows->namePanel;
        if (s.title != t.last.title && !s.title.isEmpty()) {
            QString title = s.title;
            if (marked) {
                // Qt reads "[*]" as the place of the changed mark.
                title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
                title += QStringLiteral("[*]");
            }
            if (widget->windowTitle() != title)
                widget->setWindowTitle(title);
        }
        if (marked && editedChanged && widget->windowTitle().contains(QStringLiteral("[*]")))
            widget->setWindowModified(edited);
        if (s.isVisible && !t.last.isVisible && !widget->isVisible())
            widget->show();
        if (!s.isVisible && t.last.isVisible && widget->isVisible())
            widget->hide();
        if (s.frame != t.last.frame && s.frame.width > 0 && s.frame.height > 0) {
            const QRect placed = placedFrame(frameOf(s.frame));
            if (t.state == &m_windows->plotWindow)
                setPlotWindowFrame(placed);
            else
                placeWindow(widget, placed);
        }
        if ((s.isKey && !t.last.isKey) || (s.isFront && !t.last.isFront)) {
            if (!widget->isVisible())
                widget->show();
            widget->raise();
            if (s.isKey)
                widget->activateWindow();
        }
        if (s.firstResponderRequests != t.last.firstResponderRequests &&
            !s.firstResponder.isEmpty()) {
            if (auto *target = widget->findChild<QWidget *>(s.firstResponder))
                target->setFocus(Qt::OtherFocusReason);
        }
        t.last = s;
    }
}

bool DocumentWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dataUi->fileBrowser && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString characters = Event::charactersFromQt(key->key(), key->text());
        if (characters == Event::deleteKeyCharacters()) {
            m_document->keyDown(Event::keyDown(
                characters, Event::modifierFlagsFromQt(key->modifiers()), key->isAutoRepeat()));
            syncWindows();
            return true;
        }
        return false;
    }
    for (TrackedWindow &t : m_tracked) {
        if (t.widget != watched)
            continue;
        WindowState &s = *t.state;
        switch (event->type()) {
        case QEvent::WindowActivate:
            s.isKey = t.last.isKey = true;
            s.isFront = t.last.isFront = true;
            break;
        case QEvent::WindowDeactivate:
            s.isKey = t.last.isKey = false;
            s.isFront = t.last.isFront = false;
            break;
        case QEvent::Move:
        case QEvent::Resize: {
            // The frame is the window's, decorations included, as it is restored.
            const QRect frame = t.widget->frameGeometry();
            s.frame = t.last.frame = rectOf(frame);
            // Once the window manager has framed a window that was just placed, its title bar
            // and edges are brought onto the screen if the decorations pushed them off.
            if (t.fitOnScreen && !marginsOf(t.widget).isNull()) {
                t.fitOnScreen = false;
                const QRect fitted = fittedFrame(frame, availableArea(frame.center()));
                if (fitted != frame)
                    QTimer::singleShot(0, this, [this, widget = t.widget, fitted] {
                        if (widget)
                            placeWindow(widget, fitted);
                    });
            }
            if (event->type() == QEvent::Resize && t.state == &m_windows->plotWindow)
                m_aspectTimer.start();
            break;
        }
        case QEvent::Hide:
            if (!m_closing && t.state == &m_windows->namePanel)
                s.isVisible = t.last.isVisible = false;
            break;
        case QEvent::Close:
            if (t.state != &m_windows->namePanel && !m_closing) {
                // Closing either window closes the document, asking first when it changed.
                event->ignore();
                QTimer::singleShot(0, this, [this] { m_controller.closeDocument(*this, nullptr); });
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DocumentWindowController::schedulePreview()
{
    if (m_previewScheduled)
        return;
    m_previewScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_previewScheduled = false;
        refreshPreview();
    });
}

void DocumentWindowController::refreshPreview()
{
    const TXTParser &parser = *m_document->txtParser();
    QTableWidget *preview = m_importUi->preview;
    const std::vector<std::array<QString, 5>> rows = parser.previewRows(kPreviewRows);
    QStringList headers;
    for (int slot = 0; slot < 5; ++slot)
        headers << parser.pop(slot)->titleOfSelectedItem();
    const QStringList labels = {QStringLiteral("Sample"), QStringLiteral("Height/Age"),
                                QStringLiteral("Top"), QStringLiteral("Left"),
                                QStringLiteral("Right")};
    preview->clear();
    preview->setColumnCount(5);
    preview->setRowCount(int(rows.size()));
    // Each column says which pop-up it follows and, where that differs, the column it reads.
    for (int c = 0; c < 5; ++c) {
        const QString header = headers.value(c);
        preview->setHorizontalHeaderItem(
            c, new QTableWidgetItem(
                   header == labels[c] ? labels[c] : labels[c] + QStringLiteral("\n") + header));
    }
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < 5; ++c)
            preview->setItem(r, c, new QTableWidgetItem(rows[std::size_t(r)][std::size_t(c)]));
    showImportNotices();
}

void DocumentWindowController::showImportNotices()
{
    // What the reading rules will do to the whole table, said before it is imported.
    const TXTParser *parser = m_document->txtParser();
    const QStringList lines = parser->importNotices().messages(parser->removeZeros());
    m_importUi->noticesLabel->setText(lines.join(QLatin1Char('\n')));
    m_importUi->noticesLabel->setVisible(!lines.isEmpty());
}
