// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "document/MyDocument.h"
#include "document/Preferences.h"
#include "platform/Alert.h"
#include "platform/Controls.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "textimport/TXTParser.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks what adding a series does to a document, its windows and its controls. Some tests hand
// performAddFiles a data set made in memory; others go through addFile, where a scripted panel
// answer leads to the column assignment sheet and the series appears once parseTXT is called.
// Cancelling at the panel or at the sheet has to leave the document as it was. Added series take
// their style from a list of seven entries, and currentColor tells which comes next. The fixture
// shares its own alert and panel presenters for as long as a test runs.
class AddingSeries : public testing::Test
{
protected:
    AddingSeries()
    {
        // Preferences and presenters are in place before the windows are made. The document itself
        // already exists by then, because members are constructed ahead of this body.
        TestSupport::freshPreferences();
        AlertPresenter::setShared(&alerts);
        PanelPresenter::setShared(&panels);
        document.makeWindowControllers();
    }
    ~AddingSeries() override
    {
        // The shared presenters are members of this fixture, so the pointers to them are cleared
        // before the members are destroyed; left set, they would dangle into the next test.
        AlertPresenter::setShared(nullptr);
        PanelPresenter::setShared(nullptr);
    }

    // Makes one point for each height and names it after that height, so 5 becomes "p5" and a test
    // can read the sort order from the sample names. Top, Left and Right are the same for the
    // whole set. The points are allocated here and leave with the returned set.
    static DataSet dataSet(std::initializer_list<int> heights, const QString &title = "s")
    {
        DataSet set;
        set.title = title;
        set.columnNames = {"n", "h", "t", "l", "r"};
        for (int h : heights) {
            auto *p = new DataPoint();
            p->setSample(QStringLiteral("p%1").arg(h));
            p->setHeight(DecimalNumber::fromFloat(float(h)));
            p->setTop(DecimalNumber::fromFloat(1.0f));
            p->setLeft(DecimalNumber::fromFloat(2.0f));
            p->setRight(DecimalNumber::fromFloat(3.0f));
            set.points.push_back(p);
        }
        return set;
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        return TestSupport::writeFile(dir, name, text);
    }

    ScriptedAlertPresenter alerts;
    ScriptedPanelPresenter panels;
    QTemporaryDir dir;
    // Declared last and so destroyed first, while the folder and the presenters above still exist.
    MyDocument document;
};

// Adds one series more than the seven entries, so that the last one shows the wrap: for i = 7 the
// entry is 7 % 7 = 0 again. The entry has to arrive in the controls, in the series and in its
// points alike.
TEST_F(AddingSeries, EachSeriesTakesTheNextColorsAndShapesEntry)
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    for (int i = 0; i < 8; ++i) {
        document.performAddFiles(dataSet({1, 2}));
        const ColorShapeEntry entry = Preferences::colorShapeEntry(defaults, i % 7);
        const Controller &serie = *document.fileArray().back();
        EXPECT_EQ(document.colorWell()->color(), entry.color) << i;
        EXPECT_EQ(document.gradientColorWell()->color(), entry.gcolor) << i;
        EXPECT_EQ(document.pointShape()->indexOfSelectedItem(), entry.shape) << i;
        EXPECT_EQ(serie.color(), entry.color) << i;
        EXPECT_EQ(serie.gradientColor(), entry.gcolor) << i;
        EXPECT_EQ(serie.shape(), entry.shape) << i;
        EXPECT_EQ(serie.dataArray().front()->color(), entry.color) << i;
    }
    // Eight series were added, so the next entry is 8 % 7 = 1.
    EXPECT_EQ(document.currentColor(), 1);
}

TEST_F(AddingSeries, NewSeriesIsShownSelectedAndMarksTheDocument)
{
    // The four buttons are set to the opposite of what a new series should show, so the checks
    // below prove that adding resets them.
    document.isLinkedButton()->setState(Button::OnState);
    document.gradientButton()->setState(Button::OnState);
    document.gradientTypeButton()->setState(Button::OnState);
    document.isVisibleButton()->setState(Button::OffState);
    // Taken before the additions, to be compared with the count afterwards; how many redraws are
    // asked for is left open.
    const unsigned displays = document.plotView()->displayRequests();
    // The heights are out of order on purpose: the default order is ascending, so "p1" has to come
    // first and "p5" last.
    document.performAddFiles(dataSet({5, 1, 3}, "basalts"));
    document.performAddFiles(dataSet({2}, "granites"));

    ASSERT_EQ(document.fileArray().size(), 2u);
    Controller *added = document.fileArray().back();
    EXPECT_EQ(added->title(), "granites");
    // Compares pointers, not titles: the browser's cells have to be the very controllers in
    // fileArray, in the same order. Building the vector converts them to the cell type.
    EXPECT_EQ(
        document.fileBrowser()->cells(),
        (std::vector<BrowserCell *>(document.fileArray().begin(), document.fileArray().end())));
    // Rows count from zero, so this is the second series, the one added last.
    EXPECT_EQ(document.fileBrowser()->selectedRowInColumn(0), 1);
    EXPECT_EQ(document.selectedSerie(), added);
    EXPECT_EQ(document.tableView()->dataSource(), added);
    // The table column keeps its identifier while its heading follows the series: "right" shows
    // "r", the fifth of the names in the data set.
    EXPECT_EQ(document.tableView()->tableColumnWithIdentifier("right")->headerTitle, "r");
    EXPECT_EQ(added->columnNames(), (QStringList{"n", "h", "t", "l", "r"}));
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_TRUE(document.removeButton()->isEnabled());
    EXPECT_EQ(document.isVisibleButton()->state(), Button::OnState);
    EXPECT_EQ(document.isLinkedButton()->state(), Button::OffState);
    EXPECT_EQ(document.gradientButton()->state(), Button::OffState);
    EXPECT_EQ(document.gradientTypeButton()->state(), Button::OffState);
    EXPECT_TRUE(added->isLeaf());
    EXPECT_TRUE(added->isLoaded());
    EXPECT_EQ(document.dataWindow()->firstResponder, "fileBrowser");
    EXPECT_TRUE(document.plotWindow()->isKey);
    EXPECT_GT(document.plotView()->displayRequests(), displays);
    // Covers the points of the earlier series too, which have to stay on the canvas when another
    // one is added.
    for (const Controller *serie : document.fileArray())
        for (const DataPoint *point : serie->dataArray())
            EXPECT_EQ(point->superview(), document.plotView());
    const Controller *first = document.fileArray().front();
    EXPECT_EQ(first->dataArray()[0]->sample(), "p1");
    EXPECT_EQ(first->dataArray()[2]->sample(), "p5");
}

TEST_F(AddingSeries, NewSeriesFollowsTheCurrentSortOrder)
{
    // Item 1 is the descending order, so the heights 1, 3, 2 come out as 3, 2, 1. The series has
    // to remember this order as its own.
    document.sortButton()->selectItemAtIndex(1);
    document.performAddFiles(dataSet({1, 3, 2}));
    const Controller &serie = *document.fileArray().back();
    EXPECT_EQ(serie.dataArray()[0]->sample(), "p3");
    EXPECT_EQ(serie.dataArray()[2]->sample(), "p1");
    EXPECT_EQ(serie.sorting(), 1);
    EXPECT_EQ(document.sortButton()->indexOfSelectedItem(), 1);
}

TEST_F(AddingSeries, EmptyDataSetBecomesASeriesWithoutPoints)
{
    document.performAddFiles(dataSet({}));
    ASSERT_EQ(document.fileArray().size(), 1u);
    EXPECT_TRUE(document.fileArray()[0]->dataArray().empty());
    EXPECT_EQ(document.tableView()->tableColumnWithIdentifier("sample")->headerTitle, "n");
    // A series without points still uses up its entry of the colour and shape list.
    EXPECT_EQ(document.currentColor(), 1);
}

TEST_F(AddingSeries, ShapePopUpHoldsTheEightSymbols)
{
    // Starts from three unrelated titles, so setPopUpIcons has to replace what it finds and not
    // add to it.
    document.pointShape()->removeAllItems();
    document.pointShape()->addItemsWithTitles({"x", "y", "z"});
    document.setPopUpIcons();
    std::vector<QString> images;
    for (const MenuItem &item : document.pointShape()->itemArray()) {
        EXPECT_TRUE(item.title.isEmpty());
        images.push_back(item.imageName);
    }
    // The order matters as much as the names, since the shape of a series is the index of the
    // chosen item.
    EXPECT_EQ(images,
              (std::vector<QString>{"1square.pdf", "2circle.pdf", "3triangle.pdf", "4diamond.pdf",
                                    "5diamondL.pdf", "6diamondR.pdf", "7plus.pdf", "8time.pdf"}));
}

TEST_F(AddingSeries, BrowserRowsAreTheSeriesThemselves)
{
    document.fileBrowser()->loadColumnZero();
    EXPECT_TRUE(document.fileBrowser()->cells().empty());
    document.performAddFiles(dataSet({1}));
    document.performAddFiles(dataSet({2}));
    // Loading again after the additions must give one cell for each series, not a second set
    // beside those already there.
    document.fileBrowser()->loadColumnZero();
    ASSERT_EQ(document.fileBrowser()->cells().size(), 2u);
    EXPECT_EQ(document.fileBrowser()->cells()[0], document.fileArray()[0]);
    EXPECT_EQ(document.fileBrowser()->cells()[1], document.fileArray()[1]);
}

TEST_F(AddingSeries, ImporterBelongsToTheWindows)
{
    ASSERT_NE(document.txtParser(), nullptr);
    // The importer has to know both the document that receives the series and the window that its
    // sheet is attached to.
    EXPECT_EQ(document.txtParser()->document(), &document);
    EXPECT_EQ(document.txtParser()->documentWindow(), document.dataWindow());
}

// Follows an import from the panel to the finished series, and checks between the two steps that
// choosing a file does not yet add anything.
TEST_F(AddingSeries, AddFileImportsTheChosenTextFile)
{
    // The deeper sample comes first in the file. Depth is the sort value, so "c2" at 1 has to end
    // up ahead of "c1" at 2.
    const QString path =
        writeFile("cores.txt", "Sample\tDepth\tA\tB\tC\r\nc1\t2\t10\t20\t30\r\nc2\t1\t1\t1\t1\r\n");
    int posted = 0;
    const int token = NotificationCenter::defaultCenter().addObserver(
        TXTParser::kImportedFileFromDrag, nullptr, [&posted](const Notification &) { ++posted; });
    // The answer is queued before addFile asks for the panel, so the sheet can be checked right
    // after the call.
    panels.script({PanelOKButton, {path}});
    document.addFile(nullptr);

    ASSERT_EQ(panels.shown().size(), 1u);
    EXPECT_EQ(panels.shown()[0].fileTypes, QStringList{"txt"});
    EXPECT_TRUE(panels.shown()[0].directory.isEmpty());
    EXPECT_TRUE(panels.shown()[0].file.isEmpty());
    EXPECT_EQ(panels.shown()[0].window, document.dataWindow());
    ASSERT_NE(document.thePanel(), nullptr);
    EXPECT_FALSE(document.thePanel()->isVisible);
    // The column assignment sheet is up on the data window.
    ASSERT_NE(document.dataWindow()->attachedSheet, nullptr);
    EXPECT_TRUE(document.dataWindow()->attachedSheet->isVisible);
    EXPECT_TRUE(document.fileArray().empty());

    // Accepts the columns as the sheet proposes them; the test changes none of the assignments.
    document.txtParser()->parseTXT(nullptr);
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(document.fileArray().size(), 1u);
    const Controller &serie = *document.fileArray()[0];
    // The title is the file name without its extension.
    EXPECT_EQ(serie.title(), "cores");
    EXPECT_EQ(serie.columnNames(), (QStringList{"Sample", "Depth", "A", "B", "C"}));
    ASSERT_EQ(serie.dataArray().size(), 2u);
    EXPECT_EQ(serie.dataArray()[0]->sample(), "c2");
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(document.dataWindow()->attachedSheet, nullptr);
}

TEST_F(AddingSeries, CancelledOpenPanelDoesNothing)
{
    panels.script({PanelCancelButton, {}});
    document.addFile(nullptr);
    EXPECT_EQ(document.dataWindow()->attachedSheet, nullptr);
    EXPECT_TRUE(document.fileArray().empty());
    // A cancelled panel must not use up an entry, so the first series added later still gets entry
    // 0.
    EXPECT_EQ(document.currentColor(), 0);
    EXPECT_FALSE(document.isDocumentEdited());
}

TEST_F(AddingSeries, CancelledImportLeavesTheNextEntry)
{
    panels.script({PanelOKButton, {writeFile("a.txt", "a\tb\tc\r1\t2\t3\r")}});
    document.addFile(nullptr);
    // The file was chosen and read by now, so this cancels at the second stage, the sheet, and not
    // at the panel.
    document.txtParser()->cancelInclude(nullptr);
    EXPECT_TRUE(document.fileArray().empty());
    EXPECT_EQ(document.currentColor(), 0);
    EXPECT_FALSE(document.isDocumentEdited());
}

// No answer is scripted here, so the panel stays up. The second call must not ask for another one,
// and once the first is answered addFile has to work again.
TEST_F(AddingSeries, SecondAddWhileThePanelIsUpIsIgnored)
{
    document.addFile(nullptr);
    document.addFile(nullptr);
    EXPECT_EQ(panels.pendingCount(), 1);
    ASSERT_TRUE(panels.answer({PanelCancelButton, {}}));
    document.addFile(nullptr);
    EXPECT_EQ(panels.pendingCount(), 1);
    ASSERT_TRUE(panels.answer({PanelCancelButton, {}}));
}

} // namespace
