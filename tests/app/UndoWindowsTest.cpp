// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo in the real windows: Delete on the canvas, then Ctrl+Z, Ctrl+Shift+Z and Ctrl+Z
// as a user presses them, with the points table, the canvas and the Edit menu after each.
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "document/MyDocument.h"
#include "platform/Controls.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include "ui_DataWindow.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace AppTestSupport;

class UndoWindowsTest : public QObject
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
    }
    void cleanup() { m_session.tearDown(); }

    void deleteThenUndoRedoUndoFromTheKeyboard()
    {
        QListView *browser = m_doc->dataUi().fileBrowser;
        browser->setFocus();
        browser->setCurrentIndex(browser->model()->index(0, 0));
        settle();
        QVERIFY(doc().writeToFile(m_dir.filePath("undo.corvane")));
        settle();
        QVERIFY(!doc().isDocumentEdited());
        // The imports are steps too, kept past the save.
        QCOMPARE(editMenuTexts(), (QStringList{"Undo Add Series", "Redo"}));
        QCOMPARE(enabled(), (std::pair{true, false}));

        // The plot window keeps its aspect as it comes to the front: its size settles first.
        m_doc->plotWindow()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_doc->plotWindow()));
        CanvasWidget *canvas = m_doc->canvasWidget();
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(canvas->width() - canvas->height()) <= 2, 5000);
        settle();
        canvas->flushPendingResize();
        settle();
        // Select every point of the first series and half of the second, then Delete.
        m_doc->menuAction(QStringLiteral("selectPointsFromSerie:"))->trigger();
        Controller &second = *doc().fileArray()[1];
        for (std::size_t i = 0; i < second.dataArray().size(); i += 2)
            second.dataArray()[i]->select();
        settle();
        const Shown before = shown();
        QVERIFY(before.rows > 0);

        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Delete);
        settle();
        const Shown deleted = shown();
        QCOMPARE(int(doc().fileArray().size()), 1);
        QVERIFY(deleted.points < before.points);
        QVERIFY(deleted.picture != before.picture);
        QVERIFY(doc().isDocumentEdited());
        QCOMPARE(editMenuTexts(), (QStringList{"Undo Delete Points", "Redo"}));
        QCOMPARE(enabled(), (std::pair{true, false}));

        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        settle();
        expectShown(shown(), before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!doc().isDocumentEdited());
        QCOMPARE(editMenuTexts(), (QStringList{"Undo Add Series", "Redo Delete Points"}));
        QCOMPARE(enabled(), (std::pair{true, true}));

        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        expectShown(shown(), deleted);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(doc().isDocumentEdited());

        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        settle();
        expectShown(shown(), before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!doc().isDocumentEdited());
        QCOMPARE(m_doc->dataUi().fileBrowser->model()->rowCount(), 2);

        // Undo past the saved state marks the document changed; with nothing left, the item is off.
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        settle();
        QVERIFY(doc().fileArray().empty());
        QCOMPARE(shown().rows, 0);
        QVERIFY(doc().isDocumentEdited());
        QCOMPARE(editMenuTexts(), (QStringList{"Undo", "Redo Add Series"}));
        QCOMPARE(enabled(), (std::pair{false, true}));
    }

private:
    /// What the windows show: the points table's rows and first column, the selected row, the
    /// canvas's points and its picture.
    struct Shown
    {
        int rows = 0;
        QStringList firstColumn;
        int row = -1;
        std::size_t points = 0;
        std::size_t selected = 0;
        QImage picture;
        bool operator==(const Shown &) const = default;
    };
    Shown shown()
    {
        Shown s;
        QAbstractItemModel *table = m_doc->dataUi().tableView->model();
        s.rows = table->rowCount();
        for (int r = 0; r < s.rows; ++r)
            s.firstColumn << table->index(r, 0).data().toString();
        s.row = m_doc->dataUi().fileBrowser->currentIndex().row();
        for (const View *child : doc().plotView()->subviews())
            if (auto *p = dynamic_cast<const DataPoint *>(child); p && !p->sample().isEmpty()) {
                ++s.points;
                s.selected += p->checkSelected();
            }
        // What the canvas draws, at a size of its own: the window may still be settling its.
        s.picture =
            doc().plotView()->plotImage(QSize(320, 320)).convertToFormat(QImage::Format_ARGB32);
        return s;
    }
    static void expectShown(const Shown &actual, const Shown &expected)
    {
        QCOMPARE(actual.rows, expected.rows);
        QCOMPARE(actual.firstColumn, expected.firstColumn);
        QCOMPARE(actual.row, expected.row);
        QCOMPARE(actual.points, expected.points);
        QCOMPARE(actual.selected, expected.selected);
        QCOMPARE(actual.picture, expected.picture);
    }
    QMenu *editMenu() const
    {
        QAction *undo = m_doc->menuAction(QStringLiteral("undo:"));
        for (QMenu *menu : m_doc->menus())
            if (menu->actions().contains(undo))
                return menu;
        return nullptr;
    }
    QStringList editMenuTexts()
    {
        QMenu *menu = editMenu();
        if (!menu)
            return {};
        emit menu->aboutToShow();
        return {m_doc->menuAction(QStringLiteral("undo:"))->text(),
                m_doc->menuAction(QStringLiteral("redo:"))->text()};
    }
    std::pair<bool, bool> enabled()
    {
        if (QMenu *menu = editMenu())
            emit menu->aboutToShow();
        return {m_doc->menuAction(QStringLiteral("undo:"))->isEnabled(),
                m_doc->menuAction(QStringLiteral("redo:"))->isEnabled()};
    }
    MyDocument &doc() const { return m_doc->document(); }

    DesktopSession m_session;
    std::unique_ptr<DocumentController> &m_controller = m_session.controller;
    DocumentWindowController *m_doc = nullptr;
    QTemporaryDir m_dir;
};

QTEST_MAIN(UndoWindowsTest)
#include "UndoWindowsTest.moc"
