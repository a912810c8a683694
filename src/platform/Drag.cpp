// SPDX-License-Identifier: GPL-3.0-or-later
#include "Drag.h"

#include "Event.h"
#include "Pasteboard.h"
#include "Services.h"

// Passes each drag to the presenter installed in Services, or to a built-in one that returns 0, no
// operation taken, when none is installed. The recording presenter also returns 0, but first
// stores what it was given.
QStringList DraggingSource::namesOfPromisedFilesDroppedAtDestination(const QString &)
{
    return {};
}

namespace {
/// Without a desktop no destination takes a drag, and nothing is kept of it.
class NoDestinationPresenter : public DragPresenter
{
public:
    int dragImage(const Image &, Point, Size, const Event &, Pasteboard &, DraggingSource &,
                  bool) override
    {
        return 0;
    }
};
} // namespace

DragPresenter &DragPresenter::shared()
{
    static NoDestinationPresenter builtIn;
    // Looked up on each call, so installing or clearing a presenter takes effect at the next call.
    DragPresenter *installed = Services::installed().drags;
    return installed ? *installed : builtIn;
}

void DragPresenter::setShared(DragPresenter *presenter)
{
    Services::installed().drags = presenter;
}

int RecordingDragPresenter::dragImage(const Image &image, Point at, Size offset, const Event &event,
                                      Pasteboard &pasteboard, DraggingSource &source,
                                      bool slideBack)
{
    // The source is kept as a bare pointer: it must outlive any use of it through the record.
    m_drags.push_back(Drag{image, at, offset, event.locationInCanvas, pasteboard.types(), &source,
                           slideBack, source.draggingSourceOperationMaskForLocal(true),
                           source.draggingSourceOperationMaskForLocal(false)});
    return 0;
}
