#include "DocumentWindowController.h"

#include "CanvasWidget.h"
#include "ColorWellButton.h"
#include "ControlBindings.h"
#include "DocumentController.h"
#include "QtPresenters.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Event.h"
#include "platform/Parallel.h"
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
#include <QLayout>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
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

} // namespace

struct DocumentWindowController::TrackedWindow
{
    WindowState *state;
    QPointer<QWidget> widget;
    WindowState last;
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
    for (WindowState *state : {&m_windows->dataWindow, &m_windows->plotWindow,
                               &m_windows->namePanel}) {
        QWidget *widget = registry.widgetFor(state);
        m_tracked.push_back(TrackedWindow{state, widget, WindowState()});
        widget->installEventFilter(this);
    }
}

DocumentWindowController::~DocumentWindowController()
{
    m_closing = true;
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

    for (QWidget *window : {static_cast<QWidget *>(m_dataWindow.data()),
                            static_cast<QWidget *>(m_plotWindow.data())})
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
    for (Control *control : std::initializer_list<Control *>{
             &s.samplePop, &s.heightPop, &s.topPop, &s.leftPop, &s.rightPop, &s.firstRowMatrix,
             &s.removeZeroMatrix})
        control->addChangeObserver([guard = QPointer<DocumentWindowController>(this)] {
            if (guard)
                guard->schedulePreview();
        });
    i.preview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    i.preview->verticalHeader()->setDefaultSectionSize(i.preview->fontMetrics().height() + 6);
}

void DocumentWindowController::connectActions()
{
    MyDocument &doc = *m_document;
    MyDocumentWindows &w = *m_windows;
    w.folderPopUp.setAction([&doc](Control &sender) { doc.updateDirectory(&sender); });
    w.plotPopUp.setAction([&doc](Control &sender) { doc.chooseAPlot(&sender); });
    w.gridMatrix.setAction([&w](Control &) { w.plotView.toggleDrawGrid(w.gridMatrix); });
    w.gridColorWell.setAction([&w](Control &) { w.plotView.setGridColor(w.gridColorWell); });
    w.legendButton.setAction([&w](Control &) {
        // The canvas flips its legend; the switch says what it should be.
        if (w.plotView.drawLegend() != (w.legendButton.state() == Button::OnState))
            w.plotView.toggleDrawLegend(&w.legendButton);
    });
    connect(m_dataUi->addButton, &QPushButton::clicked, this, [&doc] { doc.addFile(nullptr); });

    // The data window: the browser shows the chosen series, its double action renames; every
    // series control restyles the selected series; the size field sets the slider first.
    w.fileBrowser.setAction([&doc](Control &) { doc.chooseFiles(); });
    w.fileBrowser.setDoubleAction([&doc](Control &) { doc.changeFileName(); });
    for (Control *control : std::initializer_list<Control *>{
             &w.colorWell, &w.gradientColorWell, &w.isVisibleButton, &w.isLinkedButton,
             &w.gradientButton, &w.gradientTypeButton, &w.pointShape, &w.sizeSlider})
        control->setAction([&doc](Control &sender) { doc.updateGraphic(&sender); });
    w.sizeField.setAction([&doc](Control &sender) { doc.updateSize(&sender); });
    w.sortButton.setAction([&doc](Control &sender) { doc.sortData(&sender); });
    w.removeButton.setAction([&doc](Control &sender) { doc.removeFile(&sender); });
    w.serieNameField.setAction([&doc](Control &sender) { doc.changeName(&sender); });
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
    connect(menu.menuOpenRecent, &QMenu::aboutToShow, this, [this, recent = menu.menuOpenRecent] {
        m_controller.fillOpenRecentMenu(*recent);
    });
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
    const QWidget *canvas = canvasWidget();
    const int excess = canvas->height() - canvas->width();
    if (std::abs(excess) <= 2 || !m_plotWindow->isVisible() || m_plotWindow->isMaximized() ||
        m_plotWindow->isFullScreen())
        return;
    const QScreen *screen = m_plotWindow->screen();
    const int room = screen ? screen->availableGeometry().height() : current.height();
    const int height = std::clamp(current.height() - excess, m_plotWindow->minimumHeight(),
                                  std::max(m_plotWindow->minimumHeight(), room));
    if (height == current.height())
        return;
    m_aspectRefused = current;
    m_aspectTarget = QSize(current.width(), height);
    m_plotWindow->resize(m_aspectTarget);
}

void DocumentWindowController::resizeCanvas(float side)
{
    m_windows->plotView.setFrameSize(Size{side, side});
    m_document->windowDidResize();
}

void DocumentWindowController::showWindows()
{
    const QRect available = QGuiApplication::primaryScreen()
                                ? QGuiApplication::primaryScreen()->availableGeometry()
                                : QRect(0, 0, 1280, 800);
    const int plotSide = qMin(620, available.height() - 80);
    m_plotWindow->resize(plotSide - 60, plotSide);
    m_dataWindow->resize(qMin(820, available.width() / 2), qMin(560, available.height() - 80));
    // Each new document steps down and to the right of the one before, as desktops cascade.
    const int step = 24 * (m_controller.documentIndex(*this) % 8);
    m_plotWindow->move(available.topLeft() + QPoint(20 + step, 20 + step));
    m_dataWindow->move(available.topLeft() + QPoint(40 + plotSide + step, 20 + step));
    if (m_document->loadingFromFile()) {
        const Rect f = m_document->plotViewRect();
        const QRect stored(int(f.x), int(f.y), int(f.width), int(f.height));
        m_plotWindow->setGeometry(placedFrame(stored));
        // A document reopens in the frame it was saved with, square or not.
        m_aspectTarget = m_plotWindow->size();
    }
    m_plotWindow->show();
    m_dataWindow->show();
    // Laid out now and made square at once, so that the canvas has its size from the start.
    m_plotWindow->layout()->activate();
    if (!m_document->loadingFromFile())
        keepPlotAspect();
    m_plotWindow->layout()->activate();
    m_aspectTimer.stop();
    canvasWidget()->flushPendingResize();
    m_windows->plotWindow.isVisible = true;
    m_windows->dataWindow.makeKeyAndOrderFront();
    for (TrackedWindow &t : m_tracked) {
        t.last = *t.state;
        t.last.isKey = false;
        t.last.isFront = false;
        if (t.widget && t.widget->isVisible()) {
            const QRect g = t.widget->geometry();
            t.state->frame = Rect{float(g.x()), float(g.y()), float(g.width()), float(g.height())};
        }
        t.last.frame = t.state->frame;
        t.last.title.clear();
    }
    syncWindows();
    m_dataUi->fileBrowser->setFocus();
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
    m_windows->plotWindow.title = name + QStringLiteral(" (Plot)");
    m_windows->dataWindow.title = name + QStringLiteral(" (Data)");
    syncWindows();
}

void DocumentWindowController::syncWindows()
{
    if (m_closing)
        return;
    const bool edited = m_document->isDocumentEdited();
    for (TrackedWindow &t : m_tracked) {
        QWidget *widget = t.widget;
        if (!widget)
            continue;
        WindowState &s = *t.state;
        if (s.title != t.last.title || widget->windowTitle().isEmpty()) {
            QString title = s.title;
            // Qt reads "[*]" as the place of the changed mark.
            title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
            widget->setWindowTitle(title + QStringLiteral("[*]"));
        }
        widget->setWindowModified(edited);
        if (s.isVisible && !t.last.isVisible && !widget->isVisible())
            widget->show();
        if (!s.isVisible && t.last.isVisible && widget->isVisible())
            widget->hide();
        if (s.frame != t.last.frame && s.frame.width > 0 && s.frame.height > 0) {
            const QRect placed = placedFrame(QRect(int(s.frame.x), int(s.frame.y),
                                                   int(s.frame.width), int(s.frame.height)));
            widget->setGeometry(placed);
        }
        if ((s.isKey && !t.last.isKey) || (s.isFront && !t.last.isFront)) {
            if (!widget->isVisible())
                widget->show();
            widget->raise();
            if (s.isKey)
                widget->activateWindow();
        }
        if (s.firstResponder != t.last.firstResponder && !s.firstResponder.isEmpty()) {
            if (auto *target = widget->findChild<QWidget *>(s.firstResponder))
                target->setFocus(Qt::OtherFocusReason);
        }
        t.last = s;
    }
    canvasWidget()->updateIfNeeded();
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
            // The frame is the window's geometry without its decoration, as it is restored.
            const QRect g = t.widget->geometry();
            s.frame = t.last.frame =
                Rect{float(g.x()), float(g.y()), float(g.width()), float(g.height())};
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
    TXTSheet &s = m_windows->txtSheet;
    TXTParser *parser = m_document->txtParser();
    QTableWidget *preview = m_importUi->preview;
    const QByteArray &text = parser->captionString();
    const std::string_view all(text.constData(), std::size_t(text.size()));
    // The first rows only: the rest of a large table is never read for the preview, and a row
    // cut by the limit is left out.
    const std::size_t limit = 1 << 16;
    std::vector<std::string_view> rows = TXTReader::rows(all.substr(0, limit));
    if (all.size() > limit && !rows.empty())
        rows.pop_back();
    const int keep = std::min<int>(int(rows.size()), kPreviewRows + (parser->rowName() ? 1 : 0));
    std::string head;
    for (int r = 0; r < keep; ++r) {
        head.append(rows[std::size_t(r)]);
        head.push_back('\n');
    }
    TXTReader::Assignment assignment;
    const PopUpButton *pops[] = {&s.samplePop, &s.heightPop, &s.topPop, &s.leftPop, &s.rightPop};
    QStringList headers;
    for (int slot = 0; slot < 5; ++slot) {
        const int index = pops[slot]->indexOfSelectedItem();
        const QString title = pops[slot]->titleOfSelectedItem();
        assignment.columns[std::size_t(slot)] = index < 0 || title == TXTParser::kNone ? -1 : index;
        headers << title;
    }
    assignment.skipFirstRow = parser->rowName();
    assignment.removeZeros = parser->removeZeros();
    const std::vector<DataPoint *> points = TXTReader::readPoints(head, assignment);
    const QStringList labels = {QStringLiteral("Sample"), QStringLiteral("Height/Age"),
                                QStringLiteral("Top"), QStringLiteral("Left"),
                                QStringLiteral("Right")};
    preview->clear();
    preview->setColumnCount(5);
    preview->setRowCount(int(points.size()));
    // Each column says which pop-up it follows and, where that differs, the column it reads.
    for (int c = 0; c < 5; ++c) {
        const QString header = headers.value(c);
        preview->setHorizontalHeaderItem(
            c, new QTableWidgetItem(header == labels[c] ? labels[c]
                                                        : labels[c] + QStringLiteral("\n") + header));
    }
    for (int r = 0; r < int(points.size()); ++r) {
        const DataPoint &p = *points[std::size_t(r)];
        const QString values[] = {p.sample(), p.height().stringValue(), p.top().stringValue(),
                                  p.left().stringValue(), p.right().stringValue()};
        for (int c = 0; c < 5; ++c)
            preview->setItem(r, c, new QTableWidgetItem(values[c]));
    }
    for (DataPoint *point : points)
        delete point;
}
