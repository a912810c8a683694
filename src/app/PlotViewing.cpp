// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlotViewing.h"

#include "CanvasWidget.h"
#include "DocumentWindowController.h"
#include "TableModels.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "document/Preferences.h"
#include "platform/Alert.h"
#include "platform/OpenPanel.h"
#include "platform/OutputFile.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFView.h"
#include "plotview/PlotLibrary.h"
#include "plotview/SeriesFields.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include "ui_DataWindow.h"
#include "ui_PlotWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QThreadPool>

#include <algorithm>

namespace {

QMenu *fileMenuOf(QMainWindow *window)
{
    return window ? window->findChild<QMenu *>(QStringLiteral("menuFile")) : nullptr;
}

} // namespace

PlotViewing::PlotViewing(DocumentWindowController &window)
    : QObject(&window), m_window(window), m_canvas(window.canvasWidget()),
      m_statusLine(window.plotUi().statusLine)
{
    // One line, always there, so that the canvas does not move as the text comes and goes;
    // a long text is cut rather than widening the window.
    m_statusLine->setMinimumHeight(m_statusLine->fontMetrics().height() + 4);
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_readout.setTitlesOf([this](const DataPoint &point) { return titlesOf(point); });
    connect(m_canvas, &CanvasWidget::hovered, this, &PlotViewing::hover);
    connect(m_canvas, &CanvasWidget::hoverLeft, this, &PlotViewing::leave);
    // A pointer held still over the canvas is told what lies under it after each change (a
    // deleted point goes from the line with the picture), once the picture is on the screen.
    connect(
        m_canvas, &CanvasWidget::pictureChanged, this,
        [this] {
            if (m_lastHover)
                hover(*m_lastHover);
        },
        Qt::QueuedConnection);

    buildViewMenu();
    buildExportItem();

    m_table = qobject_cast<PointsTableModel *>(window.dataUi().tableView->model());
    if (m_table)
        connect(m_table, &PointsTableModel::reloaded, this, [this] {
            templateMayHaveChanged();
            classifySelectedSerie();
        });
    MyDocumentWindows &w = *window.document().windows();
    for (Control *popUp :
         {static_cast<Control *>(&w.plotPopUp), static_cast<Control *>(&w.folderPopUp)})
        popUp->addChangeObserver([guard = QPointer<PlotViewing>(this)] {
            // After the choice has been acted on: the template is loaded by then.
            QTimer::singleShot(0, guard, [guard] {
                if (guard)
                    guard->templateMayHaveChanged();
            });
        });
    QTimer::singleShot(0, this, [this] {
        templateMayHaveChanged();
        classifySelectedSerie();
    });
}

PlotViewing::~PlotViewing()
{
    // A job still running finds this gone and drops its result.
    ++m_job;
    ++m_indexJob;
}

void PlotViewing::buildViewMenu()
{
    QMainWindow *plot = m_window.plotWindow();
    QMenuBar *bar = plot->menuBar();
    auto *view = new QMenu(tr("&View"), bar);
    view->setObjectName(QStringLiteral("menuView"));
    QMenu *windowMenu = plot->findChild<QMenu *>(QStringLiteral("menuWindow"));
    if (windowMenu)
        bar->insertMenu(windowMenu->menuAction(), view);
    else
        bar->addMenu(view);
    m_zoomIn = view->addAction(tr("Zoom &In"));
    m_zoomIn->setShortcuts(QKeySequence::ZoomIn);
    m_zoomOut = view->addAction(tr("Zoom &Out"));
    m_zoomOut->setShortcuts(QKeySequence::ZoomOut);
    m_actualSize = view->addAction(tr("&Actual Size"));
    m_actualSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    for (QAction *action : {m_zoomIn, m_zoomOut, m_actualSize})
        action->setShortcutContext(Qt::WindowShortcut);
    connect(m_zoomIn, &QAction::triggered, m_canvas, [this] { m_canvas->zoomIn(); });
    connect(m_zoomOut, &QAction::triggered, m_canvas, [this] { m_canvas->zoomOut(); });
    connect(m_actualSize, &QAction::triggered, m_canvas, [this] { m_canvas->setZoom(1.0); });
    const auto enable = [this](double zoom) {
        m_zoomIn->setEnabled(zoom < CanvasWidget::kMaxZoom);
        m_zoomOut->setEnabled(zoom > CanvasWidget::kMinZoom);
        m_actualSize->setEnabled(zoom != 1.0);
    };
    connect(m_canvas, &CanvasWidget::zoomChanged, this, enable);
    enable(m_canvas->zoom());
}

void PlotViewing::buildExportItem()
{
    // Both windows' File menus: after Export Series as Text….
    m_exportWithFields = new QAction(tr("Export Series with &Fields…"), this);
    connect(m_exportWithFields, &QAction::triggered, this, &PlotViewing::exportSeriesWithFields);
    for (QMainWindow *window : {m_window.dataWindow(), m_window.plotWindow()}) {
        QMenu *file = fileMenuOf(window);
        if (!file)
            continue;
        const QList<QAction *> actions = file->actions();
        QAction *before = nullptr;
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (actions[i]->objectName() == QLatin1String("actionExtractData"))
                before = actions.value(i + 1);
        file->insertAction(before, m_exportWithFields);
        connect(file, &QMenu::aboutToShow, this, [this] {
            m_exportWithFields->setEnabled(m_locator && m_window.document().selectedSerie());
        });
        connect(file, &QMenu::aboutToHide, this, [this] {
            QTimer::singleShot(0, this, [this] { m_exportWithFields->setEnabled(true); });
        });
    }
}

QString PlotViewing::currentTemplatePath() const
{
    const MyDocumentWindows &w = *m_window.document().windows();
    const QString folder = w.folderPopUp.titleOfSelectedItem();
    const QString plot = w.plotPopUp.titleOfSelectedItem();
    if (!PlotLibrary::isLibraryName(folder) || !PlotLibrary::isLibraryName(plot))
        return QString();
    return PlotLibrary::templatePath(Preferences::libString(UserDefaults::standardUserDefaults()),
                                     folder, plot);
}

void PlotViewing::templateMayHaveChanged()
{
    const QString path = currentTemplatePath();
    if (path == m_templatePath)
        return;
    m_templatePath = path;
    std::optional<Diagram> diagram = SeriesFields::diagramForTemplate(path);
    m_locator = diagram ? std::make_shared<const FieldLocator>(*diagram) : nullptr;
    m_readout.setDiagram(std::move(diagram));
    m_classified = nullptr;
    m_fields.clear();
    classifySelectedSerie();
    if (m_lastHover)
        hover(*m_lastHover);
}

void PlotViewing::refresh()
{
    const PDFView *canvas = m_canvas->canvas();
    if (!canvas)
        return;
    if (m_canvas->pictureCount() != m_seenPicture) {
        m_seenPicture = m_canvas->pictureCount();
        templateMayHaveChanged();
    }
    indexCanvas();
    const Controller *serie = m_window.document().selectedSerie();
    m_readout.setComponentTitles(
        serie && serie->columnNames().size() >= 5 ? serie->columnNames().mid(2, 3) : QStringList());
}

namespace {
/// Up to this many subviews are indexed at once, in a few milliseconds.
constexpr std::size_t kIndexAtOnce = 100000;
/// The frames taken at each turn of the event loop from a larger canvas.
constexpr std::size_t kFramesPerTurn = 65536;
} // namespace

PlotViewing::IndexKey PlotViewing::canvasKey() const
{
    const PDFView *canvas = m_canvas->canvas();
    return IndexKey{canvas->subviewLayoutGeneration(), canvas->bounds(), canvas->subviews().size()};
}

struct PlotViewing::Collecting
{
    unsigned job = 0;
    IndexKey key;
    std::size_t done = 0;
    std::vector<PointIndex::Shown> shown;
};

void PlotViewing::indexCanvas()
{
    const PDFView *canvas = m_canvas->canvas();
    // While a new size is placed on a worker, the points are not to be read.
    if (!canvas || m_canvas->isRendering())
        return;
    const IndexKey key = canvasKey();
    if (m_indexed == key)
        return;
    // An index of other places would name points that moved or went.
    m_readout.setIndex(nullptr);
    m_indexed.reset();
    if (m_indexingKey == key)
        return;
    const std::vector<View *> &views = canvas->subviews();
    if (views.size() <= kIndexAtOnce) {
        ++m_indexJob;
        m_indexingKey.reset();
        m_readout.indexViews(views, canvas->bounds());
        m_indexed = key;
        ++m_indexBuilds;
        return;
    }
    // A million points lie all over the heap: reading their frames at once would hold the
    // window up for a tenth of a second. They are taken a part at each turn of the event loop
    // and indexed on a worker.
    auto collecting = std::make_shared<Collecting>();
    collecting->job = ++m_indexJob;
    collecting->key = key;
    collecting->shown.reserve(views.size());
    m_indexingKey = key;
    collectFramesLater(std::move(collecting), 0);
}

void PlotViewing::collectFramesLater(std::shared_ptr<Collecting> collecting, int milliseconds)
{
    QTimer::singleShot(milliseconds, this, [this, collecting = std::move(collecting)]() mutable {
        collectFrames(std::move(collecting));
    });
}

void PlotViewing::collectFrames(std::shared_ptr<Collecting> collecting)
{
    if (collecting->job != m_indexJob)
        return;
    const PDFView *canvas = m_canvas->canvas();
    if (canvas && m_canvas->isRendering()) {
        collectFramesLater(std::move(collecting), 10);
        return;
    }
    if (!canvas || canvasKey() != collecting->key) {
        // The points moved meanwhile: taken again, from the start, if the pointer is there.
        m_indexingKey.reset();
        if (m_lastHover)
            hover(*m_lastHover);
        return;
    }
    const std::vector<View *> &views = canvas->subviews();
    const std::size_t last = std::min(views.size(), collecting->done + kFramesPerTurn);
    PointIndex::collect(views, collecting->done, last, collecting->shown);
    collecting->done = last;
    if (collecting->done < views.size()) {
        collectFramesLater(std::move(collecting), 0);
        return;
    }
    QThreadPool::globalInstance()->start(
        [collecting = std::move(collecting), guard = QPointer<PlotViewing>(this)]() mutable {
            auto index = std::make_shared<PointIndex>();
            index->build(std::move(collecting->shown), collecting->key.bounds);
            const unsigned job = collecting->job;
            const IndexKey key = collecting->key;
            collecting.reset();
            QMetaObject::invokeMethod(
                qApp,
                [guard = std::move(guard), job, key, index = std::move(index)]() mutable {
                    if (!guard || job != guard->m_indexJob)
                        return;
                    guard->m_indexingKey.reset();
                    // Looked at again against the canvas before each use: if the points have
                    // moved since, it is dropped there.
                    guard->m_readout.setIndex(std::move(index));
                    guard->m_indexed = key;
                    ++guard->m_indexBuilds;
                    if (guard->m_lastHover)
                        guard->hover(*guard->m_lastHover);
                },
                Qt::QueuedConnection);
        });
}

QStringList PlotViewing::titlesOf(const DataPoint &point) const
{
    const std::vector<Controller *> &series = m_window.document().fileArray();
    // The styling pass hands every point its series' list: its first point names the series.
    if (const DataSerie &list = point.dataSerie(); list && !list->empty())
        for (const Controller *serie : series)
            if (!serie->dataArray().empty() && serie->dataArray().front() == list->front())
                return serie->columnNames();
    for (const Controller *serie : series) {
        const auto &points = serie->dataArray();
        if (std::find(points.begin(), points.end(), &point) != points.end())
            return serie->columnNames();
    }
    return QStringList();
}

void PlotViewing::hover(QPointF canvasPoint)
{
    m_lastHover = canvasPoint;
    const PDFView *canvas = m_canvas->canvas();
    if (!canvas || m_canvas->isRendering())
        return;
    refresh();
    m_statusLine->setText(m_readout.textAt(Point{float(canvasPoint.x()), float(canvasPoint.y())},
                                           canvas->bounds().width));
}

void PlotViewing::leave()
{
    m_lastHover.reset();
    m_statusLine->clear();
}

QString PlotViewing::statusText() const
{
    return m_statusLine->text();
}

struct PlotViewing::Copying
{
    unsigned job = 0;
    const Controller *serie = nullptr;
    std::size_t size = 0;
    std::size_t done = 0;
    std::vector<SeriesFields::Components> values;
};

void PlotViewing::classifySelectedSerie()
{
    if (!m_table)
        return;
    const Controller *serie = m_window.document().selectedSerie();
    if (!serie || !m_locator) {
        m_classified = nullptr;
        m_fields.clear();
        if (m_table->hasExtraColumn())
            m_table->setExtraColumn(QString(), {});
        return;
    }
    if (!m_table->hasExtraColumn())
        m_table->setExtraColumn(tr("Field"), [this](int row) { return fieldOfRow(row); });
    // The values are copied here, where the points live, a part at each turn of the event loop
    // (a million points lie all over the heap, and copying them at once would hold the window
    // up); the fields are found on a worker.
    auto copying = std::make_shared<Copying>();
    copying->job = ++m_job;
    copying->serie = serie;
    copying->size = serie->dataArray().size();
    // Reserved, not filled: the pages are touched a part at a time as the values come.
    copying->values.reserve(copying->size);
    ++m_pending;
    copyValues(std::move(copying));
}

void PlotViewing::copyValues(std::shared_ptr<Copying> copying)
{
    // A later job, another series or changed points: this one is over (the change that made
    // them different has asked for a new one).
    const Controller *serie = m_window.document().selectedSerie();
    if (copying->job != m_job || serie != copying->serie ||
        serie->dataArray().size() != copying->size) {
        --m_pending;
        return;
    }
    constexpr std::size_t kPart = 32768;
    const std::size_t last = std::min(copying->size, copying->done + kPart);
    SeriesFields::appendComponents(serie->dataArray(), copying->done, last, copying->values);
    copying->done = last;
    if (copying->done < copying->size) {
        QTimer::singleShot(0, this, [this, copying = std::move(copying)]() mutable {
            copyValues(std::move(copying));
        });
        return;
    }
    QThreadPool::globalInstance()->start([locator = m_locator, copying = std::move(copying),
                                          guard = QPointer<PlotViewing>(this)]() mutable {
        std::vector<int> fields = SeriesFields::classify(*locator, copying->values);
        const unsigned job = copying->job;
        const Controller *serie = copying->serie;
        copying.reset();
        QMetaObject::invokeMethod(
            qApp,
            [guard = std::move(guard), job, serie, fields = std::move(fields)]() mutable {
                if (!guard)
                    return;
                --guard->m_pending;
                if (job != guard->m_job)
                    return;
                guard->m_classified = serie;
                guard->m_fields = std::move(fields);
                if (guard->m_table)
                    guard->m_table->extraColumnChanged();
            },
            Qt::QueuedConnection);
    });
}

QString PlotViewing::fieldOfRow(int row) const
{
    const std::optional<Diagram> &diagram = m_readout.diagram();
    if (!diagram || row < 0 || std::size_t(row) >= m_fields.size() ||
        m_classified != m_window.document().selectedSerie())
        return QString();
    return SeriesFields::label(*diagram, m_fields[std::size_t(row)]);
}

bool PlotViewing::writeSeriesWithFields(const QString &path, QString *error) const
{
    const Controller *serie = m_window.document().selectedSerie();
    const std::optional<Diagram> &diagram = m_readout.diagram();
    if (!serie || !diagram || !m_locator) {
        if (error)
            *error = tr("The template has no fields, or no series is selected.");
        return false;
    }
    // Found again from the values as they are now, exactly as corvane-cli classify finds them.
    const std::vector<int> fields =
        SeriesFields::classify(*m_locator, SeriesFields::componentsOf(serie->dataArray()));
    std::vector<QByteArray> labels;
    for (const DiagramField &field : diagram->fields)
        labels.push_back(field.name.toUtf8());
    const QByteArray bytes = SeriesFields::textWithFields(serie->extractTXTBytes(), fields, labels);
    OutputFile file(path);
    const bool written = file.open() && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
    }
    return written;
}

void PlotViewing::exportSeriesWithFields()
{
    MyDocumentWindows &w = *m_window.document().windows();
    if (!m_locator || !m_window.document().selectedSerie()) {
        QApplication::beep();
        return;
    }
    auto panel = std::make_shared<SavePanel>();
    panel->requiredFileType = QStringLiteral("txt");
    if (const Controller *serie = m_window.document().selectedSerie())
        panel->file = serie->title() + QStringLiteral(" fields.txt");
    PanelPresenter::shared().beginSaveSheet(
        *panel, w.dataWindow,
        [this, panel, guard = QPointer<PlotViewing>(this)](SavePanel &ended, int returnCode) {
            ended.orderOut();
            if (!guard || returnCode == PanelCancelButton || ended.filename.isEmpty())
                return;
            QString reason;
            if (writeSeriesWithFields(ended.filename, &reason))
                return;
            Alert alert;
            alert.style = Alert::Style::Critical;
            alert.title = QStringLiteral("Unable to write TXT file");
            alert.message = reason;
            alert.defaultButton = QStringLiteral("Ok");
            AlertPresenter::shared().beginAlertSheet(
                alert, m_window.document().windows()->dataWindow, nullptr);
        });
}
