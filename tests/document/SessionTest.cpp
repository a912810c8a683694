// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditingFixture.h"
#include "platform/Event.h"
#include "textimport/TXTParser.h"

#include <QTemporaryDir>

namespace {

/// A whole session on the core alone, driven through events as the windows drive it.
class Session : public EditingFixture
{
protected:
    void import(const QString &name, const QByteArray &text)
    {
        panels.script({PanelOKButton, {TestSupport::writeFile(dir, name, text)}});
        document.addFile(nullptr);
        document.txtParser()->parseTXT(nullptr);
    }
    void band(Point from, Point to, std::uint32_t flags = 0)
    {
        PDFView &canvas = *document.plotView();
        canvas.sendEvent(Event::mouseDown(from, flags));
        canvas.sendEvent(
            Event::mouseDragged(Point{(from.x + to.x) / 2, (from.y + to.y) / 2}, flags));
        canvas.sendEvent(Event::mouseDragged(to, flags));
        canvas.sendEvent(Event::mouseUp(to, flags));
    }
    void click(const QString &sample, std::uint32_t flags = 0)
    {
        const DataPoint *p = point(sample);
        ASSERT_NE(p, nullptr) << sample.toStdString();
        const Point at{p->Xlocation(), p->Ylocation()};
        document.plotView()->sendEvent(Event::mouseDown(at, flags));
        document.plotView()->sendEvent(Event::mouseUp(at, flags));
    }
    QStringList selectedNames() const
    {
        QStringList all;
        for (const Controller *serie : document.fileArray())
            for (const DataPoint *p : serie->dataArray())
                if (p->checkSelected())
                    all << p->sample();
        return all;
    }
    /// The browser's action: select a row and show it.
    void chooseRow(int row)
    {
        document.fileBrowser()->selectRow(row, 0);
        document.chooseFiles();
    }

    QTemporaryDir dir;
};

TEST_F(Session, ImportSelectRegroupDeleteRenameAndSort)
{
    // Top-rich samples sit near the apex (163, 265), Left-rich ones near the lower left corner,
    // Right-rich ones near the lower right corner of a 340-wide canvas.
    import("granites.txt", "Sample\tAge\tSiO2\tFeO\tMgO\r"
                           "g1\t3\t8\t1\t1\r"
                           "g2\t1\t7\t2\t1\r"
                           "g3\t2\t2\t6\t2\r");
    import("basalts.txt", "Sample\tAge\tSiO2\tFeO\tMgO\r"
                          "b1\t5\t1\t8\t1\r"
                          "b2\t4\t1\t1\t8\r"
                          "b3\t6\t7.5\t1\t1.5\r");
    EXPECT_EQ(contents(), (QStringList{"granites: g2 g3 g1", "basalts: b2 b1 b3"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(document.changeCount(), 2);

    // A rubber band round the apex.
    band({230, 330}, {100, 230});
    EXPECT_EQ(selectedNames(), (QStringList{"g2", "g1", "b3"}));
    EXPECT_EQ(document.plotView()->dragRect(), Rect{});
    EXPECT_EQ(document.changeCount(), 2);

    document.makeSubset();
    EXPECT_EQ(contents(), (QStringList{"granites: g3", "basalts: b2 b1", "New subset: g2 g1 b3"}));
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_TRUE(selectedNames().isEmpty());
    EXPECT_EQ(document.changeCount(), 3);

    // Both basalts into the granites: the basalts go, the granites keep row 0.
    chooseRow(0);
    click("b1");
    click("b2", Event::ShiftKeyMask);
    EXPECT_EQ(selectedNames(), (QStringList{"b2", "b1"}));
    document.addPointsToSerie();
    EXPECT_EQ(contents(), (QStringList{"granites: g3 b2 b1", "New subset: g2 g1 b3"}));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(document.changeCount(), 5);
    const Controller &granites = *document.fileArray()[0];
    EXPECT_EQ(point("b1")->color(), granites.color());

    // A band round the lower left corner, then the Delete key on the canvas.
    band({60, 100}, {130, 150});
    EXPECT_EQ(selectedNames(), (QStringList{"g3", "b1"}));
    document.plotView()->sendEvent(Event::keyDown(Event::deleteKeyCharacters()));
    document.plotView()->sendEvent(Event::keyUp(Event::deleteKeyCharacters()));
    EXPECT_EQ(contents(), (QStringList{"granites: b2", "New subset: g2 g1 b3"}));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(document.changeCount(), 6);
    EXPECT_EQ(point("g3"), nullptr);

    chooseRow(1);
    document.changeFileName();
    EXPECT_EQ(document.serieNameField()->stringValue(), "New subset");
    document.serieNameField()->setStringValue("Apex");
    document.changeName();
    EXPECT_EQ(document.changeCount(), 7);

    document.sortButton()->selectItemAtIndex(1);
    document.sortData();
    EXPECT_EQ(contents(), (QStringList{"granites: b2", "Apex: b3 g1 g2"}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(document.changeCount(), 8);
    expectSeriesConsistent();
    EXPECT_EQ(canvasNames().size(), 4);
}

} // namespace
