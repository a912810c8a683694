// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditingFixture.h"
#include "FailingAllocations.h"
#include "TestSupport.h"
#include "document/MyDocumentWindows.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "textimport/TXTParser.h"

#include <QTemporaryDir>

#include <new>
#include <vector>

namespace {

// Allocations this large or larger fail: the point lists of the series below, the canvas's
// list, the text of a table, but not the small blocks Qt and the controls live on.
constexpr std::size_t kLarge = 64 * 1024;
// Enough points for every list of them to be a large block.
constexpr int kPoints = 20000;

/// What the user sees of a document and what a save would write.
struct Shown
{
    // Pointers are compared by address through the defaulted operator==, so a series replaced by
    // an equal one, or moved to another place in the list, counts as a change.
    std::vector<const Controller *> series;
    std::vector<QStringList> points;
    // One flag per point, with the series laid end to end in document order.
    std::vector<bool> selected;
    std::vector<View *> canvas;
    int currentColor;
    int changeCount;
    int selectedRow;
    // The cells themselves, not their text: a browser that rebuilt its rows would differ even when
    // it looks the same.
    std::vector<BrowserCell *> rows;
    const TableDataSource *tableSource;
    Color color;
    Color gradientColor;
    int shape;
    double size;
    int visible;
    int linked;
    int gradient;
    int gradientType;
    QString firstResponder;

    bool operator==(const Shown &) const = default;
};

// Builds a tab-separated text of one title line and the given number of rows, each ended by a
// carriage return. Row i has the sample name first plus i, depth i and the values 1, 2 and 3, so
// table("z", 2) names its samples z0 and z1.
QByteArray table(const QString &first, int rows)
{
    QByteArray text = "Sample\tDepth\tA\tB\tC\r";
    for (int i = 0; i < rows; ++i)
        text +=
            (first + QString::number(i)).toUtf8() + "\t" + QByteArray::number(i) + "\t1\t2\t3\r";
    return text;
}

class OutOfMemory : public EditingFixture
{
protected:
    // Starts each test with two series of 20000 points, the first one chosen in the browser. Every
    // third point of it is selected, 0 to 19998, which makes 6667. A mix of selected and
    // unselected points lets a snapshot notice a selection that was cleared or spread.
    OutOfMemory()
    {
        addSerie("a", kPoints);
        addSerie("b", kPoints);
        // The first series shown, some of its points selected: all of it must stay so.
        document.fileBrowser()->selectRow(0, 0);
        document.chooseFiles();
        for (int i = 0; i < kPoints; i += 3)
            document.fileArray()[0]->dataArray()[std::size_t(i)]->select();
    }

    // Takes the snapshot that tests compare before and after a failure. It copies the canvas's
    // list, itself a large block, so it must run while no FailingAllocations is in scope.
    Shown shown() const
    {
        Shown s;
        for (const Controller *serie : document.fileArray()) {
            s.series.push_back(serie);
            s.points.push_back(names(*serie));
            for (const DataPoint *p : serie->dataArray())
                s.selected.push_back(p->checkSelected());
        }
        s.canvas = document.plotView()->subviews();
        s.currentColor = document.currentColor();
        s.changeCount = document.changeCount();
        s.selectedRow = document.fileBrowser()->selectedRowInColumn(0);
        s.rows = document.fileBrowser()->cells();
        s.tableSource = document.tableView()->dataSource();
        s.color = document.colorWell()->color();
        s.gradientColor = document.gradientColorWell()->color();
        s.shape = document.pointShape()->indexOfSelectedItem();
        s.size = document.sizeSlider()->doubleValue();
        s.visible = document.isVisibleButton()->state();
        s.linked = document.isLinkedButton()->state();
        s.gradient = document.gradientButton()->state();
        s.gradientType = document.gradientTypeButton()->state();
        s.firstResponder = document.dataWindow()->firstResponder;
        return s;
    }

    // Point i is named title plus i and has height i. The points are created with new and held by
    // plain pointers, so whoever receives the set has to take them over.
    static DataSet largeSet(const QString &title)
    {
        DataSet set;
        set.title = title;
        set.columnNames = Controller::defaultColumnTitles();
        for (int i = 0; i < kPoints; ++i) {
            auto *p = new DataPoint();
            p->setSample(title + QString::number(i));
            p->setHeight(DecimalNumber::fromFloat(float(i)));
            p->setTop(DecimalNumber::fromFloat(1.0f));
            p->setLeft(DecimalNumber::fromFloat(2.0f));
            p->setRight(DecimalNumber::fromFloat(3.0f));
            set.points.push_back(p);
        }
        return set;
    }

    // Requires exactly one alert, answers it and clears the record, so that the next round of a
    // loop starts with none. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void expectMemoryAlert()
    {
        ASSERT_EQ(alerts.shownTitles(), std::vector<QString>{"Not enough memory"});
        EXPECT_EQ(alerts.shown()[0].alert.style, Alert::Style::Critical);
        EXPECT_EQ(alerts.shown()[0].alert.defaultButton, "Ok");
        ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
        alerts.clear();
    }

    QTemporaryDir dir;
};

// Lets 0 large allocations through, then 1, then 2, and so on, against the same document. The
// round that no longer throws ends the loop, and its series is the one checked below.
TEST_F(OutOfMemory, AddingASeriesFailsAtEveryStepWithTheDocumentAsItWas)
{
    const Shown before = shown();
    // Every large allocation the step makes fails in turn, until the step needs no more.
    std::size_t after = 0;
    for (;; ++after) {
        // Built anew each round because the call moves from it, and outside the failing scope
        // because its own list of points is a large block.
        DataSet set = largeSet("c");
        bool failed = false;
        {
            // The inner block ends the failures before shown() and the assertions allocate again.
            FailingAllocations failing(kLarge, after);
            try {
                // The exception reaches the caller here, unlike in makeSubset() and parseTXT(),
                // which turn it into an alert.
                document.performAddFiles(std::move(set));
            } catch (const std::bad_alloc &) {
                failed = true;
            }
        }
        if (!failed)
            break;
        ASSERT_EQ(shown(), before) << "failing after " << after;
    }
    expectSeriesConsistent();
    // The shared list of the styling and the canvas's list at least.
    EXPECT_GE(after, 2u);
    // Exactly one series more than at the start, although several attempts came before: none of
    // the failed ones left anything behind.
    ASSERT_EQ(document.fileArray().size(), 3u);
    EXPECT_EQ(document.fileArray()[2]->title(), "c");
    EXPECT_EQ(document.fileArray()[2]->dataArray().size(), std::size_t(kPoints));
    EXPECT_EQ(canvasNames().size(), 3 * kPoints);
    EXPECT_EQ(document.fileBrowser()->selectedRowInColumn(0), 2);
    // The colour and the change count move on once, for the attempt that succeeded.
    EXPECT_EQ(document.currentColor(), before.currentColor + 1);
    EXPECT_EQ(document.changeCount(), before.changeCount + 1);
}

// How a table reaches the import sheet.
enum class Arrives
{
    AddFile,
    Paste,
    Service,
    Drop,
};

struct ImportCase
{
    const char *name;
    Arrives arrives;
};

// Runs one failure through four ways of bringing in a table. arrive() only opens the import sheet;
// parseTXT() then reads the rows and adds the series.
class ImportOutOfMemory : public OutOfMemory, public testing::WithParamInterface<ImportCase>
{
protected:
    /// Brings the table to the import sheet.
    void arrive(const QString &first)
    {
        const QByteArray text = table(first, kPoints);
        switch (GetParam().arrives) {
        case Arrives::AddFile:
            // The panel's answer has to be scripted before addFile() asks for it.
            panels.script({PanelOKButton, {TestSupport::writeFile(dir, first + ".txt", text)}});
            document.addFile(nullptr);
            break;
        case Arrives::Paste:
            Pasteboard::generalPasteboard().declareTypes({Pasteboard::StringType}, nullptr);
            Pasteboard::generalPasteboard().setString(QString::fromUtf8(text),
                                                      Pasteboard::StringType);
            document.paste(nullptr);
            break;
        case Arrives::Service: {
            // A pasteboard of its own, handed over as the argument, where paste() takes the
            // general one.
            Pasteboard pboard;
            pboard.declareTypes({Pasteboard::StringType}, nullptr);
            pboard.setString(QString::fromUtf8(text), Pasteboard::StringType);
            document.importService(pboard);
            break;
        }
        case Arrives::Drop: {
            Pasteboard pboard;
            pboard.declareTypes({Pasteboard::FilenamesType}, nullptr);
            pboard.setPropertyList(QStringList{TestSupport::writeFile(dir, first + ".txt", text)},
                                   Pasteboard::FilenamesType);
            document.concludeDragOperation(pboard);
            break;
        }
        }
        // Whatever the route, the sheet must be open before a test goes on to parse.
        ASSERT_TRUE(document.windows()->txtSheet.txtPanel.isVisible);
    }
    void import(const QString &first)
    {
        arrive(first);
        document.txtParser()->parseTXT(nullptr);
    }
};

// Aims the failure at adding the series and not at reading the table: a trial read counts the
// large blocks that reading needs, and the real import is then allowed just that many.
TEST_P(ImportOutOfMemory, AFailureInAddingTheSeriesShowsItsAlertAndChangesNothing)
{
    const Shown before = shown();
    arrive("y");
    // Reading the rows makes as many large blocks again: the next one is the series'.
    std::size_t reading = 0;
    {
        // Declared outside the counting scope so that the points outlive it; the trial's points
        // join no document and are deleted by hand below.
        DataSet probe;
        {
            FailingAllocations::Counting counting(kLarge);
            probe = document.txtParser()->dataFile();
            reading = counting.count();
        }
        for (DataPoint *p : probe.points)
            delete p;
    }
    {
        // If reading took 5 large blocks, the first 5 succeed and the sixth, the first one needed
        // for the series, fails.
        FailingAllocations failing(kLarge, reading);
        document.txtParser()->parseTXT(nullptr);
    }
    EXPECT_EQ(shown(), before);
    EXPECT_FALSE(document.windows()->txtSheet.txtPanel.isVisible);
    ASSERT_EQ(alerts.shown().size(), 1u);
    // The sheet has ended: the alert stands on the data window.
    EXPECT_TRUE(alerts.shown()[0].asSheet);
    EXPECT_EQ(alerts.shown()[0].window, document.dataWindow());
    EXPECT_TRUE(alerts.shown()[0].alert.message.startsWith("There is not enough memory to import"))
        << alerts.shown()[0].alert.message.toStdString();
    expectMemoryAlert();
    // Answering the alert must leave the document alone as well.
    EXPECT_EQ(shown(), before);
    expectSeriesConsistent();

    import("z");
    ASSERT_EQ(document.fileArray().size(), 3u);
    EXPECT_EQ(document.fileArray()[2]->dataArray().front()->sample(), "z0");
    EXPECT_EQ(document.fileArray()[2]->dataArray().size(), std::size_t(kPoints));
    EXPECT_EQ(canvasNames().size(), 3 * kPoints);
}

INSTANTIATE_TEST_SUITE_P(
    MyDocument, ImportOutOfMemory,
    testing::ValuesIn(std::vector<ImportCase>{
        ImportCase{"AddFile", Arrives::AddFile}, ImportCase{"Paste", Arrives::Paste},
        ImportCase{"Service", Arrives::Service}, ImportCase{"Drop", Arrives::Drop}}),
    TestSupport::CaseName());

TEST_F(OutOfMemory, MakingASubsetFailsAtEveryStepWithItsAlertAndTheDocumentAsItWas)
{
    // Points of both series, to be sorted into one list.
    for (int i = 0; i < kPoints; i += 2)
        document.fileArray()[1]->dataArray()[std::size_t(i)]->select();
    // Taken after the extra selection, since the selected flags are part of what must be kept.
    const Shown before = shown();
    std::size_t after = 0;
    for (;; ++after) {
        {
            FailingAllocations failing(kLarge, after);
            // No exception comes out of this call, so an alert is the sign of failure and its
            // absence ends the loop.
            document.makeSubset(nullptr);
        }
        if (alerts.shown().empty())
            break;
        ASSERT_EQ(shown(), before) << "failing after " << after;
        // Every point back on the canvas, the ones taken off before the failure too.
        expectSeriesConsistent();
        EXPECT_TRUE(alerts.shown()[0].alert.message.startsWith(
            "There is not enough memory to make the subset. Nothing was changed"));
        expectMemoryAlert();
    }
    // The collected points, their heights, the sorted list and the styling's lists at least.
    EXPECT_GE(after, 4u);
    expectSeriesConsistent();
    ASSERT_EQ(document.fileArray().size(), 3u);
    EXPECT_EQ(document.fileArray()[2]->title(), "New subset");
    // 6667 points from the first series and 10000 from the second, 16667 in all.
    EXPECT_EQ(document.fileArray()[2]->dataArray().size(),
              std::size_t((kPoints + 2) / 3 + kPoints / 2));
    // Still 40000 on the canvas: the subset takes its points from the two series and adds no
    // copies.
    EXPECT_EQ(canvasNames().size(), 2 * kPoints);
}

TEST_F(OutOfMemory, OpeningADocumentTooLargeForTheMemoryLeftIsRefusedWithTheReason)
{
    const QString path = dir.filePath("large.corvane");
    QString error;
    // Written before allocations start to fail, so that only the reading is put to the test.
    ASSERT_TRUE(document.writeToFile(path, &error)) << error.toStdString();

    MyDocument opened;
    {
        FailingAllocations failing(kLarge);
        EXPECT_FALSE(opened.readFromFile(path, &error));
    }
    EXPECT_EQ(error,
              QStringLiteral("cannot open \"%1\": there is not enough memory for it").arg(path));
    // A refused read leaves neither series nor file name, and the same document can then open the
    // file once there is memory.
    EXPECT_TRUE(opened.fileArray().empty());
    EXPECT_TRUE(opened.fileName().isEmpty());

    ASSERT_TRUE(opened.readFromFile(path, &error)) << error.toStdString();
    EXPECT_EQ(opened.fileArray().size(), 2u);
}

} // namespace
