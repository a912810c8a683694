// SPDX-License-Identifier: GPL-3.0-or-later
// The plot window's canvas on a million points: a repaint, one step of a rubber band, and a
// resize of the window, each as the desktop does it (offscreen).
#include "CanvasWidget.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "PlotViewing.h"
#include "QtPresenters.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Bundle.h"
#include "platform/DecimalNumber.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"

#include "ui_PlotWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

DocumentController *controller = nullptr;
DocumentWindowController *document = nullptr;

DocumentWindowController &millionPoints()
{
    if (document)
        return *document;
    controller = new DocumentController();
    controller->setQuitsWithLastDocument(false);
    document = controller->newDocument();
    QRandomGenerator random(7);
    DataSet set;
    set.title = QStringLiteral("million");
    set.columnNames = {"Sample Name", "Height/Age", "Top", "Left", "Right"};
    for (int i = 0; i < 1000000; ++i) {
        auto *p = new DataPoint();
        p->setSample(QStringLiteral("P%1").arg(i));
        p->setHeight(DecimalNumber::fromFloat(float(i)));
        p->setTop(DecimalNumber::fromFloat(float(random.bounded(100.0))));
        p->setLeft(DecimalNumber::fromFloat(float(random.bounded(100.0))));
        p->setRight(DecimalNumber::fromFloat(float(random.bounded(100.0))));
        set.points.push_back(p);
    }
    document->document().performAddFiles(std::move(set));
    document->plotWindow()->resize(560, 620);
    QApplication::processEvents();
    document->canvasWidget()->flushPendingResize();
    document->canvasWidget()->displayNow();
    return *document;
}

void BM_CanvasRepaint(benchmark::State &state)
{
    CanvasWidget *canvas = millionPoints().canvasWidget();
    for (auto _ : state) {
        canvas->canvas()->setNeedsDisplay(true);
        canvas->displayNow();
    }
}
BENCHMARK(BM_CanvasRepaint)->Unit(benchmark::kMillisecond);

void BM_CanvasRubberBandStep(benchmark::State &state)
{
    CanvasWidget *canvas = millionPoints().canvasWidget();
    const QRect r = canvas->canvasRect();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(r.left() + 20, r.top() + 20),
                      canvas->mapToGlobal(QPointF(r.left() + 20, r.top() + 20)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    int step = 0;
    for (auto _ : state) {
        ++step;
        const QPointF at(r.left() + 40 + step % 200, r.top() + 40 + step % 200);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        canvas->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(r.left() + 21, r.top() + 21),
                        canvas->mapToGlobal(QPointF(r.left() + 21, r.top() + 21)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &release);
    canvas->canvas()->deselectAll();
}
BENCHMARK(BM_CanvasRubberBandStep)->Unit(benchmark::kMillisecond);

/// One step of a live resize: what the window shows at once (the last picture, scaled).
void BM_ResizeStep(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    int step = 0;
    for (auto _ : state) {
        ++step;
        doc.plotWindow()->resize(560 + step % 2 * 40, 620 + step % 2 * 40);
        doc.canvasWidget()->repaint();
    }
    doc.canvasWidget()->flushPendingResize();
}
BENCHMARK(BM_ResizeStep)->Unit(benchmark::kMillisecond);

/// Placing every point again at a new size and drawing it, once the resize pauses.
void BM_ResizeSettle(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    int step = 0;
    for (auto _ : state) {
        ++step;
        doc.plotWindow()->resize(560 + step % 2 * 40, 620 + step % 2 * 40);
        doc.canvasWidget()->flushPendingResize();
        doc.canvasWidget()->displayNow();
    }
}
BENCHMARK(BM_ResizeSettle)->Unit(benchmark::kMillisecond);

/// A resize that settles as the application does it (after the size held still): the longest
/// time the event loop went without turning meanwhile, as a counter, and the whole settle.
void BM_ResizeSettleStall(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    CanvasWidget *canvas = doc.canvasWidget();
    int step = 0;
    qint64 worst = 0;
    for (auto _ : state) {
        ++step;
        doc.plotWindow()->resize(560 + step % 2 * 40, 620 + step % 2 * 40);
        QApplication::sendPostedEvents();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        tick.start();
        const auto settled = [&] {
            return !canvas->isRendering() &&
                   canvas->canvas()->frame().width == float(canvas->canvasRect().width()) &&
                   !canvas->canvas()->needsDisplay();
        };
        while (clock.elapsed() < 5000 && (clock.elapsed() < 150 || !settled()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        worst = std::max(worst, longest);
    }
    state.counters["longest_stall_ms"] = double(worst);
}
BENCHMARK(BM_ResizeSettleStall)->Unit(benchmark::kMillisecond)->Iterations(6);

/// The points table of a million rows: a jump to another part of the series and its repaint.
void BM_PointsTableScroll(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    QTableView *table = doc.dataWindow()->findChild<QTableView *>(QStringLiteral("tableView"));
    doc.dataWindow()->resize(820, 560);
    int step = 0;
    for (auto _ : state) {
        step = (step + 99991) % 1000000;
        table->scrollTo(table->model()->index(step, 0));
        table->viewport()->repaint();
    }
}
BENCHMARK(BM_PointsTableScroll)->Unit(benchmark::kMillisecond);

/// A move of the pointer to a random place of the canvas, no button down, as the mouse sends it.
void movePointer(CanvasWidget *canvas, QRandomGenerator &random)
{
    const QRect r = canvas->canvasRect();
    const QPointF at(r.left() + random.bounded(r.width()), r.top() + random.bounded(r.height()));
    QMouseEvent event(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

/// The pointer leaves the canvas, and nothing is looked up until it comes back.
void leaveCanvas(CanvasWidget *canvas)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
}

/// Until the points under the status line are indexed; the longest turn of the event loop
/// meanwhile, in milliseconds.
qint64 waitForIndex(DocumentWindowController &doc)
{
    qint64 longest = 0;
    while (doc.viewing().isIndexing()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, turn.elapsed());
    }
    return longest;
}

/// A move of the pointer over a million points, no button down, as the status line follows
/// it: the point or composition under the pointer found and written (goal: 1 ms a move).
void BM_HoverStatusLine(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    CanvasWidget *canvas = doc.canvasWidget();
    QRandomGenerator random(3);
    movePointer(canvas, random);
    waitForIndex(doc);
    std::size_t overPoints = 0, moves = 0;
    for (auto _ : state) {
        movePointer(canvas, random);
        ++moves;
        overPoints += doc.plotUi().statusLine->text().contains(QStringLiteral("Height/Age"));
    }
    state.counters["over_points_percent"] = 100.0 * double(overPoints) / double(moves);
}
BENCHMARK(BM_HoverStatusLine)->Unit(benchmark::kMicrosecond);

/// The first move of the pointer after the selection changed and the canvas was drawn again
/// (outside the timing): the points lie where they were, and the index answers as it did. As a
/// counter, the indexes made meanwhile (none).
void BM_HoverAfterSelectionChange(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    CanvasWidget *canvas = doc.canvasWidget();
    QRandomGenerator random(5);
    movePointer(canvas, random);
    waitForIndex(doc);
    const unsigned builds = doc.viewing().indexBuilds();
    bool all = false;
    for (auto _ : state) {
        state.PauseTiming();
        leaveCanvas(canvas);
        all = !all;
        if (all)
            canvas->canvas()->selectAllPoints(nullptr);
        else
            canvas->canvas()->deselectAll();
        canvas->displayNow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        movePointer(canvas, random);
    }
    canvas->canvas()->deselectAll();
    state.counters["index_builds"] = double(doc.viewing().indexBuilds() - builds);
}
BENCHMARK(BM_HoverAfterSelectionChange)->Unit(benchmark::kMicrosecond)->Iterations(20);

/// The first move after every point moved (placed anew at another size of the window, outside
/// the timing): the move names the composition at once, while the frames are taken a part a
/// turn and indexed on a worker; timed until the line can name the points again. As a
/// counter, the longest turn of the event loop meanwhile.
void BM_HoverAfterPointsMoved(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    CanvasWidget *canvas = doc.canvasWidget();
    QRandomGenerator random(9);
    int step = 0;
    qint64 longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        leaveCanvas(canvas);
        ++step;
        doc.plotWindow()->resize(560 + step % 2 * 40, 620 + step % 2 * 40);
        // The new size settles (placed and drawn on a worker) before the pointer comes back.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 &&
               (clock.elapsed() < 150 || canvas->isRendering() ||
                canvas->canvas()->frame().width != float(canvas->canvasRect().width()) ||
                canvas->canvas()->needsDisplay()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        state.ResumeTiming();
        movePointer(canvas, random);
        longest = std::max(longest, waitForIndex(doc));
    }
    state.counters["longest_turn_ms"] = double(longest);
}
BENCHMARK(BM_HoverAfterPointsMoved)->Unit(benchmark::kMillisecond)->Iterations(6);

/// The Field column of a million points worked out again, as after an edit of the series:
/// the values copied out a part at each turn of the event loop, the fields found on a worker;
/// as a counter, the longest turn of the event loop meanwhile.
void BM_FieldColumnClassify(benchmark::State &state)
{
    DocumentWindowController &doc = millionPoints();
    MyDocumentWindows &w = *doc.document().windows();
    w.folderPopUp.selectItemWithTitle(QStringLiteral("Soils and sediments"));
    w.folderPopUp.sendAction();
    w.plotPopUp.selectItemWithTitle(QStringLiteral("Shepard sand-silt-clay"));
    w.plotPopUp.sendAction();
    doc.canvasWidget()->displayNow();
    QCoreApplication::processEvents();
    while (doc.viewing().isClassifying())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    qint64 longest = 0;
    for (auto _ : state) {
        w.tableView.reloadData();
        do {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longest = std::max(longest, turn.elapsed());
        } while (doc.viewing().isClassifying());
    }
    state.counters["longest_turn_ms"] = double(longest);
}
BENCHMARK(BM_FieldColumnClassify)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QApplication app(argc, argv);
    Bundle::setMainBundlePath(QStringLiteral(CORVANE_BUILD_SHARE "/Corvane"));
    QtAlertPresenter alerts;
    AlertPresenter::setShared(&alerts);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete controller;
    AlertPresenter::setShared(nullptr);
    return 0;
}
