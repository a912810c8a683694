// SPDX-License-Identifier: GPL-3.0-or-later
// The document's answers to its windows: a resized plot window, and which menu items are on.
#include "MyDocument.h"

#include "UndoHistory.h"

#include "platform/Controls.h"
#include "platform/Parallel.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"

// Works out the new scale once, hands it to the points in parallel, and redraws after they have
// it. Without a plot view there is nothing to update.
void MyDocument::windowDidResize()
{
    if (!m_plotView)
        return;
    ++m_archiveRevision;
    const float ratio = roundedCanvasScaleOf(*m_plotView);
    const std::vector<View *> &views = m_plotView->subviews();
    Parallel::forParts(views.size(), 65536, [&](std::size_t, std::size_t first, std::size_t last) {
        // The subviews also include views that are not points, which the cast skips.
        for (std::size_t i = first; i < last; ++i)
            if (auto *point = dynamic_cast<DataPoint *>(views[i]))
                point->setViewRatio(ratio);
    });
    drawFiles();
}

// Takes the action by value because it trims it: "undo:" and "undo" are treated alike.
bool MyDocument::validateMenuItem(QString action) const
{
    if (action.endsWith(QLatin1Char(':')))
        action.chop(1);
    if (action == QLatin1String("selectAllPoints") ||
        action == QLatin1String("selectPointsFromSerie") || action == QLatin1String("exportPDF") ||
        action == QLatin1String("copy"))
        return !m_fileArray.empty();
    // These act on a chosen series, so they need a selected cell in the browser's first column.
    if (action == QLatin1String("removeFile") || action == QLatin1String("extractData") ||
        action == QLatin1String("densityContours") || action == QLatin1String("confidenceRegions"))
        return m_fileBrowser && m_fileBrowser->selectedCellInColumn(0) != nullptr;
    if (action == QLatin1String("makeSubset") || action == QLatin1String("addPointsToSerie"))
        return m_plotView && m_plotView->checkSelected();
    if (action == QLatin1String("undo"))
        return m_undoHistory->canUndo();
    if (action == QLatin1String("redo"))
        return m_undoHistory->canRedo();
    // Actions not listed above stay enabled, so a new one that needs a condition must be added
    // here.
    return true;
}
