// SPDX-License-Identifier: GPL-3.0-or-later
// A session in the real windows, through their widgets: restyle a series, select with the
// rubber band, make a subset, delete with the key, remove and rename a series, menu validation.
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "ColorWellButton.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "QtPresenters.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Alert.h"
#include "platform/Drag.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include "ui_DataWindow.h"
#include "ui_PlotWindow.h"
#include "ui_RenamePanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>

using namespace AppTestSupport;

class EditingWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_session.setUp();
        m_doc = m_controller->newDocument();
        m_doc->plotWindow()->resize(500, 560);
        settle();
        importThroughSheet(*m_doc, exampleTable(QStringLiteral("basalts.txt")));
        importThroughSheet(*m_doc, exampleTable(QStringLiteral("sediments.txt")));
        QCOMPARE(int(doc().fileArray().size()), 2);
        // The plot window squares its canvas a moment after a resize, and a slow pass (the
        // sanitizers) places the points at the new size later still: both settle before a test
        // clicks at places on the canvas.
        CanvasWidget *canvas = m_doc->canvasWidget();
        QTRY_VERIFY(std::abs(canvas->width() - canvas->height()) <= 2);
        QTest::qWait(400);
        canvas->flushPendingResize();
        settle();
    }
    void cleanup() { m_session.tearDown(); }

    void restyleThroughTheControls()
    {
        Ui::DataWindow &ui = m_doc->dataUi();
        // Choosing the first row shows that series in the controls.
        selectRow(0);
        Controller &first = *doc().fileArray()[0];
        QCOMPARE(ui.pointShape->currentIndex(), first.shape());
        QCOMPARE(ui.colorWell->color(), first.color().toQColor());
        // A new shape and a colour picked in the well restyle it, and only it.
        const int otherShape = (first.shape() + 3) % 8;
        ui.pointShape->setCurrentIndex(otherShape);
        emit ui.pointShape->activated(otherShape);
        settle();
        QCOMPARE(first.shape(), otherShape);
        emit ui.colorWell->colorPicked(QColor(10, 200, 30));
        settle();
        QCOMPARE(first.color().toQColor().rgb(), QColor(10, 200, 30).rgb());
        QCOMPARE(doc().fileArray()[0]->dataArray()[0]->color().toQColor().rgb(),
                 QColor(10, 200, 30).rgb());
        QVERIFY(doc().fileArray()[1]->color().toQColor().rgb() != QColor(10, 200, 30).rgb());
        // The size typed into the field goes to the slider, within its limits.
        ui.sizeField->setFocus();
        ui.sizeField->selectAll();
        QTest::keyClicks(ui.sizeField, QStringLiteral("5000"));
        QTest::keyClick(ui.sizeField, Qt::Key_Return);
        settle();
        QCOMPARE(ui.sizeSlider->value(), ui.sizeSlider->maximum());
        QCOMPARE(first.factor(), float(ui.sizeSlider->maximum()));
        QCOMPARE(ui.sizeField->text(), QString::number(ui.sizeSlider->maximum()));
        // Selecting the other series and back shows the changed colour again.
        selectRow(1);
        QVERIFY(ui.colorWell->color().rgb() != QColor(10, 200, 30).rgb());
        selectRow(0);
        QCOMPARE(ui.colorWell->color().rgb(), QColor(10, 200, 30).rgb());
        QVERIFY(doc().isDocumentEdited());
    }

    void rubberBandSubsetAndDeleteKey()
    {
        CanvasWidget *canvas = m_doc->canvasWidget();
        canvas->flushPendingResize();
        const std::size_t total = pointCount();
        QVERIFY(!m_doc->validateMenuItem(QStringLiteral("makeSubset:")));
        // A rubber band over the whole canvas selects every shown point.
        const QRect r = canvas->canvasRect();
        QTest::mousePress(canvas, Qt::LeftButton, {}, r.topLeft() + QPoint(2, 2));
        QTest::mouseMove(canvas, r.center());
        QMouseEvent move(QEvent::MouseMove, QPointF(r.bottomRight() - QPoint(2, 2)),
                         canvas->mapToGlobal(QPointF(r.bottomRight() - QPoint(2, 2))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QVERIFY(doc().plotView()->isDragging());
        QVERIFY(doc().plotView()->dragRect().width > 100);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, r.bottomRight() - QPoint(2, 2));
        settle();
        QVERIFY(m_doc->validateMenuItem(QStringLiteral("makeSubset:")));
        QCOMPARE(selectedCount(), total);

        // Make Subset from the menu: one new series of every selected point.
        m_doc->menuAction(QStringLiteral("makeSubset:"))->trigger();
        settle();
        QCOMPARE(int(doc().fileArray().size()), 1);
        QCOMPARE(doc().fileArray()[0]->title(), QStringLiteral("New subset"));
        QCOMPARE(doc().fileArray()[0]->dataArray().size(), total);
        QCOMPARE(m_doc->dataUi().fileBrowser->model()->rowCount(), 1);

        // A click on a point selects it alone; Backspace on the canvas deletes it unasked. The
        // point is one that no point drawn after it covers at its centre.
        const auto &views = doc().plotView()->subviews();
        const auto coveredAtCentre = [&views](const DataPoint *point) {
            const Rect c = point->frame();
            const float x = c.x + c.width / 2, y = c.y + c.height / 2;
            for (auto it = views.rbegin(); it != views.rend() && *it != point; ++it) {
                const Rect g = (*it)->frame();
                if (x >= g.x && x <= g.maxX() && y >= g.y && y <= g.maxY())
                    return true;
            }
            return false;
        };
        const auto &points = doc().fileArray()[0]->dataArray();
        const DataPoint *target = points[3];
        for (std::size_t i = 3; i < points.size() && coveredAtCentre(target); ++i)
            target = points[i];
        QVERIFY(!coveredAtCentre(target));
        const Rect f = target->frame();
        const double scale = r.width() / double(doc().plotView()->bounds().width);
        const QPoint at(r.left() + int((f.x + f.width / 2) * scale),
                        r.top() + r.height() - int((f.y + f.height / 2) * scale));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
        settle();
        QVERIFY(target->checkSelected());
        QCOMPARE(selectedCount(), std::size_t(1));
        const std::size_t selected = 1;
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Backspace);
        settle();
        QCOMPARE(pointCount(), total - selected);
        QCOMPARE(selectedCount(), std::size_t(0));
        QCOMPARE(m_alerts.pendingCount(), 0);
    }

    void removeAndRenameSeriesFromTheKeyboard()
    {
        Ui::DataWindow &ui = m_doc->dataUi();
        selectRow(1);
        // A Return held down while a sheet took it repeats into the browser: no rename.
        QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(ui.fileBrowser, &repeated);
        settle();
        QVERIFY(!m_doc->renamePanel()->isVisible());
        // Return in the browser opens the rename panel with the name; OK renames, as plain text.
        QTest::keyClick(ui.fileBrowser, Qt::Key_Return);
        settle();
        QVERIFY(m_doc->renamePanel()->isVisible());
        QLineEdit *field = m_doc->renameUi().serieNameField;
        QCOMPARE(field->text(), doc().fileArray()[1]->title());
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("<b>Bay</b> & co"));
        // The list shows the new name at once: its view is told to read the row again.
        QSignalSpy reread(ui.fileBrowser->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(ui.fileBrowser->model(), &QAbstractItemModel::modelReset);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        QVERIFY(reread.count() + reset.count() > 0);
        QVERIFY(!m_doc->renamePanel()->isVisible());
        QCOMPARE(doc().fileArray()[1]->title(), QStringLiteral("<b>Bay</b> & co"));
        QCOMPARE(ui.fileBrowser->model()->index(1, 0).data().toString(),
                 QStringLiteral("<b>Bay</b> & co"));

        // Delete in the browser asks in a "Warning" sheet, naming the series literally.
        QTest::keyClick(ui.fileBrowser, Qt::Key_Delete);
        settle();
        QCOMPARE(m_alerts.pendingCount(), 1);
        QCOMPARE(m_alerts.shown().back().alert.title, QStringLiteral("Warning"));
        QCOMPARE(m_alerts.shown().back().alert.message,
                 QStringLiteral("Do you really want to remove <b>Bay</b> & co?"));
        m_alerts.answer(AlertDefaultReturn);
        settle();
        QCOMPARE(int(doc().fileArray().size()), 1);
        QCOMPARE(ui.fileBrowser->model()->rowCount(), 1);
        QCOMPARE(ui.fileBrowser->currentIndex().row(), 0);
        // The remove button asks too; with the last series gone it is disabled.
        QTest::mouseClick(ui.removeButton, Qt::LeftButton);
        m_alerts.answer(AlertDefaultReturn);
        settle();
        QVERIFY(doc().fileArray().empty());
        QVERIFY(!ui.removeButton->isEnabled());
        QCOMPARE(ui.tableView->model()->rowCount(), 0);
        QVERIFY(!m_doc->validateMenuItem(QStringLiteral("removeFile:")));
        QVERIFY(!m_doc->validateMenuItem(QStringLiteral("selectAllPoints:")));
    }

    void editingACellResortsTheSeries()
    {
        selectRow(0);
        QTableView *table = m_doc->dataUi().tableView;
        Controller &serie = *doc().fileArray()[0];
        const int rows = int(serie.dataArray().size());
        const QString firstSample = serie.dataArray()[0]->sample();
        doc().updateChangeCount(ChangeKind::Cleared);
        // Typing a height above all others into the first row moves that point to the end.
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 1));
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit *editor = table->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("99999.5"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(serie.dataArray()[std::size_t(rows - 1)]->sample(), firstSample);
        QCOMPARE(serie.dataArray()[std::size_t(rows - 1)]->height().stringValue(),
                 QStringLiteral("99999.5"));
        QCOMPARE(table->model()->index(rows - 1, 0).data().toString(), firstSample);
        QCOMPARE(table->model()->index(rows - 1, 1).data().toString(), QStringLiteral("99999.5"));
        QVERIFY(doc().isDocumentEdited());
    }

    void modifiersReachTheCanvasAsTheirFlags()
    {
        RecordingDragPresenter drags;
        DragPresenter::setShared(&drags);
        CanvasWidget *canvas = m_doc->canvasWidget();
        canvas->flushPendingResize();
        const QPoint at = canvas->canvasRect().center();
        // Ctrl is the Command key: a Ctrl-press drags the plot out and starts no rubber band.
        QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, at);
        QCOMPARE(int(drags.drags().size()), 1);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ControlModifier, at);
        // Ctrl with Shift, or with Alt, is no Command press: a plain rubber band.
        for (Qt::KeyboardModifiers mods :
             {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
            QTest::mousePress(canvas, Qt::LeftButton, mods, at);
            QVERIFY(doc().plotView()->isDragging());
            QTest::mouseRelease(canvas, Qt::LeftButton, mods, at);
        }
        QCOMPARE(int(drags.drags().size()), 1);
        DragPresenter::setShared(nullptr);
    }

    void menuItemsAreValidatedWhenTheyOpen()
    {
        const std::vector<QMenu *> menus = m_doc->menus();
        QVERIFY(!menus.empty());
        QAction *subset = m_doc->menuAction(QStringLiteral("makeSubset:"));
        QMenu *dataMenu = nullptr;
        for (QMenu *menu : menus)
            if (menu->actions().contains(subset))
                dataMenu = menu;
        QVERIFY(dataMenu);
        emit dataMenu->aboutToShow();
        QVERIFY(!subset->isEnabled());
        QVERIFY(m_doc->menuAction(QStringLiteral("removeFile:"))->isEnabled());
        // Delete and Backspace are no menu shortcuts; the standard keys are.
        for (QMenu *menu : menus)
            for (QAction *action : menu->actions())
                for (const QKeySequence &key : action->shortcuts())
                    QVERIFY(key != QKeySequence(Qt::Key_Delete) &&
                            key != QKeySequence(Qt::Key_Backspace));
        QCOMPARE(m_doc->menuAction(QStringLiteral("saveDocument:"))->shortcuts(),
                 QKeySequence::keyBindings(QKeySequence::Save));
        QCOMPARE(m_doc->menuAction(QStringLiteral("selectAllPoints:"))->shortcuts(),
                 QKeySequence::keyBindings(QKeySequence::SelectAll));
        // Select All from the menu selects every point, hidden ones too.
        m_doc->menuAction(QStringLiteral("selectAllPoints:"))->trigger();
        QCOMPARE(selectedCount(), pointCount());
    }

private:
    MyDocument &doc() const { return m_doc->document(); }

    void selectRow(int row)
    {
        QListView *browser = m_doc->dataUi().fileBrowser;
        browser->setFocus();
        browser->setCurrentIndex(browser->model()->index(row, 0));
        settle();
        QCOMPARE(doc().fileBrowser()->selectedRowInColumn(0), row);
    }
    std::size_t pointCount() const
    {
        std::size_t n = 0;
        for (const Controller *serie : doc().fileArray())
            n += serie->dataArray().size();
        return n;
    }
    std::size_t selectedCount() const
    {
        std::size_t n = 0;
        for (const Controller *serie : doc().fileArray())
            for (const DataPoint *point : serie->dataArray())
                n += point->checkSelected();
        return n;
    }

    DesktopSession m_session;
    ScriptedAlertsRealSheets &m_alerts = m_session.alerts;
    std::unique_ptr<DocumentController> &m_controller = m_session.controller;
    DocumentWindowController *m_doc = nullptr;
};

QTEST_MAIN(EditingWindowsTest)
#include "EditingWindowsTest.moc"
