// SPDX-License-Identifier: GPL-3.0-or-later
#include "textimport/TXTParser.h"
#include "FailingAllocations.h"
#include "TestSupport.h"
#include "platform/Alert.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "textimport/DataSetReceiver.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Drives the text importer from raw text, the pasteboard or a file to the data set its receiver
// gets. A text first fills the five column pop-ups of a sheet, or is refused with an alert; the
// import button then checks the chosen columns, reads the rows, hands over the data set and posts
// a notification. The Sheet fixture ties a parser to a scripted alert presenter and a recording
// receiver, so each test can play the user and inspect what was shown, delivered and posted. The
// zero-removal mode lives in the shared user defaults, which the fixture resets.
struct Received
{
    QString title;
    QStringList columnNames;
    std::vector<std::unique_ptr<DataPoint>> points;
};

// Takes the place of the document. The data set arrives with plain point pointers, and wrapping
// them in unique_ptr makes this receiver their owner, so they are freed with the record.
class RecordingReceiver : public DataSetReceiver
{
public:
    void performAddFiles(DataSet dataSet) override
    {
        Received r{dataSet.title, dataSet.columnNames, {}};
        for (DataPoint *point : dataSet.points)
            r.points.emplace_back(point);
        received.push_back(std::move(r));
        // Tested first because calling an empty std::function throws. It runs after the record is
        // stored, so a hook can already see the new data set.
        if (onReceive)
            onReceive();
    }
    std::vector<Received> received;
    std::function<void()> onReceive;
};

class Sheet : public testing::Test
{
protected:
    Sheet()
    {
        TestSupport::freshPreferences();
        // Presenter, receiver and window are connected before awakeFromNib and before any text
        // arrives, since the outcome of a text is reported through them.
        parser.setAlertPresenter(&alerts);
        parser.setDocument(&receiver);
        parser.setDocumentWindow(&window);
        parser.awakeFromNib();
        // Notes who posted and how many data sets had arrived by then. The count lets a test prove
        // the order: the data is delivered first, the notification follows.
        token = NotificationCenter::defaultCenter().addObserver(
            TXTParser::kImportedFileFromDrag, nullptr, [this](const Notification &n) {
                posted.push_back(n.object);
                receivedWhenPosted.push_back(receiver.received.size());
            });
    }
    // The observer captures this fixture, and the notification centre outlives it. Without
    // removal, an import in a later test would call into a destroyed object.
    ~Sheet() override { NotificationCenter::defaultCenter().removeObserver(token); }

    // In slot order: sample, height, top, left, right. The assignments of the parser and select()
    // use the same order.
    std::vector<int> selections() const
    {
        return {sheet.samplePop.indexOfSelectedItem(), sheet.heightPop.indexOfSelectedItem(),
                sheet.topPop.indexOfSelectedItem(), sheet.leftPop.indexOfSelectedItem(),
                sheet.rightPop.indexOfSelectedItem()};
    }
    // Needs five indices. It moves the selections without sending an action, so a result that
    // follows them shows that the parser reads the pop-ups when asked.
    void select(std::vector<int> indices)
    {
        PopUpButton *pops[] = {&sheet.samplePop, &sheet.heightPop, &sheet.topPop, &sheet.leftPop,
                               &sheet.rightPop};
        for (int i = 0; i < 5; ++i)
            pops[i]->selectItemAtIndex(indices[std::size_t(i)]);
    }
    void press() { sheet.importButton.sendAction(); }

    TXTSheet sheet;
    TXTParser parser{sheet};
    ScriptedAlertPresenter alerts;
    RecordingReceiver receiver;
    WindowState window;
    std::vector<const void *> posted;
    std::vector<std::size_t> receivedWhenPosted;
    int token = 0;
};

// --- The assignment and the preview ---

TEST_F(Sheet, AssignmentIsWhatThePopUpsShowNoneAndNothingSelectedUnassigned)
{
    parser.getDataFromBytes("S\tH\tA\tB\tC\rs1\t1\t10\t20\t30\r", QStringLiteral("rocks"));
    // The reverse of the default 0 to 4, so an assignment that ignored the pop-ups would not
    // match.
    select({4, 3, 2, 1, 0});
    parser.setRemoveZeros(2);
    TXTReader::Assignment a = parser.assignment();
    EXPECT_EQ(a.columns, (std::array<int, 5>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(a.skipFirstRow);
    EXPECT_EQ(a.removeZeros, 2);

    // The last item of each pop-up is "None".
    sheet.heightPop.selectItemAtIndex(sheet.heightPop.numberOfItems() - 1);
    ASSERT_EQ(sheet.heightPop.titleOfSelectedItem(), TXTParser::kNone);
    // No selection and the "None" item must both come out as column -1, although their pop-up
    // indices are -1 and 5.
    sheet.leftPop.selectItemAtIndex(-1);
    // Setting the switch in code changes whether the first row is skipped but leaves the
    // selections alone. The matrix action, in contrast, resets them.
    parser.setRowName(false);
    a = parser.assignment();
    EXPECT_EQ(a.columns, (std::array<int, 5>{4, -1, 2, -1, 0}));
    EXPECT_FALSE(a.skipFirstRow);
}

TEST_F(Sheet, PreviewRowsAreTheFirstRowsAsTheImportReadsThem)
{
    QByteArray text = "S\tH\tA\tB\tC\r";
    // Every third row, s0, s3, s6 and so on, gets a zero as its last component, which gives the
    // zero rule something to remove.
    for (int i = 0; i < 20; ++i)
        text += "s" + QByteArray::number(i) + "\t" + QByteArray::number(i) + ".5\t10\t20\t" +
                QByteArray::number(i % 3 == 0 ? 0 : 30) + "\r";
    parser.getDataFromBytes(text, QStringLiteral("rocks"));
    select({0, 1, 2, 3, 4});

    // Twelve rows after the names; the columns in the slots' order, numbers as typed.
    std::vector<std::array<QString, 5>> rows = parser.previewRows(12);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], (std::array<QString, 5>{"s0", "0.5", "10", "20", "0"}));
    EXPECT_EQ(rows[11][0], "s11");

    // The assignment and the zero rule apply, as the import would: a zero component in
    // mode 1 leaves the row out.
    select({0, 1, 4, 3, 2});
    parser.setRemoveZeros(1);
    rows = parser.previewRows(6);
    // Six rows are read, s0 to s5, and s0 and s3 fall to the zero rule. The count passed in limits
    // the rows read, not the rows returned, so four remain.
    ASSERT_EQ(rows.size(), 4u);
    // With columns 4, 3, 2 assigned to top, left and right, the values 10, 20, 30 come back
    // reversed.
    EXPECT_EQ(rows[0], (std::array<QString, 5>{"s1", "1.5", "30", "20", "10"}));
    EXPECT_EQ(rows[1][0], "s2");
    EXPECT_EQ(rows[2][0], "s4");

    // Without a names row the first row is one of the rows read, as data: with no number in
    // it, the zero rule leaves it out. No rows asked for, none read.
    parser.setRowName(false);
    parser.setRemoveZeros(0);
    select({0, 1, 2, 3, 4});
    // The two rows read are the names row and s0. The names have no numbers and drop out, leaving
    // s0 alone.
    rows = parser.previewRows(2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "s0");
    EXPECT_TRUE(parser.previewRows(0).empty());
}

TEST_F(Sheet, PreviewReadsOnlyTheStartOfALargeTable)
{
    // A long text: the preview reads its first 64 KiB, and the row that limit cuts is left out.
    const QByteArray header = "S\tH\tA\tB\tC\r";
    const QByteArray row = "sample\t1\t10\t20\t30\r";
    QByteArray text = header;
    // Goes at least 1000 bytes past 64 KiB, so there are many whole rows behind the limit that
    // must not be counted.
    while (text.size() < (1 << 16) + 1000)
        text += row;
    parser.getDataFromBytes(text, QStringLiteral("long"));
    select({0, 1, 2, 3, 4});
    // The header takes 10 bytes and a row 18, so (65536 - 10) / 18 gives 3640 whole rows with 6
    // bytes over: the cut falls right after the word "sample" of the next row.
    const std::size_t whole = std::size_t((1 << 16) - header.size()) / std::size_t(row.size());
    ASSERT_NE(((1 << 16) - header.size()) % row.size(), 0) << "a row must straddle the limit";
    // Asks for far more rows than the text has, so that the byte limit and not the row count ends
    // the preview.
    EXPECT_EQ(parser.previewRows(100000).size(), whole);
}

// --- Header analysis ---

struct HeaderCase
{
    const char *name;
    QByteArray text;
    bool rowName;
    QStringList choices;
    // Selected index per slot in the order sample, height, top, left, right. The index equal to
    // the number of columns is "None", such as 3 for three columns.
    std::vector<int> defaults;
    // Equals the slots left at "None" by default: 2 for three columns, 1 for four and 0 from five
    // on.
    int columnControl;
};

class HeaderAnalysis : public Sheet, public testing::WithParamInterface<HeaderCase>
{
};

TEST_P(HeaderAnalysis, OffersColumnsWithDefaultAssignment)
{
    const HeaderCase &c = GetParam();
    // Set before the text arrives, because the choices are built from the first row while it is
    // loaded.
    parser.setRowName(c.rowName);
    parser.getDataFromBytes(c.text, QStringLiteral("t"));
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_TRUE(sheet.txtPanel.isVisible);
    EXPECT_EQ(window.attachedSheet, &sheet.txtPanel);
    for (const PopUpButton *pop :
         {&sheet.samplePop, &sheet.heightPop, &sheet.topPop, &sheet.leftPop, &sheet.rightPop})
        EXPECT_EQ(pop->itemTitles(), c.choices);
    EXPECT_EQ(selections(), c.defaults);
    EXPECT_EQ(parser.columnControl(), c.columnControl);
}

// The default goes by position, not by name: with four fields the first is the sample and the
// other three are components, so a column called "Age" becomes top and the height stays at "None".
// Among equal names the last keeps its text and earlier ones get one space, then two. A field
// called "None" gets a space too, which keeps it apart from the closing "None" item.
INSTANTIATE_TEST_SUITE_P(
    TXTParser, HeaderAnalysis,
    testing::ValuesIn(std::vector<HeaderCase>{
        HeaderCase{
            "ThreeFields", "a\tb\tc\r1\t2\t3", true, {"a", "b", "c", "None"}, {3, 3, 0, 1, 2}, 2},
        HeaderCase{"FourFields",
                   "Sample\tAge\tSiO2\tMgO\r",
                   true,
                   {"Sample", "Age", "SiO2", "MgO", "None"},
                   {0, 4, 1, 2, 3},
                   1},
        HeaderCase{"FiveFields",
                   "S\tH\tT\tL\tR",
                   true,
                   {"S", "H", "T", "L", "R", "None"},
                   {0, 1, 2, 3, 4},
                   0},
        HeaderCase{"SixFields",
                   "a\tb\tc\td\te\tf\n",
                   true,
                   {"a", "b", "c", "d", "e", "f", "None"},
                   {0, 1, 2, 3, 4},
                   0},
        HeaderCase{
            "DuplicateNames", "x\tx\tx\r\n", true, {"x ", "x  ", "x", "None"}, {3, 3, 0, 1, 2}, 2},
        HeaderCase{
            "FieldNamedNone", "None\tb\tc", true, {"None ", "b", "c", "None"}, {3, 3, 0, 1, 2}, 2},
        HeaderCase{"NoNames",
                   "10\t20\t30\r",
                   false,
                   {"Column 1", "Column 2", "Column 3", "None"},
                   {3, 3, 0, 1, 2},
                   2}}),
    TestSupport::CaseName());

struct RefusedCase
{
    const char *name;
    QByteArray text;
};

class RefusedText : public Sheet, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedText, ShowsBadDataFileThenClosesTheSheet)
{
    // A good text first, so that the pop-ups hold items and the check below can tell kept items
    // from emptied ones.
    parser.getDataFromBytes("a\tb\tc\r", QStringLiteral("first"));
    parser.getDataFromBytes(GetParam().text, QStringLiteral("t"));
    ASSERT_EQ(alerts.shown().size(), 1u);
    const ScriptedAlertPresenter::Shown &shown = alerts.shown()[0];
    // This alert stands on its own, unlike those of the import button, which are attached to the
    // sheet's panel.
    EXPECT_FALSE(shown.asSheet);
    EXPECT_EQ(shown.alert.title, "Bad data file!");
    EXPECT_EQ(shown.alert.message,
              "You need at least three numeric columns in your text file, seperated by tab");
    EXPECT_EQ(shown.alert.defaultButton, "Ok");
    EXPECT_TRUE(shown.alert.alternateButton.isEmpty());
    EXPECT_TRUE(sheet.txtPanel.isVisible); // until the alert is answered
    ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
    EXPECT_FALSE(sheet.txtPanel.isVisible);
    EXPECT_EQ(window.attachedSheet, nullptr);
    // The pop-ups keep the previous text's items.
    EXPECT_EQ(sheet.topPop.itemTitles(), (QStringList{"a", "b", "c", "None"}));
    EXPECT_TRUE(receiver.received.empty());
    EXPECT_TRUE(posted.empty());
}

// Only the first row counts: two cases have three fields in a later row and are refused all the
// same.
INSTANTIATE_TEST_SUITE_P(TXTParser, RefusedText,
                         testing::ValuesIn(std::vector<RefusedCase>{
                             RefusedCase{"TwoFields", "a\tb\r1\t2\t3\r"},
                             RefusedCase{"OneField", "abc"}, RefusedCase{"Empty", ""},
                             RefusedCase{"EmptyFirstRow", "\r\na\tb\tc"}}),
                         TestSupport::CaseName());

TEST_F(Sheet, SwitchingFirstRowNamesOffRenamesChoicesAndResetsAssignment)
{
    parser.getDataFromBytes("name\t5\t1\t2\t3\rs1\t1\t2\t3\t4\r", QStringLiteral("t"));
    // Moves every slot away from its default except top, left and right as a group, so the reset
    // below is visible.
    select({5, 5, 4, 3, 2});
    // Tag 1 means that the first row is data, tag 0 that it holds names.
    sheet.firstRowMatrix.selectCellWithTag(1);
    sheet.firstRowMatrix.sendAction();
    EXPECT_FALSE(parser.rowName());
    EXPECT_EQ(sheet.topPop.itemTitles(),
              (QStringList{"Column 1", "Column 2", "Column 3", "Column 4", "Column 5", "None"}));
    EXPECT_EQ(selections(), (std::vector<int>{0, 1, 2, 3, 4}));

    // With the switch off the first row is data like the others.
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    const Received &r = receiver.received[0];
    // Without a names row the data set gets the general titles, not the "Column 1" texts that the
    // pop-ups show.
    EXPECT_EQ(r.columnNames, (QStringList{"Sample Name", "Height/Age", "Top", "Left", "Right"}));
    ASSERT_EQ(r.points.size(), 2u);
    // The row "name" comes first in the text with height 5, s1 second with height 1. The import
    // delivers points by increasing height, so s1 leads.
    EXPECT_EQ(r.points[0]->sample(), "s1");
    EXPECT_EQ(r.points[1]->sample(), "name");

    sheet.firstRowMatrix.selectCellWithTag(0);
    sheet.firstRowMatrix.sendAction();
    EXPECT_TRUE(parser.rowName());
}

// --- The checks of the import button ---

enum class Outcome
{
    Imported,
    StaysOpen,
    Cancelled
};

struct CheckCase
{
    const char *name;
    std::vector<int> selection; // sample, height, top, left, right; 5 is "None"
    // Titles in the order shown. An empty list means that the import goes through without a
    // question.
    std::vector<QString> alertTitles;
    // One scripted answer per expected alert, used in order.
    std::vector<int> answers;
    Outcome outcome;
};

class ImportChecks : public Sheet, public testing::WithParamInterface<CheckCase>
{
};

TEST_P(ImportChecks, CheckInOrderAndActOnTheAnswer)
{
    const CheckCase &c = GetParam();
    parser.getDataFromBytes("S\tH\tA\tB\tC\rs1\t1\t10\t20\t30\r", QStringLiteral("rocks"));
    select(c.selection);
    // The script is loaded before the button is pressed, so that each alert finds its answer and
    // the import runs to its end within press().
    alerts.script(c.answers);
    press();

    EXPECT_EQ(alerts.shownTitles(), c.alertTitles);
    for (const ScriptedAlertPresenter::Shown &shown : alerts.shown()) {
        EXPECT_TRUE(shown.asSheet);
        // The alert hangs on the import panel and not on the document window, whose attached sheet
        // is that panel.
        EXPECT_EQ(shown.window, &sheet.txtPanel);
        EXPECT_EQ(shown.alert.style, Alert::Style::Critical);
    }
    switch (c.outcome) {
    case Outcome::Imported:
        ASSERT_EQ(receiver.received.size(), 1u);
        EXPECT_EQ(receiver.received[0].title, "rocks");
        EXPECT_FALSE(sheet.txtPanel.isVisible);
        EXPECT_EQ(posted, (std::vector<const void *>{&parser}));
        // One data set had already arrived when the notification was posted, so observers can rely
        // on the data being there.
        EXPECT_EQ(receivedWhenPosted, (std::vector<std::size_t>{1}));
        break;
    case Outcome::StaysOpen:
        EXPECT_TRUE(receiver.received.empty());
        EXPECT_TRUE(sheet.txtPanel.isVisible);
        // The user is sent back to correct the choice, so the sheet must show it as it was and not
        // return to the defaults.
        EXPECT_EQ(selections(), c.selection);
        EXPECT_TRUE(posted.empty());
        break;
    case Outcome::Cancelled:
        EXPECT_TRUE(receiver.received.empty());
        EXPECT_FALSE(sheet.txtPanel.isVisible);
        EXPECT_TRUE(posted.empty());
        break;
    }
}

// Sample and height are free: they may be unassigned or share a column with a component. A missing
// component is checked before equal ones, so top at "None" with left and right equal gives "Bad
// selection" alone. Three equal components raise one warning, not one per pair.
INSTANTIATE_TEST_SUITE_P(
    TXTParser, ImportChecks,
    testing::ValuesIn(std::vector<CheckCase>{
        CheckCase{"Independent", {0, 1, 2, 3, 4}, {}, {}, Outcome::Imported},
        CheckCase{"SampleAndHeightUnassigned", {5, 5, 2, 3, 4}, {}, {}, Outcome::Imported},
        CheckCase{"SampleAndHeightShareAComponent", {2, 2, 2, 3, 4}, {}, {}, Outcome::Imported},
        CheckCase{"TopNone", {0, 1, 5, 3, 4}, {"Bad selection"}, {1}, Outcome::StaysOpen},
        CheckCase{"LeftNone", {0, 1, 2, 5, 4}, {"Bad selection"}, {1}, Outcome::StaysOpen},
        CheckCase{"RightNone", {0, 1, 2, 3, 5}, {"Bad selection"}, {1}, Outcome::StaysOpen},
        CheckCase{"TopNoneBeforeSameColumns",
                  {0, 1, 5, 3, 3},
                  {"Bad selection"},
                  {1},
                  Outcome::StaysOpen},
        CheckCase{
            "TopIsLeftYes", {0, 1, 2, 2, 4}, {"Warning"}, {AlertDefaultReturn}, Outcome::Imported},
        CheckCase{"TopIsRightChangeSelection",
                  {0, 1, 2, 3, 2},
                  {"Warning"},
                  {AlertAlternateReturn},
                  Outcome::StaysOpen},
        CheckCase{"RightIsLeftCancelImport",
                  {0, 1, 2, 4, 4},
                  {"Warning"},
                  {AlertOtherReturn},
                  Outcome::Cancelled},
        CheckCase{"AllThreeSameYes",
                  {0, 1, 3, 3, 3},
                  {"Warning"},
                  {AlertDefaultReturn},
                  Outcome::Imported}}),
    TestSupport::CaseName());

TEST_F(Sheet, WarningTextsAndButtons)
{
    parser.getDataFromBytes("a\tb\tc\r1\t2\t3\r", QStringLiteral("t"));
    // With three columns index 3 is "None", so sample and height are unassigned while top and
    // right both read the first column.
    select({3, 3, 0, 1, 0});
    press();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const Alert &alert = alerts.shown()[0].alert;
    EXPECT_EQ(alert.message, "You selected non-independant parameters for your components. "
                             "Do you really want to continue?");
    EXPECT_EQ(alert.defaultButton, "Yes");
    EXPECT_EQ(alert.alternateButton, "Change selection");
    EXPECT_EQ(alert.otherButton, "Cancel import");
    // No answer was scripted, so the alert stayed open for the checks above. Answering "Yes" now
    // carries on the import that was waiting.
    ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
    ASSERT_EQ(receiver.received.size(), 1u);
    const Received &r = receiver.received[0];
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0]->top(), r.points[0]->right());
    EXPECT_EQ(r.points[0]->top().stringValue(), "1");
}

TEST_F(Sheet, RowsLeftOutForAComponentBeyondRangeAreToldAfterTheImport)
{
    // 1e39 is beyond single precision though a double can hold it; 1e999 is beyond both. Rows x
    // and z are dropped and counted alike, and y is the one point left.
    parser.getDataFromBytes("s\th\ta\tb\tc\rx\t1\t1e39\t1\t1\ry\t2\t1\t1\t1\r"
                            "z\t3\t1\t1\t1e999\r",
                            QStringLiteral("t"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].points.size(), 1u);
    // The data set has been delivered before this alert is answered: it informs and does not ask.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].alert.title, "Some rows were left out");
    EXPECT_EQ(alerts.shown()[0].alert.message,
              "2 rows have a component beyond the single-precision range (about 3.4e38), which "
              "no composition can hold; such rows are left out, as rows with a negative "
              "component are.");
    ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
}

TEST_F(Sheet, BadSelectionTexts)
{
    parser.getDataFromBytes("a\tb\tc\r1\t2\t3\r", QStringLiteral("t"));
    // Top is at index 3, "None" for three columns. Sample and height share column 0, which must
    // not be complained about.
    select({0, 0, 3, 1, 2});
    press();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].alert.message,
              "You must select values for each component of the triangle");
    EXPECT_EQ(alerts.shown()[0].alert.defaultButton, "Ok");
    EXPECT_TRUE(alerts.shown()[0].alert.alternateButton.isEmpty());
    ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
    EXPECT_TRUE(sheet.txtPanel.isVisible);
}

TEST_F(Sheet, CancelClosesWithoutImport)
{
    parser.getDataFromBytes("a\tb\tc\r1\t2\t3\r", QStringLiteral("t"));
    sheet.cancelButton.sendAction();
    EXPECT_FALSE(sheet.txtPanel.isVisible);
    EXPECT_TRUE(receiver.received.empty());
    EXPECT_TRUE(posted.empty());
}

// --- Memory ---

enum class FailsIn
{
    // The three steps that need large blocks: building the column choices, rebuilding them when
    // the first-row switch changes, and reading the rows.
    Header,
    FirstRowSwitch,
    Rows,
};

struct MemoryCase
{
    const char *name;
    FailsIn failsIn;
};

class OutOfMemory : public Sheet, public testing::WithParamInterface<MemoryCase>
{
};

TEST_P(OutOfMemory, ShowsItsAlertAddsNothingAndTheNextImportWorks)
{
    const FailsIn failsIn = GetParam().failsIn;
    // A header of many equal names and many rows: both need large blocks.
    QByteArray text = "x";
    for (int i = 0; i < 100000; ++i)
        text += "\tx";
    text += '\n';
    for (int i = 0; i < 100000; ++i)
        text += "s\t1\t2\t3\t4\n";
    {
        // Created just before the step under test, so that the preparations still get their
        // memory, and destroyed at the end of this block, before the results are checked.
        std::optional<FailingAllocations> failing;
        if (failsIn == FailsIn::Header)
            failing.emplace(256 * 1024);
        parser.getDataFromBytes(text, QStringLiteral("huge"));
        // For the two later steps the header has to load normally first. An alert at this point
        // would mean that the wrong step had failed.
        if (failsIn != FailsIn::Header) {
            ASSERT_TRUE(alerts.shown().empty());
            select({0, 1, 2, 3, 4});
            failing.emplace(256 * 1024);
            if (failsIn == FailsIn::FirstRowSwitch) {
                sheet.firstRowMatrix.selectCellWithTag(1);
                sheet.firstRowMatrix.sendAction();
            } else {
                press();
            }
        }
    }
    ASSERT_EQ(alerts.shownTitles(), std::vector<QString>{"Not enough memory"});
    const Alert &alert = alerts.shown()[0].alert;
    EXPECT_EQ(alert.style, Alert::Style::Critical);
    EXPECT_TRUE(alert.message.startsWith("There is not enough memory to import \"huge\"."))
        << alert.message.toStdString();
    EXPECT_EQ(alert.defaultButton, "Ok");
    // Over the sheet, which ends with the answer: a window just gone would hold no alert.
    EXPECT_TRUE(sheet.txtPanel.isVisible);
    ASSERT_TRUE(alerts.answer(AlertDefaultReturn));
    EXPECT_FALSE(sheet.txtPanel.isVisible);
    EXPECT_EQ(window.attachedSheet, nullptr);
    // The unfinished import must leave no text behind in the parser, as nothing is going to be
    // read from it any more.
    EXPECT_TRUE(parser.captionString().isEmpty());
    EXPECT_TRUE(receiver.received.empty());
    EXPECT_TRUE(posted.empty());

    // The first-row case has switched names off. Without this, "a, b, c" would be read as data in
    // the second import.
    parser.setRowName(true);
    parser.getDataFromBytes("a\tb\tc\r1\t2\t3\r", QStringLiteral("small"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].title, "small");
    EXPECT_EQ(receiver.received[0].points.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(TXTParser, OutOfMemory,
                         testing::ValuesIn(std::vector<MemoryCase>{
                             MemoryCase{"Header", FailsIn::Header},
                             MemoryCase{"FirstRowSwitch", FailsIn::FirstRowSwitch},
                             MemoryCase{"Rows", FailsIn::Rows}}),
                         TestSupport::CaseName());

// --- The data set ---

TEST_F(Sheet, DataSetOfThreeColumnText)
{
    // Three columns all go to components, so sample and height stay unassigned. They then get the
    // titles "No Name" and "No Height/Age", the sample text "N/A" and the height 0.
    parser.getDataFromBytes("a\tb\tc\r5\t6\t7\r", QStringLiteral("t"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    const Received &r = receiver.received[0];
    EXPECT_EQ(r.columnNames, (QStringList{"No Name", "No Height/Age", "a", "b", "c"}));
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0]->sample(), "N/A");
    EXPECT_TRUE(r.points[0]->height().isZero());
}

TEST_F(Sheet, ColumnNamesKeepTheSpacesThatMadeThemUnique)
{
    parser.getDataFromBytes("x\tx\tx\tx\tx\rs\t1\t2\t3\t4\r", QStringLiteral("t"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    // Five equal names get one to four spaces from the left while the last stays plain. The data
    // set must carry these texts unchanged, or its columns could no longer be told apart.
    EXPECT_EQ(receiver.received[0].columnNames, (QStringList{"x ", "x  ", "x   ", "x    ", "x"}));
}

// A spreadsheet's wide formatted range: the pop-ups offer exactly the rule's names, and the data
// set's titles are texts of their own (the choices of one stem share one), ended as Qt ends text.
TEST_F(Sheet, WideHeaderOfEqualNamesOffersTheRulesNames)
{
    // Wide enough that giving every choice its own text would add up: the added spaces alone come
    // to about 1.25 thousand million characters.
    const int n = 50000;
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += i == 0 ? "SiO2" : "\tSiO2";
    text += "\rs\t1\t2\t3\t4\r";
    parser.getDataFromBytes(text, QStringLiteral("wide"));
    // One item more than there are columns, for the closing "None".
    ASSERT_EQ(sheet.topPop.numberOfItems(), n + 1);
    EXPECT_EQ(sheet.topPop.itemAtIndex(0)->title, "SiO2 ");
    // The name at index i carries i + 1 spaces, so the last but one has 49999. The last, at index
    // n - 1, has none.
    EXPECT_EQ(sheet.topPop.itemAtIndex(n - 2)->title, "SiO2" + QString(n - 1, ' '));
    EXPECT_EQ(sheet.topPop.itemAtIndex(n - 1)->title, "SiO2");
    EXPECT_EQ(sheet.topPop.itemAtIndex(n)->title, "None");
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    const QStringList &names = receiver.received[0].columnNames;
    // Top takes the third column by default, whose name has three spaces.
    EXPECT_EQ(names[2], "SiO2   ");
    // Reads the character just behind the text, which is zero in a QString that owns its data. A
    // title that was still a slice of a longer shared text would have a space or a letter there.
    for (const QString &name : names)
        EXPECT_EQ(name.constData()[name.size()], QChar(0)) << name.size();
}

TEST_F(Sheet, RowEndsOfEveryKindImportTheSameSeries)
{
    // A text with line feeds only imports its rows (read literally it would be one row).
    std::vector<std::vector<QString>> results;
    for (const char *rowEnd : {"\r", "\n", "\r\n"}) {
        QByteArray text = "Sample\tAge\tA\tB\tC";
        text += rowEnd;
        // The higher age stands first in the text, so the expected s1/4 before s2/9 also shows
        // that the rows were parsed and sorted and not just copied.
        text += QByteArray("s2\t9\t1\t2\t3") + rowEnd + "s1\t4\t4\t5\t6" + rowEnd;
        parser.getDataFromBytes(text, QStringLiteral("t"));
        press();
        // The receiver keeps earlier imports, so the count grows by one per round and back() below
        // is the data set of this round.
        ASSERT_EQ(receiver.received.size(), results.size() + 1);
        std::vector<QString> samples;
        for (const auto &point : receiver.received.back().points)
            samples.push_back(point->sample() + "/" + point->height().stringValue());
        results.push_back(samples);
    }
    EXPECT_EQ(results[0], (std::vector<QString>{"s1/4", "s2/9"}));
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

TEST_F(Sheet, Latin1TextIsRead)
{
    // The byte E9 is "é" in Latin-1. Followed by a tab it is not valid UTF-8, so the text has to
    // be read in a single-byte encoding.
    parser.getDataFromBytes("Sample\tAge\tA\tB\tC\rcaf\xE9\t1\t1\t1\t1\r", QStringLiteral("t"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    ASSERT_EQ(receiver.received[0].points.size(), 1u);
    EXPECT_EQ(receiver.received[0].points[0]->sample(), QString::fromUtf8("caf\xC3\xA9"));
}

// The notices follow the sheet's assignment and mode, and the import counts the same.
TEST_F(Sheet, NoticesFollowTheAssignmentAndTheMode)
{
    // s1 has two zero components and sums to 100; s2 sums to 20 + 30 + 40 = 90; s3 has one zero
    // and sums to 100. So in mode 0 one row does not close and one is left out.
    parser.getDataFromBytes("S\tH\tT\tL\tR\tX\r"
                            "s1\t1\t0\t0\t100\t1,5\r"
                            "s2\t2\t20\t30\t40\t2,5\r"
                            "s3\t3\t0\t50\t50\t9\r",
                            QStringLiteral("t"));
    // Asks the parser anew at each call, so it reflects the assignment and the mode of that
    // moment.
    const auto messages = [this] { return parser.importNotices().messages(parser.removeZeros()); };
    EXPECT_EQ(messages(),
              QStringList({QStringLiteral("1 row has components that do not sum to 100"),
                           QStringLiteral("1 row is left out for two or three zero components")}));
    // The commas of a column count once it is assigned.
    select({0, 1, 2, 3, 5});
    // Column X holds "1,5", "2,5" and "9", so assigning it to right makes two decimal commas
    // count.
    EXPECT_EQ(parser.importNotices().decimalCommas, 2u);
    select({0, 1, 2, 3, 4});
    sheet.removeZeroMatrix.selectCellWithTag(1);
    sheet.removeZeroMatrix.sendAction();
    // Mode 1 drops a row for a single zero as well, which adds s3 to s1.
    EXPECT_EQ(parser.importNotices().zeroRows, 2u);
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    // The counts of the finished import have to agree with those announced before it, as the user
    // decided by them.
    EXPECT_EQ(parser.lastNotices().zeroRows, 2u);
    EXPECT_EQ(parser.lastNotices().unclosedSums, 1u);
}

TEST_F(Sheet, WindowsTextIsRead)
{
    // 84 and 93 are quotation marks in Windows-1252 but control codes in Latin-1. The literal is
    // split after \x84 because a hex escape takes every hex digit that follows, and "caf" would be
    // swallowed by it.
    parser.getDataFromBytes("Sample\tAge\tA\tB\tC\r\x84"
                            "caf\xE9\x93\t1\t1\t1\t1\r",
                            QStringLiteral("t"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    ASSERT_EQ(receiver.received[0].points.size(), 1u);
    EXPECT_EQ(receiver.received[0].points[0]->sample(),
              QString::fromUtf8("\xE2\x80\x9E"
                                "caf\xC3\xA9\xE2\x80\x9C"));
}

TEST_F(Sheet, PasteboardTextIsNamedNewImportedData)
{
    // The text opens with a byte order mark, which must not end up in the first title, and its
    // last row has no line end but must still be read.
    parser.getDataFromPboard(QString::fromUtf8("\xEF\xBB\xBFS\tH\tT\tL\tR\rs\xC3\xA9\t1\t1\t1\t1"));
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].title, "New imported data");
    EXPECT_EQ(receiver.received[0].columnNames[0], "S");
    EXPECT_EQ(receiver.received[0].points[0]->sample(), QString::fromUtf8("s\xC3\xA9"));
}

// --- Files ---

struct NameCase
{
    const char *name;
    const char *path;
    const char *series;
};

class SeriesName : public testing::TestWithParam<NameCase>
{
};

TEST_P(SeriesName, IsTheFileNameUpToTheFirstPoint)
{
    // The name ends at the first point and not at the last, so "rocks.2005.txt" gives "rocks" and
    // ".rocks.txt" gives an empty name. Points in folder names do not count.
    EXPECT_EQ(TXTParser::seriesNameForPath(GetParam().path), GetParam().series);
}

INSTANTIATE_TEST_SUITE_P(TXTParser, SeriesName,
                         testing::ValuesIn(std::vector<NameCase>{
                             NameCase{"TwoPoints", "/data/rocks.2005.txt", "rocks"},
                             NameCase{"NoPoint", "/data/rocks", "rocks"},
                             NameCase{"Hidden", "/data/.rocks.txt", ""},
                             NameCase{"PointInFolder", "/da.ta/rocks", "rocks"}}),
                         TestSupport::CaseName());

TEST_F(Sheet, FileIsImportedUnderItsName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("basalts.2024.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Sample\tAge\tA\tB\tC\r\nb1\t2\t1\t1\t1\r\n");
    // Closing writes out buffered data, so the parser finds the complete file when it opens the
    // path.
    file.close();
    EXPECT_TRUE(parser.getDataFromFile(path));
    EXPECT_EQ(parser.titleString(), "basalts");
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].title, "basalts");
}

TEST_F(Sheet, UnreadableFileIsNamedInAnAlertAndOpensNoSheet)
{
    QTemporaryDir dir;
    // A file that does not exist and a folder, which exists but cannot be read as a file.
    for (const QString &path : {dir.filePath("missing.txt"), dir.path()}) {
        // Both paths share one presenter, so clearing it keeps the count of one alert valid for
        // each.
        alerts.clear();
        EXPECT_FALSE(parser.getDataFromFile(path));
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_TRUE(alerts.shown()[0].alert.message.contains(path));
        EXPECT_FALSE(sheet.txtPanel.isVisible);
    }
}

// --- The zero-removal mode ---

TEST_F(Sheet, FirstRunStoresModeZero)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The fixture has already woken this parser once. Removing the key and waking it again
    // reproduces a start with nothing stored.
    defaults.removeObjectForKey(TXTParser::kZerosKey);
    parser.awakeFromNib();
    EXPECT_EQ(parser.removeZeros(), 0);
    EXPECT_EQ(defaults.objectForKey(TXTParser::kZerosKey).toInt(), 0);
    EXPECT_EQ(sheet.removeZeroMatrix.selectedTag(), 0);
}

TEST_F(Sheet, ChosenModeIsStoredAndStartsTheNextImporter)
{
    sheet.removeZeroMatrix.selectCellWithTag(1);
    sheet.removeZeroMatrix.sendAction();
    EXPECT_EQ(parser.removeZeros(), 1);
    // Writes the choice out before reset() drops what is held in memory, so the second importer
    // can learn of mode 1 only from what was stored.
    UserDefaults::standardUserDefaults().synchronize();
    UserDefaults::standardUserDefaults().reset(); // as the next run reads it
    TXTSheet nextSheet;
    TXTParser next(nextSheet);
    next.awakeFromNib();
    EXPECT_EQ(next.removeZeros(), 1);
    EXPECT_EQ(nextSheet.removeZeroMatrix.selectedTag(), 1);
}

TEST_F(Sheet, ModeAppliesToTheRows)
{
    parser.getDataFromBytes("S\tH\tT\tL\tR\rs1\t5\t0\t0\t100\rs2\t5\t0\t50\t50\r",
                            QStringLiteral("t"));
    // Mode 2 keeps both rows: s1 with two zeros, which mode 0 would drop, and s2 with one, which
    // mode 1 would drop.
    sheet.removeZeroMatrix.selectCellWithTag(2);
    sheet.removeZeroMatrix.sendAction();
    press();
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].points.size(), 2u);
}

struct StoredCase
{
    const char *name;
    QVariant stored;
    int mode;
};

class StoredMode : public testing::TestWithParam<StoredCase>
{
};

TEST_P(StoredMode, ReadsAsAModeFromZeroToTwo)
{
    TestSupport::freshPreferences();
    UserDefaults::standardUserDefaults().setObject(GetParam().stored, TXTParser::kZerosKey);
    // A static read from the defaults, so it is tested without a sheet or a parser.
    EXPECT_EQ(TXTParser::storedRemoveZeros(UserDefaults::standardUserDefaults()), GetParam().mode);
}

// What is not a whole number from 0 to 2 reads as 0 and is not moved to the nearest mode: 7 does
// not become 2, and 1.5 does not become 1. A number stored as text is accepted.
INSTANTIATE_TEST_SUITE_P(TXTParser, StoredMode,
                         testing::ValuesIn(std::vector<StoredCase>{
                             StoredCase{"Two", 2, 2}, StoredCase{"TwoAsText", "2", 2},
                             StoredCase{"OutOfRange", 7, 0}, StoredCase{"Negative", -1, 0},
                             StoredCase{"NotANumber", "abc", 0}, StoredCase{"Fraction", 1.5, 0}}),
                         TestSupport::CaseName());

} // namespace
