// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows tell of the data as the user looks at it: the import sheet's notices, the
// status line under the cursor, zoom, the Field column and the manual.
#include "AppTestSupport.h"
#include "CanvasWidget.h"
#include "ColorWellButton.h"
#include "CorvaneCli.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "PlotViewing.h"
#include "QtPresenters.h"
#include "TestSupport.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "platform/DecimalNumber.h"
#include "plotview/PDFView.h"
#include "plotview/PagePlacement.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "textimport/TXTParser.h"

#include "ui_DataWindow.h"
#include "ui_ImportSheet.h"
#include "ui_PlotWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace AppTestSupport;

namespace {

/// Where a composition lies in the canvas widget, at the zoom it shows; scrolled into view.
QPoint widgetPointOf(DocumentWindowController &doc, const Composition &c)
{
    CanvasWidget *canvas = doc.canvasWidget();
    const QPointF page = PagePlacement::pagePoint(c);
    const double scale = canvas->canvas()->bounds().width / PagePlacement::kPageSize;
    const QRect r = canvas->canvasRect();
    const double perUnit = r.width() / double(canvas->canvas()->bounds().width);
    const QPoint at(int(std::lround(r.left() + page.x() * scale * perUnit)),
                    int(std::lround(r.bottom() + 1 - page.y() * scale * perUnit)));
    doc.plotUi().plotScroll->ensureVisible(at.x(), at.y(), 20, 20);
    return at;
}

/// The status line once the pointer has moved to at, as the mouse moves it, and a large
/// canvas's points are indexed.
QString statusAt(DocumentWindowController &doc, QPoint at)
{
    // From beside it: a move to where the pointer already is is no move.
    QTest::mouseMove(doc.canvasWidget(), at + QPoint(0, 1));
    QTest::mouseMove(doc.canvasWidget(), at);
    QCoreApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    while (doc.viewing().isIndexing() && waited.elapsed() < 120000)
        QTest::qWait(2);
    QCoreApplication::processEvents();
    return doc.plotUi().statusLine->text();
}

/// The canvas drawn as the window draws it after a change, and the events that follow.
void redraw(DocumentWindowController &doc)
{
    settle();
    doc.canvasWidget()->displayNow();
    settle();
}

/// Where a canvas point lies in the canvas widget.
QPoint widgetPointOf(DocumentWindowController &doc, Point p)
{
    CanvasWidget *canvas = doc.canvasWidget();
    const QRect r = canvas->canvasRect();
    const double perUnit = r.width() / double(canvas->canvas()->bounds().width);
    return QPoint(int(std::lround(r.left() + p.x * perUnit)),
                  int(std::lround(r.bottom() + 1 - p.y * perUnit)));
}

/// A series of points at the given compositions, named s0, s1, … with heights 0, 1, ….
DataSet seriesAt(const std::vector<Composition> &compositions, const QStringList &titles)
{
    DataSet set;
    set.title = QStringLiteral("samples");
    set.columnNames = titles;
    int i = 0;
    for (const Composition &c : compositions) {
        auto *p = new DataPoint();
        p->setSample(QStringLiteral("s%1").arg(i));
        p->setHeight(DecimalNumber::fromFloat(float(i++)));
        p->setTop(DecimalNumber::fromFloat(float(c.top)));
        p->setLeft(DecimalNumber::fromFloat(float(c.left)));
        p->setRight(DecimalNumber::fromFloat(float(c.right)));
        set.points.push_back(p);
    }
    return set;
}

void chooseTemplate(DocumentWindowController &doc, const QString &folder, const QString &plot)
{
    MyDocumentWindows &w = *doc.document().windows();
    w.folderPopUp.selectItemWithTitle(folder);
    w.folderPopUp.sendAction();
    w.plotPopUp.selectItemWithTitle(plot);
    w.plotPopUp.sendAction();
    settle();
    doc.canvasWidget()->displayNow();
    settle();
}

const QStringList kSoilTitles = {"Sample", "Depth", "clay", "sand", "silt"};

/// Whether text reads "T a %  L b %  R c %" (then suffix) under titles, each value within
/// tolerance of c: the pointer lands on whole pixels.
bool readsComposition(const QString &text, const QStringList &titles, const Composition &c,
                      double tolerance, const QString &suffix = QString())
{
    const QRegularExpression pattern(
        QStringLiteral("^%1 (\\d+\\.\\d) %  %2 (\\d+\\.\\d) %  %3 (\\d+\\.\\d) %(.*)$")
            .arg(titles.value(0), titles.value(1), titles.value(2)));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        qWarning() << "not a composition:" << text;
        return false;
    }
    const double values[] = {c.top, c.left, c.right};
    for (int k = 0; k < 3; ++k)
        if (std::abs(m.captured(k + 1).toDouble() - values[k]) > tolerance) {
            qWarning() << text << "is not within" << tolerance << "of" << values[k];
            return false;
        }
    return m.captured(4) == suffix;
}

/// How far one pixel moves the composition at most, in percent, and the rounding to tenths.
double pixelTolerance(DocumentWindowController &doc)
{
    const double pagePerPixel = PagePlacement::kPageSize / doc.canvasWidget()->canvasRect().width();
    return pagePerPixel * 100.0 / 209.58 * 1.2 + 0.05;
}

} // namespace

class ViewingWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_session.setUp(); }
    void cleanup() { m_session.tearDown(); }

    void sheetNamesWhatTheRulesWillDo()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        const QString path = TestSupport::writeFile(m_dir, "commas.txt",
                                                    "Probe\tAlter\tA\tB\tC\r"
                                                    "\x93"
                                                    "caf\xE9\x94\t1,5\t20,5\t30\t49,5\r"
                                                    "b\t2\t20\t30\t50\r"
                                                    "c\t3\t0\t0\t100\r"
                                                    "d\t4\t-1\t30\t50\r");
        QVERIFY(doc->document().txtParser()->getDataFromFile(path));
        settle();
        QLabel *notices = doc->importUi().noticesLabel;
        QVERIFY(notices->isVisible());
        QCOMPARE(notices->text(),
                 QStringLiteral("3 fields look like decimal commas (1,5 is read as 1)\n"
                                "1 row has components that do not sum to 100\n"
                                "1 row is left out for two or three zero components\n"
                                "1 row is left out for a negative component"));
        QCOMPARE(notices->textFormat(), Qt::PlainText);
        // The Windows text shows its curly quotes in the preview.
        QCOMPARE(doc->importUi().preview->item(0, 0)->text(),
                 QString::fromUtf8("\xE2\x80\x9C"
                                   "caf\xC3\xA9\xE2\x80\x9D"));
        // Keeping the zero rows: that notice goes, the others stay.
        QTest::mouseClick(doc->importUi().removeZeroCell2, Qt::LeftButton, {},
                          QPoint(4, doc->importUi().removeZeroCell2->height() / 2));
        settle();
        QCOMPARE(doc->document().txtParser()->removeZeros(), 2);
        QVERIFY(!notices->text().contains(QStringLiteral("zero")));
        QVERIFY(notices->text().contains(QStringLiteral("decimal commas")));
        doc->importSheet()->reject();
        settle();

        // A table with nothing to tell shows no notice.
        QVERIFY(doc->document().txtParser()->getDataFromFile(
            TestSupport::writeFile(m_dir, "closed.txt", "S\tH\tA\tB\tC\rs\t1\t20\t30\t50\r")));
        settle();
        QVERIFY(!notices->isVisible());
        doc->importSheet()->reject();
        settle();
    }

    // Over known compositions and points, with real mouse moves, at several zooms.
    void statusLineReadsTheCompositionUnderThePointer()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        doc->document().performAddFiles(seriesAt({{20, 30, 50}}, kSoilTitles));
        settle();
        doc->canvasWidget()->displayNow();
        const QString point = QStringLiteral("s0  Depth 0  clay 20  sand 30  silt 50");
        for (double zoom : {1.0, 2.0, 4.0}) {
            doc->canvasWidget()->setZoom(zoom);
            settle();
            QCOMPARE(doc->canvasWidget()->zoom(), zoom);
            QVERIFY(readsComposition(statusAt(*doc, widgetPointOf(*doc, {27.3, 40.1, 32.6})),
                                     {"clay", "sand", "silt"}, {27.3, 40.1, 32.6},
                                     pixelTolerance(*doc)));
            QCOMPARE(statusAt(*doc, widgetPointOf(*doc, {20, 30, 50})), point);
            // Outside the triangle: empty. The tooltip still names the sample.
            QCOMPARE(statusAt(*doc, widgetPointOf(*doc, {-10, 60, 50})), QString());
            QCOMPARE(doc->canvasWidget()->canvas()->subviews().front()->toolTip(),
                     QStringLiteral("s0"));
        }
        // The pointer leaves: the line empties.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(doc->canvasWidget(), &leave);
        QCOMPARE(doc->plotUi().statusLine->text(), QString());
    }

    void statusLineNamesTheTemplatesField()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        chooseTemplate(*doc, "Soils and sediments", "Shepard sand-silt-clay");
        QVERIFY(doc->viewing().diagram().has_value());
        // No series: the template's apex names.
        QVERIFY(readsComposition(statusAt(*doc, widgetPointOf(*doc, {60, 10, 30})),
                                 {"Clay", "Sand", "Silt"}, {60, 10, 30}, pixelTolerance(*doc),
                                 QString::fromUtf8("  \xC2\xB7  Silty clay")));
        doc->document().performAddFiles(seriesAt({{5, 5, 90}}, kSoilTitles));
        settle();
        doc->canvasWidget()->setZoom(3.0);
        settle();
        QVERIFY(readsComposition(statusAt(*doc, widgetPointOf(*doc, {10, 70, 20})),
                                 {"clay", "sand", "silt"}, {10, 70, 20}, pixelTolerance(*doc),
                                 QString::fromUtf8("  \xC2\xB7  Silty sand")));
    }

    // Many points: the index finds the point the canvas draws on top, as a walk would, once
    // it has been made on a worker, and keeps it through a change of selection.
    void statusLineOnALargeDocument()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        std::vector<Composition> many;
        QRandomGenerator random(11);
        const int count = TestSupport::runsSanitized() ? 100000 : 1000000;
        for (int i = 0; i < count; ++i)
            many.push_back({random.bounded(100.0), random.bounded(100.0), random.bounded(100.0)});
        doc->document().performAddFiles(seriesAt(many, kSoilTitles));
        settle();
        doc->canvasWidget()->flushPendingResize();
        doc->canvasWidget()->displayNow();
        settle();
        const auto &views = doc->canvasWidget()->canvas()->subviews();
        const auto topmostAt = [&](QPoint at) {
            const QPointF p = doc->canvasWidget()->canvasPoint(at);
            for (auto it = views.rbegin(); it != views.rend(); ++it) {
                const Rect f = (*it)->frame();
                if (p.x() >= f.x && p.x() <= f.maxX() && p.y() >= f.y && p.y() <= f.maxY())
                    return dynamic_cast<const DataPoint *>(*it);
            }
            return static_cast<const DataPoint *>(nullptr);
        };
        const auto probe = [&] {
            for (int k = 0; k < 20; ++k) {
                const Composition &c = many[std::size_t(random.bounded(int(many.size())))];
                const QPoint at = widgetPointOf(*doc, c);
                const DataPoint *top = topmostAt(at);
                QVERIFY(top);
                QVERIFY2(statusAt(*doc, at).startsWith(top->sample() + QStringLiteral("  Depth ")),
                         qPrintable(doc->plotUi().statusLine->text()));
            }
        };
        probe();
        const unsigned builds = doc->viewing().indexBuilds();
        QCOMPARE(builds, 1u);
        doc->menuAction(QStringLiteral("selectAllPoints:"))->trigger();
        settle();
        doc->canvasWidget()->displayNow();
        settle();
        probe();
        QCOMPARE(doc->viewing().indexBuilds(), builds);
    }

    // What the line names follows the points as they are edited, restyled, hidden, deleted and
    // brought back; a change of selection or colour moves no point and makes no new index.
    void statusLineFollowsThePointsAndOnlyThem()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        doc->document().performAddFiles(seriesAt({{20, 30, 50}, {60, 20, 20}}, kSoilTitles));
        redraw(*doc);
        const PlotViewing &viewing = doc->viewing();
        Ui::DataWindow &ui = doc->dataUi();
        const Controller &serie = *doc->document().fileArray().front();
        const QPoint a = widgetPointOf(*doc, {20, 30, 50}), b = widgetPointOf(*doc, {60, 20, 20});
        const QString s0 = QStringLiteral("s0  Depth 0  clay 20  sand 30  silt 50");
        const QString s1 = QStringLiteral("s1  Depth 1  clay 60  sand 20  silt 20");
        const QString composition = QStringLiteral("clay ");
        QCOMPARE(statusAt(*doc, a), s0);
        unsigned builds = viewing.indexBuilds();

        doc->menuAction(QStringLiteral("selectAllPoints:"))->trigger();
        redraw(*doc);
        QCOMPARE(statusAt(*doc, b), s1);
        emit ui.colorWell->colorPicked(QColor(200, 10, 10));
        redraw(*doc);
        QCOMPARE(serie.dataArray().front()->color().toQColor().rgb(), QColor(200, 10, 10).rgb());
        QCOMPARE(statusAt(*doc, a), s0);
        QCOMPARE(viewing.indexBuilds(), builds);

        // A value edited moves the point: it is named at its new place only, with its new value.
        QAbstractItemModel *table = ui.tableView->model();
        QVERIFY(table->setData(table->index(0, 2), QStringLiteral("80"), Qt::EditRole));
        redraw(*doc);
        QVERIFY(statusAt(*doc, a).startsWith(composition));
        QCOMPARE(statusAt(*doc, widgetPointOf(*doc, {80 / 1.6, 30 / 1.6, 50 / 1.6})),
                 QStringLiteral("s0  Depth 0  clay 80  sand 30  silt 50"));
        QVERIFY(viewing.indexBuilds() > builds);
        // Undone: back where it was.
        doc->menuAction(QStringLiteral("undo:"))->trigger();
        redraw(*doc);
        QCOMPARE(statusAt(*doc, a), s0);

        // A larger symbol: the point is named where only the larger symbol reaches.
        const Rect small = serie.dataArray().front()->frame();
        ui.sizeField->setFocus();
        ui.sizeField->selectAll();
        QTest::keyClicks(ui.sizeField, QString::number(ui.sizeSlider->maximum()));
        QTest::keyClick(ui.sizeField, Qt::Key_Return);
        redraw(*doc);
        const Rect large = serie.dataArray().front()->frame();
        QVERIFY(large.maxX() > small.maxX() + 8.0f);
        QVERIFY(statusAt(*doc, b).startsWith(QStringLiteral("s1  ")));
        QCOMPARE(statusAt(*doc, widgetPointOf(*doc, Point{(small.maxX() + large.maxX()) / 2.0f,
                                                          small.y + small.height / 2.0f})),
                 s0);

        // Hidden, the points are no longer named; shown, they are again.
        builds = viewing.indexBuilds();
        QTest::mouseClick(ui.isVisibleButton, Qt::LeftButton, {},
                          QPoint(4, ui.isVisibleButton->height() / 2));
        redraw(*doc);
        QVERIFY(!serie.dataArray().front()->isDrawn());
        QVERIFY(statusAt(*doc, a).startsWith(composition));
        QVERIFY(viewing.indexBuilds() > builds);
        QTest::mouseClick(ui.isVisibleButton, Qt::LeftButton, {},
                          QPoint(4, ui.isVisibleButton->height() / 2));
        redraw(*doc);
        QCOMPARE(statusAt(*doc, b), s1);
        QCOMPARE(statusAt(*doc, a), s0);

        // Deleted under a pointer held still: the line lets it go with the picture.
        QTest::mouseClick(doc->canvasWidget(), Qt::LeftButton, {}, a);
        redraw(*doc);
        doc->canvasWidget()->setFocus();
        QTest::keyClick(doc->canvasWidget(), Qt::Key_Backspace);
        redraw(*doc);
        QCOMPARE(serie.dataArray().size(), std::size_t(1));
        QVERIFY2(doc->plotUi().statusLine->text().startsWith(composition),
                 qPrintable(doc->plotUi().statusLine->text()));
        doc->menuAction(QStringLiteral("undo:"))->trigger();
        redraw(*doc);
        QCOMPARE(statusAt(*doc, b), s1);
        QCOMPARE(statusAt(*doc, a), s0);
    }

    void zoomMenuAndCtrlWheel()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        // The View menu stands between Data and Window, in the plot window only.
        QStringList titles;
        for (QAction *a : doc->plotWindow()->menuBar()->actions())
            titles << a->text().remove(QLatin1Char('&'));
        QCOMPARE(titles.indexOf("View"), titles.indexOf("Data") + 1);
        QCOMPARE(titles.indexOf("Window"), titles.indexOf("View") + 1);
        QVERIFY(!doc->dataWindow()->findChild<QMenu *>(QStringLiteral("menuView")));
        PlotViewing &viewing = doc->viewing();
        QCOMPARE(viewing.zoomInAction()->shortcuts(),
                 QKeySequence::keyBindings(QKeySequence::ZoomIn));
        QCOMPARE(viewing.zoomOutAction()->shortcuts(),
                 QKeySequence::keyBindings(QKeySequence::ZoomOut));
        QCOMPARE(viewing.actualSizeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
        QVERIFY(!viewing.zoomOutAction()->isEnabled());

        const float side = doc->canvasWidget()->canvas()->frame().width;
        viewing.zoomInAction()->trigger();
        viewing.zoomInAction()->trigger();
        QCOMPARE(doc->canvasWidget()->zoom(), 1.5);
        QVERIFY(viewing.zoomOutAction()->isEnabled());
        // Ctrl+wheel about the pointer: the canvas point under it stays under it.
        CanvasWidget *canvas = doc->canvasWidget();
        QScrollArea *area = doc->plotUi().plotScroll;
        const QPoint inView(area->viewport()->width() / 3, area->viewport()->height() / 4);
        const QPoint at = canvas->mapFrom(area->viewport(), inView);
        const QPointF before = canvas->canvasPoint(at);
        QWheelEvent wheel(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(canvas, &wheel);
        QCOMPARE(canvas->zoom(), 2.0);
        const QPointF after = canvas->canvasPoint(canvas->mapFrom(area->viewport(), inView));
        QVERIFY2(std::abs(after.x() - before.x()) < 2 && std::abs(after.y() - before.y()) < 2,
                 qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                                .arg(before.x())
                                .arg(before.y())
                                .arg(after.x())
                                .arg(after.y())));
        // The canvas keeps its own size: zoom is the screen's alone.
        QCOMPARE(canvas->canvas()->frame().width, side);
        QCOMPARE(canvas->canvasRect().width(), int(std::lround(side * 2.0)));
        viewing.actualSizeAction()->trigger();
        QCOMPARE(canvas->zoom(), 1.0);
        QCOMPARE(canvas->canvas()->frame().width, side);
        QVERIFY(!doc->document().isDocumentEdited());
    }

    // At 4× the symbols are drawn anew at the larger scale, not as scaled pixels; and the plot's
    // outputs are what they were.
    void zoomDrawsSharpAndLeavesOutputsAlone()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        doc->document().performAddFiles(seriesAt({{33, 33, 34}}, kSoilTitles));
        settle();
        CanvasWidget *canvas = doc->canvasWidget();
        canvas->displayNow();
        const QByteArray pdfBefore = canvas->canvas()->plotPDF();
        const QByteArray svgBefore = canvas->canvas()->plotSVG();
        canvas->setZoom(4.0);
        settle();
        canvas->displayNow();
        const QImage picture = canvas->picture();
        QCOMPARE(picture.width(), canvas->canvasRect().width());
        const auto *point = dynamic_cast<const DataPoint *>(canvas->canvas()->subviews().front());
        QVERIFY(point);
        const Rect f = point->frame();
        const double perUnit = picture.width() / double(canvas->canvas()->bounds().width);
        const int row = int(picture.height() - (f.y + f.height / 2) * perUnit);
        // Along the row through the symbol's middle, from each side: from the white background
        // to the symbol's own ink (its black outline or its fill) in at most two pixels. Pixels
        // scaled up 4x would blend over some four.
        const QRgb inside = picture.pixel(int((f.x + f.width / 2) * perUnit), row);
        QVERIFY(qGray(inside) < 200);
        const int from = int(f.x * perUnit) - 6, to = int(f.maxX() * perUnit) + 6;
        const auto edgeWidth = [&](int start, int step) {
            int x = start;
            while (picture.pixel(x, row) == qRgb(255, 255, 255))
                x += step;
            const int firstInk = x;
            while (picture.pixel(x, row) != qRgb(0, 0, 0) && picture.pixel(x, row) != inside)
                x += step;
            return std::abs(x - firstInk);
        };
        QVERIFY2(edgeWidth(from, 1) <= 2, qPrintable(QString::number(edgeWidth(from, 1))));
        QVERIFY2(edgeWidth(to, -1) <= 2, qPrintable(QString::number(edgeWidth(to, -1))));
        QVERIFY(int(f.width * perUnit) >= 20);

        const auto withoutDates = [](QByteArray pdf) {
            static const QRegularExpression date(QStringLiteral("/CreationDate \\([^)]*\\)"));
            return QString::fromLatin1(pdf).remove(date);
        };
        QCOMPARE(withoutDates(canvas->canvas()->plotPDF()), withoutDates(pdfBefore));
        QCOMPARE(canvas->canvas()->plotSVG(), svgBefore);
    }

    // The Field column says what corvane-cli classify says of the same table.
    void fieldColumnAgreesWithClassify()
    {
        const QByteArray table = "Sample\tDepth\tclay\tsand\tsilt\r"
                                 "a\t1\t60\t10\t30\r"
                                 "b\t2\t10\t70\t20\r"
                                 "c\t3\t33.3\t33.3\t33.4\r"
                                 "d\t4\t5\t5\t90\r"
                                 "e\t5\t100\t0\t0\r";
        const QString path = TestSupport::writeFile(m_dir, "soils.txt", table);
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        chooseTemplate(*doc, "Soils and sediments", "Shepard sand-silt-clay");
        importThroughSheet(*doc, path);
        QTableView *view = doc->dataUi().tableView;
        QTRY_VERIFY(!doc->viewing().isClassifying());
        settle();
        QCOMPARE(view->model()->columnCount(), 6);
        QCOMPARE(view->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Field"));
        QVERIFY(!(view->model()->flags(view->model()->index(0, 5)) & Qt::ItemIsEditable));

        QString out, err;
        {
            QTextStream outStream(&out), errStream(&err);
            const int status = CorvaneCli(outStream, errStream)
                                   .run({"classify", "--template",
                                         "Soils and sediments/Shepard sand-silt-clay", path});
            QCOMPARE(status, 0);
        }
        const QStringList lines = out.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), view->model()->rowCount() + 1);
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            QStringList shown;
            for (int c = 0; c < 6; ++c)
                shown << view->model()->index(row, c).data().toString();
            QCOMPARE(shown.join(QLatin1Char('\t')), lines[row + 1]);
        }

        // Copy and Export Series as Text keep their five columns.
        const Controller &serie = *doc->document().selectedSerie();
        QVERIFY(!serie.extractTXTBytes().contains("Field"));
        // Export Series with Fields writes the classify output, and sits after Export Series
        // as Text.
        const QList<QAction *> file =
            doc->dataWindow()->findChild<QMenu *>(QStringLiteral("menuFile"))->actions();
        for (qsizetype i = 0; i < file.size(); ++i)
            if (file[i]->objectName() == QLatin1String("actionExtractData"))
                QCOMPARE(file.value(i + 1), doc->viewing().exportWithFieldsAction());
        const QString written = m_dir.filePath("with fields.txt");
        QVERIFY(doc->viewing().writeSeriesWithFields(written));
        QFile back(written);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(back.readAll()), out);

        // A template without fields: no Field column.
        chooseTemplate(*doc, "Blank", doc->document().windows()->plotPopUp.itemTitles().value(0));
        settle();
        QTRY_COMPARE(view->model()->columnCount(), 5);
    }

    // Changing the template classifies again on a worker; the window answers meanwhile.
    void fieldColumnFollowsTheTemplate()
    {
        DocumentWindowController *doc = m_session.controller->newDocument();
        settle();
        doc->document().performAddFiles(seriesAt({{60, 10, 30}, {10, 70, 20}}, kSoilTitles));
        settle();
        QCOMPARE(doc->dataUi().tableView->model()->columnCount(), 5);
        chooseTemplate(*doc, "Soils and sediments", "Shepard sand-silt-clay");
        QTRY_VERIFY(!doc->viewing().isClassifying());
        QAbstractItemModel *model = doc->dataUi().tableView->model();
        QCOMPARE(model->columnCount(), 6);
        QTRY_COMPARE(model->index(0, 5).data().toString(), QStringLiteral("Silty clay"));
        QCOMPARE(model->index(1, 5).data().toString(), QStringLiteral("Silty sand"));
        chooseTemplate(*doc, "Soils and sediments", "Folk sand-silt-clay");
        QTRY_VERIFY(!doc->viewing().isClassifying());
        QTRY_VERIFY(model->index(0, 5).data().toString() != QStringLiteral("Silty clay"));
        QVERIFY(!model->index(0, 5).data().toString().isEmpty());
    }

private:
    DesktopSession m_session;
    QTemporaryDir m_dir;
};

QTEST_MAIN(ViewingWindowsTest)
#include "ViewingWindowsTest.moc"
