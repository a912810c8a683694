// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeriesFixture.h"
#include "TestSupport.h"
#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/View.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The data window's table and series controls with one series on them.
class Table : public testing::Test, protected SeriesControls
{
protected:
    // Selects a shape and gives every column the title "?" before the series gets its controls. A
    // title other than "?" seen later must therefore have come from a series.
    Table()
    {
        shape.selectItemAtIndex(0);
        for (const char *id : {"sample", "height", "top", "left", "right"})
            table.setHeaderTitle(id, QStringLiteral("?"));
        serie.setInterface(dictionary());
    }

    // Makes a point from texts, so that its decimals are exactly the digits written in the test.
    // Each number must be valid, since the result of fromString is used without a check. The point
    // is made with plain new and then handed over to updateData.
    static DataPoint *point(const char *sample, const char *height, const char *top = "30",
                            const char *left = "20", const char *right = "50")
    {
        auto *p = new DataPoint();
        p->setSample(QString::fromUtf8(sample));
        p->setHeight(*DecimalNumber::fromString(std::string_view(height)));
        p->setTop(*DecimalNumber::fromString(std::string_view(top)));
        p->setLeft(*DecimalNumber::fromString(std::string_view(left)));
        p->setRight(*DecimalNumber::fromString(std::string_view(right)));
        return p;
    }
    // The identifier must be one of the table's five columns, because the found pointer is
    // dereferenced directly.
    const TableColumn &column(const char *id) { return *table.tableColumnWithIdentifier(id); }
    QString valueText(const char *id, int row)
    {
        const QVariant value = serie.tableViewObjectValue(table, column(id), row);
        // A cell holds either a decimal or text. QVariant cannot by itself turn a custom type into
        // a string, so decimals are taken out and written through their own stringValue.
        return value.metaType() == QMetaType::fromType<DecimalNumber>()
                   ? value.value<DecimalNumber>().stringValue()
                   : value.toString();
    }
    std::vector<std::string> samples()
    {
        std::vector<std::string> names;
        for (const DataPoint *p : serie.dataArray())
            names.push_back(p->sample().toStdString());
        return names;
    }

    // The controls are in a base class, so they are built before the series and outlive it.
    Controller serie;
};

TEST_F(Table, RowsAreThePointsInSeriesOrder)
{
    EXPECT_EQ(serie.numberOfRowsInTableView(table), 0);
    // The points are given in the wrong order on purpose: "a" with height 1.5 has to end up in row
    // 0, ahead of "b" with 9.
    serie.updateData({point("b", "9"), point("a", "1.5", "0.1", "2", "3")});
    EXPECT_EQ(serie.numberOfRowsInTableView(table), 2);
    EXPECT_EQ(valueText("sample", 0), "a");
    EXPECT_EQ(valueText("height", 0), "1.5");
    EXPECT_EQ(valueText("top", 0), "0.1");
    EXPECT_EQ(valueText("left", 0), "2");
    EXPECT_EQ(valueText("right", 0), "3");
    EXPECT_EQ(valueText("sample", 1), "b");
    // With two rows, row 2 is one past the end and gives an invalid value instead of reading
    // beyond the points.
    EXPECT_FALSE(serie.tableViewObjectValue(table, column("height"), 2).isValid());
}

struct EditCase
{
    const char *name;
    // Index in the sort list: 0 orders by increasing height, 1 by decreasing height.
    int sorting;
    // Row in the order before the edit. With decreasing heights row 0 is p3 and row 2 is p1.
    int row;
    const char *column;
    // A table can hand over text or a number, so the cases use both strings and a double.
    QVariant typed;
    std::vector<std::string> order; // samples after the edit of row 0
    const char *stored;             // the edited point's value after the edit
    // True when the value was accepted. A refused one must neither mark the document nor reload
    // the table.
    bool edited;
};

class CellEdits : public Table, public testing::WithParamInterface<EditCase>
{
};

TEST_P(CellEdits, StoreReSortAndMarkTheDocument)
{
    const EditCase &c = GetParam();
    // The order is chosen before the points arrive, so that they are already sorted by it when the
    // row is looked up.
    sort.selectItemAtIndex(c.sorting);
    serie.updateData({point("p1", "1"), point("p2", "2"), point("p3", "3")});
    // The point is remembered by its pointer, because the edit may move it to another row. In
    // decreasing order row 2 is p1, and after typing 12 the same point is in row 0.
    DataPoint *edited = serie.dataArray()[std::size_t(c.row)];
    const unsigned reloads = table.reloadCount();
    serie.tableViewSetObjectValue(table, c.typed, column(c.column), c.row);
    EXPECT_EQ(samples(), c.order);
    QString stored;
    // The branches cover the columns that the cases edit. A case for another column needs a branch
    // of its own.
    const QString id = QString::fromLatin1(c.column);
    if (id == "sample")
        stored = edited->sample();
    else if (id == "height")
        stored = edited->height().stringValue();
    else if (id == "top")
        stored = edited->top().stringValue();
    else if (id == "right")
        stored = edited->right().stringValue();
    // Decimals are compared in their plain written form, so "12.50" reads back as "12.5" and " 1e3
    // " as "1000".
    EXPECT_EQ(stored, QString::fromUtf8(c.stored));
    EXPECT_EQ(document.isDocumentEdited(), c.edited);
    // Compared with the count taken before the edit, because filling the series may have reloaded
    // the table already.
    EXPECT_EQ(table.reloadCount() > reloads, c.edited);
}

// The number cases guard the way from the cell to the decimal. Twelve digits after the point are
// more than a float keeps, a double of 0.1 must become "0.1" and not its long binary expansion,
// and a comma makes the text invalid instead of being read as a decimal point.
INSTANTIATE_TEST_SUITE_P(
    Controller, CellEdits,
    testing::ValuesIn(std::vector<EditCase>{
        EditCase{"HeightAboveAllMovesLast",
                 0,
                 0,
                 "height",
                 QString("12"),
                 {"p2", "p3", "p1"},
                 "12",
                 true},
        EditCase{"DecreasingHeightAboveAllMovesFirst",
                 1,
                 2,
                 "height",
                 QString("12"),
                 {"p1", "p3", "p2"},
                 "12",
                 true},
        EditCase{"DecreasingHeightBelowAllMovesLast",
                 1,
                 0,
                 "height",
                 QString("0"),
                 {"p2", "p1", "p3"},
                 "0",
                 true},
        EditCase{
            "TypedTextIsExact", 0, 0, "top", QString("12.50"), {"p1", "p2", "p3"}, "12.5", true},
        EditCase{"TypedTextKeepsDigitsAFloatWouldLose",
                 0,
                 1,
                 "right",
                 QString("0.123456789012"),
                 {"p1", "p2", "p3"},
                 "0.123456789012",
                 true},
        EditCase{
            "TypedExponent", 0, 0, "height", QString(" 1e3 "), {"p2", "p3", "p1"}, "1000", true},
        EditCase{"DoubleKeepsItsShortestDigits", 0, 0, "top", 0.1, {"p1", "p2", "p3"}, "0.1", true},
        EditCase{"NoNumberKeepsTheOldValue",
                 0,
                 0,
                 "height",
                 QString("abc"),
                 {"p1", "p2", "p3"},
                 "1",
                 false},
        EditCase{"CommaIsNoNumber", 0, 0, "top", QString("1,5"), {"p1", "p2", "p3"}, "30", false},
        EditCase{"SampleText",
                 0,
                 0,
                 "sample",
                 QString("renamed"),
                 {"renamed", "p2", "p3"},
                 "renamed",
                 true}}),
    TestSupport::CaseName());

TEST_F(Table, EditOutsideTheRowsOrColumnsChangesNothing)
{
    serie.updateData({point("p1", "1")});
    // The only row is 0, so 1 and -1 are the nearest rows outside on either side.
    serie.tableViewSetObjectValue(table, QString("5"), column("height"), 1);
    serie.tableViewSetObjectValue(table, QString("5"), column("height"), -1);
    // The row exists here but the identifier belongs to none of the columns, so there is no value
    // to store into.
    serie.tableViewSetObjectValue(table, QString("5"), TableColumn{"colour", "?"}, 0);
    EXPECT_EQ(serie.dataArray()[0]->height().stringValue(), "1");
    EXPECT_FALSE(document.isDocumentEdited());
}

TEST_F(Table, ColumnNamesTitleTheColumnsInOrder)
{
    serie.changeColumnNames({"a", "b", "c", "d", "e"});
    // changeColumnNames gives the series its names, and this call writes them into the table's
    // headers.
    serie.setColumnNames();
    std::vector<QString> headers;
    for (const TableColumn &c : table.tableColumns())
        headers.push_back(c.identifier + "=" + c.headerTitle);
    EXPECT_EQ(headers,
              (std::vector<QString>{"sample=a", "height=b", "top=c", "left=d", "right=e"}));
    EXPECT_EQ(serie.columnNames(), (QStringList{"a", "b", "c", "d", "e"}));
}

TEST_F(Table, AnotherSeriesShowsItsOwnTitles)
{
    Controller other;
    // Both series work on the same controls, so the headers can show the titles of only one of
    // them at a time.
    other.setInterface(dictionary());
    other.changeColumnNames({"v", "w", "x", "y", "z"});
    serie.changeColumnNames({"a", "b", "c", "d", "e"});
    table.setDataSource(&serie);
    serie.setColumnNames();
    EXPECT_EQ(column("top").headerTitle, "c");
    // The table is pointed at the other series before that series writes its titles. The names
    // kept by the first series must survive this, as the last check shows.
    table.setDataSource(&other);
    other.setColumnNames();
    EXPECT_EQ(column("top").headerTitle, "x");
    EXPECT_EQ(serie.columnNames(), (QStringList{"a", "b", "c", "d", "e"}));
}

// --- The series text ---

TEST_F(Table, TextOfOnePoint)
{
    serie.changeColumnNames(Controller::defaultColumnTitles());
    // Fields are separated by tabs and every line, the last one included, ends in a carriage
    // return without a line feed.
    serie.updateData({point("s1", "12.5", "30", "20", "50")});
    EXPECT_EQ(serie.extractTXTData(),
              "Sample Name\tHeight/Age\tTop\tLeft\tRight\rs1\t12.5\t30\t20\t50\r");
}

TEST_F(Table, TextOfAnEmptySeriesIsTheHeaderLine)
{
    serie.changeColumnNames({"a", "b", "c", "d", "e"});
    // Without points the header line is still written, with its closing carriage return.
    EXPECT_EQ(serie.extractTXTData(), "a\tb\tc\td\te\r");
    EXPECT_EQ(serie.extractTXTBytes(), QByteArray("a\tb\tc\td\te\r"));
}

TEST_F(Table, TextIsUtf8WithNumbersInPlainForm)
{
    serie.changeColumnNames({QString::fromUtf8("S\xC3\xA9"), "H", "T", "L", "R"});
    // The negative height comes first in increasing order. Very small and very large numbers are
    // written out in full, so 1e30 becomes a 1 with 30 zeros and no exponent.
    serie.updateData({point("caf\xC3\xA9", "-0.0000001", "1e30", "0", "7"),
                      point("\xE6\x9D\xB1", "2", "1", "1", "1")});
    EXPECT_EQ(serie.extractTXTBytes(),
              QByteArray("S\xC3\xA9\tH\tT\tL\tR\r"
                         "caf\xC3\xA9\t-0.0000001\t1000000000000000000000000000000\t0\t7\r"
                         "\xE6\x9D\xB1\t2\t1\t1\t1\r"));
}

TEST_F(Table, TextOfRowsLongerThanTheRowsBetweenThem)
{
    // Rows far longer than their neighbours (long names that are not ASCII, numbers with many
    // zeros) between short ones: a writer that sized its text from some rows would run past it.
    std::vector<DataPoint *> points;
    // The expected text is built next to the points, row by row, and does not go through the code
    // under test.
    QByteArray expected = "a\tb\tc\td\te\r";
    const QByteArray longName = QByteArray(300, 'x') + "\xE6\x9D\xB1";
    // The heights are the row numbers, so sorting keeps the order in which the points are made.
    // One row in five is short and the four after it are long.
    for (int i = 0; i < 5 * 1024; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 5 == 0) {
            points.push_back(point(n.constData(), n.constData(), "1", "2", "3"));
            expected += n + "\t" + n + "\t1\t2\t3\r";
        } else {
            DataPoint *p = point(QByteArray(longName + n).constData(), n.constData());
            // The parts are digits, power of ten and sign: 1 and 40 give a 1 with 40 zeros, while
            // 1 and -40 give "0." followed by 39 zeros and a 1.
            p->setTop(DecimalNumber::fromParts(1, 40, false));
            p->setLeft(DecimalNumber::fromParts(1, -40, false));
            p->setRight(DecimalNumber::fromParts(3, 0, false));
            points.push_back(p);
            expected += longName + n + "\t" + n + "\t1" + QByteArray(40, '0') + "\t0." +
                        QByteArray(39, '0') + "1\t3\r";
        }
    }
    serie.changeColumnNames({"a", "b", "c", "d", "e"});
    serie.updateData(points);
    EXPECT_EQ(serie.extractTXTBytes(), expected);
}

TEST_F(Table, LongSeriesTextKeepsSeriesOrder)
{
    // Long series are written in parts: the parts must join in order, each line once.
    std::vector<DataPoint *> points;
    QByteArray expected = "a\tb\tc\td\te\r";
    // An odd number of rows cannot be split evenly into an even number of parts, so parts of
    // unequal length are covered too.
    for (int i = 0; i < 200003; ++i) {
        const QByteArray n = QByteArray::number(i);
        points.push_back(point(QByteArray("s" + n).constData(), n.constData(), "1", "2", "3"));
        expected += "s" + n + "\t" + n + "\t1\t2\t3\r";
    }
    serie.changeColumnNames({"a", "b", "c", "d", "e"});
    serie.updateData(points);
    // Comparing all the bytes catches a line that is lost, doubled or swapped where two parts
    // meet.
    EXPECT_EQ(serie.extractTXTBytes(), expected);
}

} // namespace

TEST_F(Table, AnEditedComponentIsCountedForTheCurvesAndOtherCellsAreNot)
{
    serie.updateData({point("p1", "1"), point("p2", "2")});
    // The revision counts changes to the three components, so only the difference from this
    // starting value matters.
    const std::uint64_t before = serie.compositionRevision();
    serie.tableViewSetObjectValue(table, QString("5"), column("height"), 0);
    // The height of 5 has moved p1 behind p2, so this renames p2. Neither the new order nor the
    // new name may count.
    serie.tableViewSetObjectValue(table, QString("renamed"), column("sample"), 0);
    // This is a component column, but the text is refused, so nothing changes and nothing is
    // counted.
    serie.tableViewSetObjectValue(table, QString("no number"), column("top"), 0);
    EXPECT_EQ(serie.compositionRevision(), before);
    for (const char *component : {"top", "left", "right"})
        serie.tableViewSetObjectValue(table, QString("7"), column(component), 1);
    // Each of the three accepted edits counts once: top, left and right go from 30, 20 and 50 to
    // 7.
    EXPECT_EQ(serie.compositionRevision(), before + 3);
}
