// SPDX-License-Identifier: GPL-3.0-or-later
#include "MyDocument.h"

#include "plotview/PDFView.h"
#include "series/Controller.h"

// Applies a curve request to the selected series as one undoable edit, skipping requests equal to
// the current one.
bool MyDocument::setCurveRequestOfSelectedSerie(const CurveRequest &request)
{
    Controller *s = selectedSerie();
    if (!s)
        return false;
    if (s->curveRequest() == request)
        return true;
    // Opened before the setter so that undo gets the old request; it closes on return.
    const UndoStep step(*this, QStringLiteral("Change Curves"));
    s->setCurveRequest(request);
    updateChangeCount(ChangeKind::Done);
    if (m_plotView)
        m_plotView->setNeedsDisplay(true);
    return true;
}
