// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Geometry.h"
#include "Image.h"

#include <QString>
#include <QStringList>

#include <vector>

struct Event;
class Pasteboard;

/// The copy drag operation, the one a plot drag offers.
constexpr int DragOperationCopy = 1;

/// What a view that starts a drag answers while the drag runs.
class DraggingSource
{
public:
    virtual ~DraggingSource() = default;
    /// The operations offered to a destination in this application (local) or another one.
    virtual int draggingSourceOperationMaskForLocal(bool isLocal) = 0;
    /// The names of the files a destination folder is promised; none by default.
    virtual QStringList namesOfPromisedFilesDroppedAtDestination(const QString &destination);
};

/// Runs drags for the model. The desktop makes each a real drag; tests and the command-line
/// tool keep a record and end every drag with no destination (the image slides back).
class DragPresenter
{
public:
    virtual ~DragPresenter() = default;

    /// Drags image, its lower-left corner at `at` in the source view's coordinates, moved by
    /// offset, for the mouse-down event, with the data on pasteboard. Returns when the drag has
    /// ended; returns the operation a destination took, 0 when none took it.
    virtual int dragImage(const Image &image, Point at, Size offset, const Event &event,
                          Pasteboard &pasteboard, DraggingSource &source, bool slideBack) = 0;

    /// The presenter the desktop installed, or one that no destination answers.
    static DragPresenter &shared();
    /// Installs presenter (not owned); null restores the built-in one.
    static void setShared(DragPresenter *presenter);
};

/// Records every drag and lets none be dropped anywhere.
class RecordingDragPresenter : public DragPresenter
{
public:
    struct Drag
    {
        Image image;
        Point at;
        Size offset;
        Point eventLocation;
        QStringList types;
        DraggingSource *source = nullptr;
        bool slideBack = false;
        int localMask = 0;
        int externalMask = 0;
    };

    int dragImage(const Image &image, Point at, Size offset, const Event &event,
                  Pasteboard &pasteboard, DraggingSource &source, bool slideBack) override;
    const std::vector<Drag> &drags() const { return m_drags; }
    void clear() { m_drags.clear(); }

private:
    std::vector<Drag> m_drags;
};
