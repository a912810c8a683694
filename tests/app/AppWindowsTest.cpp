// SPDX-License-Identifier: GPL-3.0-or-later
// The document windows driven through their widgets: import through the sheet, the bindings of
// the controls both ways, untitled names, plain-text names, and where a stored frame goes.
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "ColorWellButton.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "QtPresenters.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/Alert.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include "ui_DataWindow.h"
#include "ui_ImportSheet.h"
#include "ui_PlotWindow.h"
#include "ui_RenamePanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace AppTestSupport;

// Drives real document windows with clicks, keys and resizes, and compares the widgets with the
// document model behind them. Qt Test calls init() before each test slot and cleanup() after it,
// so every test starts with its own preferences, alert presenter and controller, and leaves no
// document to the next. Model setters are checked at once where the binding is direct; anything
// that goes through the event loop needs settle() or a QTRY macro first. The static helpers at the
// end click cells, render the canvas and answer message boxes.
class AppWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        freshEnvironment();
        // This replaces the presenter of the previous test, which is safe to destroy because
        // cleanup() has already cleared the shared pointer to it.
        m_alerts = std::make_unique<QtAlertPresenter>();
        AlertPresenter::setShared(m_alerts.get());
        m_controller = std::make_unique<DocumentController>();
        // Several tests close their last document and carry on, so that must not end the
        // application.
        m_controller->setQuitsWithLastDocument(false);
    }
    void cleanup()
    {
        // The reverse of init(): the controller is destroyed while its presenter is still shared,
        // then the pointer is cleared, and settle() carries out the deletions that closing has
        // deferred.
        m_controller.reset();
        AlertPresenter::setShared(nullptr);
        settle();
    }

    void importThroughTheSheet()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        QVERIFY(doc->dataWindow()->isVisible());
        QVERIFY(doc->plotWindow()->isVisible());
        QCOMPARE(doc->plotWindow()->windowTitle(), QStringLiteral("Untitled (Plot)[*]"));
        QCOMPARE(doc->dataWindow()->windowTitle(), QStringLiteral("Untitled (Data)[*]"));
        // The picture before the import is kept for the last check of this test, which only asks
        // that the canvas has changed, not what it shows.
        const QImage empty = renderedCanvas(*doc);

        importThroughSheet(*doc, exampleTable(QStringLiteral("basalts.txt")));
        QVERIFY(!doc->importSheet()->isVisible());
        QCOMPARE(int(doc->document().fileArray().size()), 1);
        const Controller &serie = *doc->document().fileArray().front();

        // The browser shows the series, the table its points under its column titles.
        QListView *browser = doc->dataUi().fileBrowser;
        // The model's contents are read through the views, so these checks cover the wiring from
        // document to widget as well as the data: one series gives one row, and that row is
        // selected.
        QCOMPARE(browser->model()->rowCount(), 1);
        QCOMPARE(browser->model()->index(0, 0).data().toString(), serie.title());
        QCOMPARE(browser->currentIndex().row(), 0);
        QTableView *table = doc->dataUi().tableView;
        QCOMPARE(table->model()->rowCount(), int(serie.dataArray().size()));
        QCOMPARE(table->model()->columnCount(), 5);
        for (int c = 0; c < 5; ++c)
            QCOMPARE(table->model()->headerData(c, Qt::Horizontal).toString(),
                     serie.columnNames().at(c));
        // Column 0 of the table holds the sample name; row 0 is the first point of the series.
        QCOMPARE(table->model()->index(0, 0).data().toString(), serie.dataArray()[0]->sample());

        // The points are on the canvas, and the changed document says so.
        QVERIFY(doc->document().isDocumentEdited());
        QVERIFY(doc->plotWindow()->isWindowModified());
        QVERIFY(renderedCanvas(*doc) != empty);
    }

    void cancellingTheSheetImportsNothing()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        QVERIFY(doc->document().txtParser()->getDataFromFile(exampleTable("sediments.txt")));
        // The sheet is checked only after the event loop has turned, here and again after Escape
        // has dismissed it.
        settle();
        QVERIFY(doc->importSheet()->isVisible());
        QCOMPARE(doc->importUi().topPop->count(),
                 doc->document().windows()->txtSheet.topPop.numberOfItems());
        QVERIFY(doc->importUi().preview->rowCount() > 0);
        QTest::keyClick(doc->importSheet(), Qt::Key_Escape);
        settle();
        QVERIFY(!doc->importSheet()->isVisible());
        QVERIFY(doc->document().fileArray().empty());
        // Reading a file into the sheet must not mark the document as changed; only a completed
        // import does that, as importThroughTheSheet() checks.
        QVERIFY(!doc->document().isDocumentEdited());
    }

    void sheetControlsReachTheImporter()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        QVERIFY(doc->document().txtParser()->getDataFromFile(exampleTable("basalts.txt")));
        settle();
        Ui::ImportSheet &ui = doc->importUi();
        TXTSheet &sheet = doc->document().windows()->txtSheet;
        // Names off: the choices become Column 1, Column 2, … in every pop-up.
        clickCell(ui.firstRowDataCell);
        settle();
        QVERIFY(!doc->document().txtParser()->rowName());
        QCOMPARE(ui.topPop->itemText(0), QStringLiteral("Column 1"));
        // A zero-removal cell sets the mode; a pop-up choice sets the model's selection.
        clickCell(ui.removeZeroCell2);
        QCOMPARE(doc->document().txtParser()->removeZeros(), 2);
        // setCurrentIndex() alone does not emit activated(), which Qt keeps for a user's choice.
        // The test emits it by hand so that the binding sees the change as the user's.
        ui.leftPop->setCurrentIndex(0);
        emit ui.leftPop->activated(0);
        QCOMPARE(sheet.leftPop.indexOfSelectedItem(), 0);
        // Top and Left on one column: the "Warning" sheet, and "Change selection" keeps it open.
        ui.topPop->setCurrentIndex(0);
        emit ui.topPop->activated(0);
        // The answer is scheduled before the click, because the box may run an event loop of its
        // own and hold up the lines below. If no box is visible yet, answerMessageBox() tries
        // again every 10 ms.
        QTimer::singleShot(0, [] { answerMessageBox(QStringLiteral("Change selection")); });
        QTest::mouseClick(ui.importButton, Qt::LeftButton);
        // The text is noted just before the button is pressed, so a non-empty value means the box
        // was found.
        QTRY_VERIFY(!m_lastBoxText.isEmpty());
        QCOMPARE(m_lastBoxText, QStringLiteral("Warning"));
        settle();
        QVERIFY(doc->importSheet()->isVisible());
        QVERIFY(doc->document().fileArray().empty());
        // The refused import leaves the sheet open, so it is dismissed here before cleanup()
        // destroys the document.
        doc->importSheet()->reject();
        settle();
    }

    void closingWithASheetOpenLeavesNothingBehind()
    {
        // The import sheet and the open panel are the document's: they go with it.
        DocumentWindowController *doc = m_controller->newDocument();
        QVERIFY(doc->document().txtParser()->getDataFromFile(exampleTable("basalts.txt")));
        settle();
        // A QPointer turns null when its object is destroyed. The later check therefore proves
        // that the dialog was deleted with its document, not merely hidden.
        QPointer<QDialog> sheet = doc->importSheet();
        QVERIFY(sheet->isVisible());
        m_controller->closeDocument(*doc, nullptr);
        settle();
        QVERIFY(m_controller->documents().empty());
        QVERIFY(!sheet);
        DocumentWindowController *other = m_controller->newDocument();
        QtPanelPresenter panels;
        // The presenter is a local, so the shared pointer has to be cleared before the test
        // returns. No check stands between here and that reset, since a failing QVERIFY would
        // return at once and skip it.
        PanelPresenter::setShared(&panels);
        other->document().addFile(nullptr);
        settle();
        m_controller->closeDocument(*other, nullptr);
        settle();
        PanelPresenter::setShared(nullptr);
        QVERIFY(m_controller->documents().empty());
    }

    void controlsMirrorTheModelBothWays()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        MyDocumentWindows &w = *doc->document().windows();
        Ui::DataWindow &ui = doc->dataUi();
        // Model to widget.
        w.colorWell.setColor(Color::deviceRGB(0.0f, 0.5f, 1.0f));
        QCOMPARE(ui.colorWell->color(), Color::deviceRGB(0.0f, 0.5f, 1.0f).toQColor());
        w.isLinkedButton.setState(Button::OnState);
        QVERIFY(ui.isLinkedButton->isChecked());
        w.isLinkedButton.setState(Button::MixedState);
        QCOMPARE(ui.isLinkedButton->checkState(), Qt::PartiallyChecked);
        w.sizeSlider.setDoubleValue(120.0);
        QCOMPARE(ui.sizeSlider->value(), 120);
        QCOMPARE(ui.pointShape->count(), 8);
        QVERIFY(!ui.pointShape->itemIcon(3).isNull());
        w.pointShape.selectItemAtIndex(5);
        QCOMPARE(ui.pointShape->currentIndex(), 5);
        w.removeButton.setEnabled(false);
        QVERIFY(!ui.removeButton->isEnabled());

        // Widget to model, with the control's action sent once per user change.
        int actions = 0;
        // One counter serves four controls in turn, so each expected total is the previous one
        // plus one. A binding that echoed a change back and sent the action twice would show up as
        // a total that is too high.
        w.gradientButton.setAction([&](Control &) { ++actions; });
        clickCell(ui.gradientButton);
        QCOMPARE(w.gradientButton.state(), int(Button::OnState));
        QCOMPARE(actions, 1);
        w.gradientButton.setState(Button::OffState); // the model's own change sends nothing
        QCOMPARE(actions, 1);
        w.sortButton.setAction([&](Control &) { ++actions; });
        ui.sortButton->setCurrentIndex(1);
        // As in the import sheet, the signal is emitted by hand because setting the index from
        // code does not count as a user's choice.
        emit ui.sortButton->activated(1);
        QCOMPARE(w.sortButton.indexOfSelectedItem(), 1);
        QCOMPARE(actions, 2);
        w.sizeSlider.setAction([&](Control &) { ++actions; });
        ui.sizeSlider->setFocus();
        // One arrow key moves the slider by a single step, from the 120 set above to 121.
        QTest::keyClick(ui.sizeSlider, Qt::Key_Right);
        QCOMPARE(w.sizeSlider.doubleValue(), 121.0);
        QCOMPARE(actions, 3);
        w.sizeField.setAction([&](Control &) { ++actions; });
        // Clearing the field, typing two digits and pressing Return raise the total from 3 to 4,
        // so the whole entry sends one action, not one for each key.
        ui.sizeField->clear();
        QTest::keyClicks(ui.sizeField, QStringLiteral("42"));
        QTest::keyClick(ui.sizeField, Qt::Key_Return);
        QCOMPARE(w.sizeField.stringValue(), QStringLiteral("42"));
        QCOMPARE(actions, 4);

        // The plot window's grid cells, grid colour and legend switch reach the canvas.
        Ui::PlotWindow &plot = doc->plotUi();
        QVERIFY(plot.gridOffCell->isChecked());
        clickCell(plot.gridOnCell);
        QVERIFY(w.plotView.drawGrid());
        QVERIFY(plot.legendButton->isChecked());
        clickCell(plot.legendButton);
        QVERIFY(!w.plotView.drawLegend());
        w.legendButton.setState(Button::OnState);
        // Setting the state from the model sends no action, as checked above for the gradient
        // button, so the action that updates the plot view is sent explicitly.
        w.legendButton.sendAction();
        QVERIFY(w.plotView.drawLegend());
    }

    void everyWindowWorksFromTheKeyboard()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        // The import sheet and the rename panel are examined without being shown; their widgets
        // exist as soon as the document has its windows.
        const QList<QWidget *> windows = {doc->dataWindow(), doc->plotWindow(), doc->importSheet(),
                                          doc->renamePanel()};
        for (QWidget *window : windows) {
            // Mnemonics: one letter per label, button and menu, none used twice in a window.
            QMap<QChar, QString> used;
            // Notes the letter after the first ampersand, in lower case, so "&Size" and "U&se"
            // would clash on s. Text without an ampersand, or with one at its very end, is passed
            // over. A failing QVERIFY2 leaves only this lambda, but the test still counts as
            // failed.
            const auto note = [&](const QString &text) {
                const int at = text.indexOf(QLatin1Char('&'));
                if (at < 0 || at + 1 >= text.size())
                    return;
                const QChar key = text.at(at + 1).toLower();
                QVERIFY2(!used.contains(key), qPrintable(window->objectName() + ": " + text +
                                                         " and " + used.value(key)));
                used.insert(key, text);
            };
            // The sheet and the panel are children of the data window, but windows of their own.
            for (QLabel *label : window->findChildren<QLabel *>())
                if (label->buddy() && label->window() == window) {
                    QVERIFY2(label->text().contains(QLatin1Char('&')), qPrintable(label->text()));
                    note(label->text());
                }
            // Colour wells, buttons without text and the buttons of a QDialogButtonBox are left
            // out. Comparing with a QByteArray compares the characters of the class name, where
            // two plain char pointers would compare addresses.
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
                if (button->window() == window && !qobject_cast<ColorWellButton *>(button) &&
                    !button->text().isEmpty() &&
                    button->parentWidget()->metaObject()->className() !=
                        QByteArray("QDialogButtonBox"))
                    note(button->text());
            if (auto *main = qobject_cast<QMainWindow *>(window))
                for (QAction *menu : main->menuBar()->actions())
                    note(menu->text());
        }
        // Sheets and panels have a default button, and Escape cancels them.
        QVERIFY(doc->importUi().importButton->isDefault());
        QVERIFY(!doc->importUi().cancelButton->isDefault());
        // Tab reaches every control of the data window, in the order of the description.
        QWidget *start = doc->dataUi().fileBrowser;
        QStringList order;
        // The focus chain is a ring, so the walk ends when it comes back to the file browser,
        // which is therefore not in the list itself. Widgets that Tab skips are dropped.
        for (QWidget *w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order << w->objectName();
        const QStringList expected = {"addButton",          "removeButton",   "tableView",
                                      "colorWell",          "gradientButton", "gradientColorWell",
                                      "gradientTypeButton", "pointShape",     "sizeSlider",
                                      "sizeField",          "sortButton",     "isVisibleButton",
                                      "isLinkedButton"};
        // value() gives an empty string past the end, so a list that is too short fails the
        // comparison instead of reading out of range. Entries after the thirteen expected ones are
        // not compared.
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(order.value(i), expected[i]);
    }

    void canvasTooltipsNameTheSampleAsWritten()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        importThroughSheet(*doc, exampleTable(QStringLiteral("sediments.txt")));
        CanvasWidget *canvas = doc->canvasWidget();
        // Applies any waiting resize first, so that the view's bounds and the widget's canvas
        // rectangle agree when the scale is worked out.
        canvas->flushPendingResize();
        DataPoint *point = doc->document().fileArray()[0]->dataArray()[0];
        point->setSample(QStringLiteral("<b>S1</b>"));
        const Rect f = point->frame();
        const QRect r = canvas->canvasRect();
        const double scale = r.width() / double(doc->document().plotView()->bounds().width);
        // Turns the centre of the point into widget coordinates. The model counts y from the
        // bottom and the widget from the top, hence the subtraction. With a canvas 680 pixels
        // square at the origin and bounds 340 wide, the scale is 2, and a 10 by 10 frame at 100,
        // 50 is centred at 210, 680 - 110 = 570.
        const QPoint at(r.left() + int((f.x + f.width / 2) * scale),
                        r.top() + r.height() - int((f.y + f.height / 2) * scale));
        // Sending the help event directly avoids moving the mouse and waiting for the tooltip
        // delay.
        QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &help);
        QTRY_COMPARE(QToolTip::text(), plainTextToolTip(QStringLiteral("<b>S1</b>")));
        QToolTip::hideText();
    }

    void thePlotWindowKeepsItsCanvasSquare()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        // One size is wider than it is high and the other higher than wide. In both the width must
        // stay at 400, so it is the height that gives way to make the canvas square.
        for (const QSize size : {QSize(400, 300), QSize(400, 580)}) {
            doc->plotWindow()->resize(size);
            // The correction arrives through the event loop, so the check is repeated until it
            // holds or times out. A difference of two pixels between the sides is accepted.
            QTRY_VERIFY(std::abs(doc->canvasWidget()->width() - doc->canvasWidget()->height()) <=
                        2);
            QCOMPARE(doc->plotWindow()->width(), size.width());
        }
        // The canvas follows: it is as wide as the widget, and square.
        doc->canvasWidget()->flushPendingResize();
        QCOMPARE(doc->document().plotView()->bounds().width,
                 float(doc->canvasWidget()->canvasRect().width()));
    }

    void theSquareCanvasNeverOutgrowsTheScreen()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        const QRect area = doc->plotWindow()->screen()->availableGeometry();
        // As wide as the screen: the square that fits is as high as the screen allows.
        doc->plotWindow()->resize(area.width(), area.height() - 100);
        QTRY_VERIFY(std::abs(doc->canvasWidget()->width() - doc->canvasWidget()->height()) <= 2);
        QVERIFY(area.contains(doc->plotWindow()->frameGeometry()));
        QVERIFY(doc->plotWindow()->width() < area.width());
    }

    void storedFramesOpenOnTheScreenWithASquareCanvas()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTemporaryDir dir;
        // As earlier builds wrote them (the window's inner geometry at the screen's corner), one
        // larger than the screen, and one from another machine's screen far away.
        const QRect stored[] = {QRect(0, 0, 340, 340), QRect(area.topLeft(), area.size() * 2),
                                QRect(area.right() + 2000, 40, 500, 500)};
        for (const QRect &frame : stored) {
            const QString path = dir.filePath(QStringLiteral("old.corvane"));
            {
                // The inner block destroys this document before the file is opened again, so the
                // frame can only come back from the file. The same path is overwritten in every
                // round.
                MyDocument made;
                made.makeWindowControllers();
                made.windows()->plotWindow.frame =
                    Rect{float(frame.x()), float(frame.y()), float(frame.width()),
                         float(frame.height())};
                QVERIFY(made.writeToFile(path));
            }
            DocumentWindowController *doc = m_controller->openFile(path);
            QVERIFY(doc);
            settle();
            // frameGeometry() includes the title bar and borders, so the whole window has to be on
            // the screen, not just its contents.
            const QRect placed = doc->plotWindow()->frameGeometry();
            QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(placed.x())
                                                           .arg(placed.y())
                                                           .arg(placed.width())
                                                           .arg(placed.height())));
            QVERIFY(area.contains(doc->dataWindow()->frameGeometry()));
            QTRY_VERIFY(std::abs(doc->canvasWidget()->width() - doc->canvasWidget()->height()) <=
                        2);
            m_controller->closeDocument(*doc, nullptr);
            settle();
        }
    }

    void windowsAreWrittenOnlyWhenTheirStateChanges()
    {
        DocumentWindowController *doc = m_controller->newDocument();
        settle();
        int titleChanges = 0;
        struct Counter : QObject
        {
            int *count;
            // Adds one for each title or modified-mark event and returns false, so the window
            // still handles the event as usual. The struct adds no signals or slots and so needs
            // no Q_OBJECT.
            bool eventFilter(QObject *, QEvent *event) override
            {
                *count += event->type() == QEvent::WindowTitleChange ||
                          event->type() == QEvent::ModifiedChange;
                return false;
            }
        } counter;
        counter.count = &titleChanges;
        doc->plotWindow()->installEventFilter(&counter);
        // At rest, however often the loop turns, nothing is written.
        for (int i = 0; i < 20; ++i)
            settle();
        QCOMPARE(titleChanges, 0);
        // A change of the document's state shows once; the same state again writes nothing.
        MyDocument &model = doc->document();
        model.updateChangeCount(ChangeKind::Done);
        settle();
        QVERIFY(doc->plotWindow()->isWindowModified());
        // The first change may cause more than one event, so the count is remembered rather than
        // fixed. What matters is that it does not grow when the same state and title are set
        // again.
        const int afterMark = titleChanges;
        QVERIFY(afterMark > 0);
        model.updateChangeCount(ChangeKind::Done);
        model.windows()->plotWindow.setTitle(model.windows()->plotWindow.title);
        settle();
        QCOMPARE(titleChanges, afterMark);
        model.updateChangeCount(ChangeKind::Cleared);
        settle();
        QVERIFY(!doc->plotWindow()->isWindowModified());
        // A title the model sets reaches the window, its changed mark kept.
        model.windows()->plotWindow.setTitle(QStringLiteral("a [*] b (Plot)"));
        settle();
        // Qt replaces a single [*] in a window title with the changed mark and shows a doubled one
        // as the literal text. The user's own [*] is therefore doubled, and the single one at the
        // end remains the mark.
        QCOMPARE(doc->plotWindow()->windowTitle(), QStringLiteral("a [*][*] b (Plot)[*]"));
        doc->plotWindow()->removeEventFilter(&counter);
    }

    void untitledDocumentsAreNumbered()
    {
        DocumentWindowController *first = m_controller->newDocument();
        DocumentWindowController *second = m_controller->newDocument();
        DocumentWindowController *third = m_controller->newDocument();
        QCOMPARE(first->document().displayName(), QStringLiteral("Untitled"));
        QCOMPARE(second->document().displayName(), QStringLiteral("Untitled 2"));
        QCOMPARE(third->plotWindow()->windowTitle(), QStringLiteral("Untitled 3 (Plot)[*]"));
        m_controller->closeDocument(*second, nullptr);
        settle();
        QCOMPARE(int(m_controller->documents().size()), 2);
        // With 1 and 3 still open, the new document takes the number freed by closing the second
        // instead of counting on to 4.
        QCOMPARE(m_controller->newDocument()->document().displayName(),
                 QStringLiteral("Untitled 2"));
    }

    void userTextIsPlainText()
    {
        Alert alert;
        alert.title = QStringLiteral("<b>bold</b>");
        alert.message = QStringLiteral("Do you really want to remove <i>x</i>?");
        alert.defaultButton = QStringLiteral("Ok");
        alert.otherButton = QStringLiteral("Cancel");
        // The box is made without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<QMessageBox> box(QtAlertPresenter::makeMessageBox(alert, nullptr));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The labels inside the box are checked too, since they do the drawing: any that carries a
        // < must not interpret it as markup.
        for (QLabel *label : box->findChildren<QLabel *>())
            if (label->text().contains(QLatin1Char('<')))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(box->escapeButton()->text(), QStringLiteral("Cancel"));
        // Tooltips have no text format to set, so the text is escaped inside a rich-text paragraph
        // instead, and white-space:pre keeps its spaces and line breaks.
        QCOMPARE(plainTextToolTip(QStringLiteral("<b>S1</b> & co")),
                 QStringLiteral("<p style='white-space:pre'>&lt;b&gt;S1&lt;/b&gt; &amp; co</p>"));
    }

    void storedFramesOnlyWhereTheyFit()
    {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect inside(screen.left() + 10, screen.top() + 10, 300, 320);
        QCOMPARE(DocumentWindowController::placedFrame(inside), inside);
        // Off every screen, or larger than any: centred on the primary screen.
        const QRect away(screen.right() + 500, screen.bottom() + 500, 300, 320);
        // On an area of 800 by 600 at the origin, the frame keeps its 300 by 320 and lands at 250,
        // 140, which puts both centres at 399, 299 in QRect's integer arithmetic.
        const QRect placed = DocumentWindowController::placedFrame(away);
        QCOMPARE(placed.size(), QSize(300, 320));
        QCOMPARE(placed.center(), screen.center());
        const QRect huge(0, 0, screen.width() * 3, screen.height() * 3);
        QVERIFY(screen.contains(DocumentWindowController::placedFrame(huge)));
        // QRect() is null, and contains() is false for a null rectangle, so a missing frame must
        // also come back as a real one on the screen.
        QVERIFY(screen.contains(DocumentWindowController::placedFrame(QRect())));
    }

private:
    /// A click on the box or circle of a check box or radio cell, where a user clicks.
    static void clickCell(QAbstractButton *cell)
    {
        // Six pixels from the left edge at half height falls on the indicator. Without a position
        // the click would go to the middle of the widget, which in a wide cell can lie beyond its
        // label.
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(6, cell->height() / 2));
    }

    static QImage renderedCanvas(DocumentWindowController &doc)
    {
        CanvasWidget *canvas = doc.canvasWidget();
        // The order matters: the waiting resize is applied, the canvas is drawn at that size, and
        // only then is the picture taken. Otherwise two pictures could differ by size or be out of
        // date.
        canvas->flushPendingResize();
        canvas->displayNow();
        return canvas->picture();
    }

    /// Presses the button titled title in the open message box, noting the box's text.
    static void answerMessageBox(const QString &title)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            // Noted before any button is pressed, because pressing one may close the box. If no
            // button has the given title, the text is still recorded and the box stays open.
            m_lastBoxText = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == title)
                    button->click();
            return;
        }
        // No visible box yet: try again shortly. The title is captured by value, since this call
        // has returned by the time the timer fires.
        QTimer::singleShot(10, [title] { answerMessageBox(title); });
    }

    // Static because answerMessageBox() runs from timers without a test object.
    static inline QString m_lastBoxText;
    // Declared before the controller, so it is destroyed after it should the members still be set
    // when the test object goes.
    std::unique_ptr<QtAlertPresenter> m_alerts;
    std::unique_ptr<DocumentController> m_controller;
};

// Supplies main() with the QApplication that widgets need and runs the slots. The generated moc
// file is included after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(AppWindowsTest)
#include "AppWindowsTest.moc"
