// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentFileFixture.h"

#include "platform/Controls.h"
#include "plotview/PDFView.h"

namespace {

// Drives a whole document from the fixture and looks at its canvas and menu. Data sets go in
// through performAddFiles, the window or the selection is then changed, and the result is read
// back from the canvas's subviews or from validateMenuItem.
class WindowEvents : public DocumentFileFixture
{
};

TEST_F(WindowEvents, AResizedCanvasScalesEveryPointAndLegendSymbol)
{
    const std::unique_ptr<MyDocument> document = newDocument();
    document->performAddFiles(
        dataSet("a", {{"a1", "1", "1", "2", "3"}, {"a2", "2", "3", "2", "1"}}));
    document->performAddFiles(dataSet("b", {{"b1", "1", "5", "2", "3"}}));
    PDFView &canvas = *document->plotView();
    // Each expected ratio is side / 340: 680 gives 2, 170 gives 0.5. Ending at 340 shows that
    // earlier resizes leave nothing behind.
    for (const auto &[side, scale] : {std::pair{680.0f, 2.0f}, {170.0f, 0.5f}, {340.0f, 1.0f}}) {
        canvas.setFrameSize(Size{side, side});
        document->windowDidResize();
        int points = 0;
        for (View *view : canvas.subviews())
            if (const auto *point = dynamic_cast<const DataPoint *>(view)) {
                EXPECT_EQ(point->sizeRatio(), scale) << side;
                ++points;
            }
        // Three rows were added: a1, a2 and b1. Without this count, a canvas holding no DataPoint
        // would pass.
        EXPECT_GE(points, 3) << side;
    }
}

TEST_F(WindowEvents, MenuItemsFollowTheSeriesTheSelectedRowAndTheSelectedPoints)
{
    const std::unique_ptr<MyDocument> document = newDocument();
    const QStringList needSeries = {
        "copy:", "exportPDF:", "selectAllPoints:", "selectPointsFromSerie:"};
    for (const QString &action : needSeries)
        EXPECT_FALSE(document->validateMenuItem(action)) << action.toStdString();
    EXPECT_TRUE(document->validateMenuItem("saveDocument:"));

    document->performAddFiles(dataSet("a", {{"a1", "1", "1", "2", "3"}}));
    for (const QString &action : needSeries)
        EXPECT_TRUE(document->validateMenuItem(action)) << action.toStdString();
    EXPECT_TRUE(document->validateMenuItem("removeFile:"));
    // The file is still in the document here; only the browser's row changes, and that alone turns
    // removeFile: off.
    document->fileBrowser()->selectRow(-1, 0);
    EXPECT_FALSE(document->validateMenuItem("removeFile:"));
    EXPECT_FALSE(document->validateMenuItem("extractData:"));

    EXPECT_FALSE(document->validateMenuItem("makeSubset:"));
    // Selecting one point is the only change between the two makeSubset: answers.
    document->fileArray()[0]->dataArray()[0]->select();
    EXPECT_TRUE(document->validateMenuItem("makeSubset:"));
    EXPECT_TRUE(document->validateMenuItem("addPointsToSerie"));
}

} // namespace
