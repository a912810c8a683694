// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Prefetch.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

class QIODevice;
class QPainter;
class QPaintDevice;
struct Event;

/// What a view draws with: the painter, set up so that one unit is one unit of the view's
/// coordinates with y up, and whether the output is the screen or a printer or PDF.
struct DrawContext
{
    QPainter &painter;
    bool drawingToScreen = true;
};

/// A light view: a frame in its superview's coordinates (origin lower left, y up), ordered
/// subviews that it does not own, a tooltip, a needs-display flag and its own drawing.
class View
{
public:
    View();
    explicit View(const Rect &frame);
    virtual ~View();
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect &frame)
    {
        // By bits: -0 and 0, equal as numbers, are other frames to whoever draws them.
        if (std::memcmp(&frame, &m_frame, sizeof(Rect)) == 0)
            return;
        m_frame = frame;
        if (countsInLayout())
            noteLayoutChange();
    }
    void setFrameSize(Size size);
    /// Origin (0, 0) and the frame's size.
    Rect bounds() const { return Rect{0.0f, 0.0f, m_frame.width, m_frame.height}; }

    View *superview() const { return m_superview; }
    /// In drawing order; the last is drawn on top.
    const std::vector<View *> &subviews() const;
    /// Appends view on top, taking it from its previous superview first. When memory runs out
    /// (std::bad_alloc) the view has not moved.
    void addSubview(View *view);
    /// addSubview for each view in order. Views that already are the top subviews in this
    /// order stay as they are, which is what adding them again would leave, in one pass. When
    /// memory runs out (std::bad_alloc) no view has moved.
    template <typename T> void addSubviews(const std::vector<T *> &views);
    /// Constant time; many removals in a row cost one compaction of the superview's list.
    void removeFromSuperview();
    /// Puts a view that removeFromSuperview took from superview back at its place, for an edit
    /// that fails after taking it. Only while nothing has been added to or compacted in
    /// superview's list since the view left it: its place is then still empty.
    void returnToSuperview(View *superview);
    /// Every subview leaves, in one pass over them.
    void removeAllSubviews();
    bool isDescendantOf(const View *view) const;

    /// Whether where the view lies counts for what lies under a point of its superview: one
    /// that does not count (it draws nothing, or is no more than a mark) comes, goes and moves
    /// without a change in the superview's subviewLayoutGeneration.
    virtual bool countsInLayout() const { return true; }
    /// Counts the changes to where the subviews lie: one that shows added, taken away or put
    /// elsewhere in the order, its frame changed, or one shown or hidden. Between two equal
    /// counts the same subviews lie at the same places. Read on the view's own thread; the
    /// changes may be made on any (each only tells that there was one).
    std::uint64_t subviewLayoutGeneration() const;

    virtual QString toolTip() const;
    void setToolTip(const QString &toolTip);

    bool needsDisplay() const { return m_extra && m_extra->needsDisplay; }
    /// A view's first redraw request may allocate (std::bad_alloc) where it has no subviews or
    /// tooltip yet; none after.
    void setNeedsDisplay(bool flag);
    /// Counts the redraw requests, so that callers and tests can tell that one was made.
    unsigned displayRequests() const { return m_extra ? m_extra->displayRequests : 0; }

    /// Draws the view's own content in its own coordinates.
    virtual void drawRect(DrawContext &context, const Rect &dirtyRect);
    /// Draws the view, then its subviews over it, each in its own coordinates.
    virtual void display(DrawContext &context);

    /// Renders the view and its subviews into painter, mapping rect (in view coordinates) onto
    /// target (in the painter's device coordinates, y down).
    void renderInto(QPainter &painter, const Rect &rect, const QRectF &target,
                    bool drawingToScreen);
    /// A one-page PDF of rect, one unit a point, drawn as for output that is not the screen.
    QByteArray dataWithPDFInsideRect(const Rect &rect);
    /// The same PDF written to device as it is made; false when a write failed.
    bool writePDFInsideRect(const Rect &rect, QIODevice &device);
    /// A raster of rect at pixelSize, drawn as for the screen; transparent where nothing is drawn.
    QImage imageOfRect(const Rect &rect, QSize pixelSize, bool drawingToScreen = true);

    /// rect in this view's coordinates, expressed in view's coordinates (a view this one is in).
    Rect convertRectToView(const Rect &rect, const View *view) const;

    // Events. A view that does not handle one hands it to its superview.
    virtual void mouseDown(const Event &event);
    virtual void mouseDragged(const Event &event);
    virtual void mouseUp(const Event &event);
    virtual void keyDown(const Event &event);
    virtual void keyUp(const Event &event);
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool acceptsFirstMouse(const Event &) const { return false; }
    /// The deepest view under point (in the superview's coordinates, or the frame's for a view
    /// without one), looking at the topmost subviews first; nullptr when point is outside.
    View *hitTest(Point point);

protected:
    /// Runs when a redraw is asked for; the canvas tells the window that shows it.
    virtual void displayRequested() {}
    /// Tells the superview that this view's place or showing changed.
    void noteLayoutChange() const;

private:
    bool isOnTop(const View *view, std::size_t fromTop) const;
    /// removeFromSuperview without telling the superview's layout.
    void detach();
    /// What addSubviews learns of the order of the views that count as it moves them.
    struct OrderCheck
    {
        std::size_t oldSize = 0;
        std::size_t first = SIZE_MAX;
        std::size_t last = 0;
        bool changed = false;
    };
    /// addSubview, room already made, telling check instead of the layout.
    void moveOnTop(View *view, OrderCheck &check);
    /// Tells the layout if the views that count are not in the order they were.
    void endMoves(const OrderCheck &check);

    struct Extra
    {
        std::vector<View *> subviews;
        QString toolTip;
        std::size_t holes = 0;
        std::size_t firstHole = 0; // meaningful while holes > 0
        // Set by any thread; folded into the count by the one that reads it.
        std::atomic<bool> layoutChanged{false};
        std::uint64_t layoutGeneration = 0;
        // Here, not in every view: only the canvases are ever asked to redraw, and a view's
        // last bytes are its subclass's (a data point's flags and style).
        unsigned displayRequests = 0;
        bool needsDisplay = false;
    };
    Extra &extra();
    void compactSubviews() const;

    Rect m_frame;
    View *m_superview = nullptr;
    // Only views that have subviews or a tooltip, or are asked to redraw, pay for it.
    mutable std::unique_ptr<Extra> m_extra;
    std::uint32_t m_indexInSuperview = 0;
};

template <typename T> void View::addSubviews(const std::vector<T *> &views)
{
    static_assert(std::is_base_of_v<View, T>);
    const std::size_t n = views.size();
    bool onTop = n > 0;
    for (std::size_t i = 0; onTop && i < n; ++i)
        onTop = isOnTop(views[i], n - i);
    if (onTop)
        return;
    // Holes left by views that went are closed first: closed after, every view added here
    // would have to learn its new place again.
    compactSubviews();
    // Room for every view first (one taken from this view leaves a hole and goes on top): a
    // list that cannot grow then fails before any view moves, never with one half added.
    std::size_t added = 0;
    for (const T *view : views)
        added += view && view != this;
    Extra &e = extra();
    const std::size_t needed = e.subviews.size() + added;
    if (needed > e.subviews.capacity())
        e.subviews.reserve(std::max(needed, 2 * e.subviews.capacity()));
    // Each view is read, and its old place in the list written: both asked for ahead. Views
    // that count put on top of views that do not (a legend redrawn on each pass) change no
    // layout.
    OrderCheck check;
    check.oldSize = e.subviews.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 * kPrefetchAhead < n)
            __builtin_prefetch(views[i + 2 * kPrefetchAhead]);
        if (i + kPrefetchAhead < n)
            if (const View *next = views[i + kPrefetchAhead]; next && next->m_superview == this)
                __builtin_prefetch(&e.subviews[next->m_indexInSuperview], 1);
        moveOnTop(views[i], check);
    }
    endMoves(check);
}
