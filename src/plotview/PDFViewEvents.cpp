// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFView.h"

#include "PlotDocument.h"
#include "platform/Document.h"
#include "platform/Event.h"
#include "platform/Pasteboard.h"
#include "points/DataPoint.h"

#include <typeinfo>

namespace {
/// The subview as a point, or nullptr. Almost every subview is exactly a point: one type
/// comparison then stands in for the general cast.
inline DataPoint *asPoint(View *view)
{
    return typeid(*view) == typeid(DataPoint) ? static_cast<DataPoint *>(view)
                                              : dynamic_cast<DataPoint *>(view);
}

/// Sends message to every subview that is a point, in order. A million points lie far apart
/// in memory: asking for the next ones ahead keeps the pass from waiting on each in turn.
template <typename Message> void forEachPoint(const std::vector<View *> &children, Message message)
{
    constexpr std::size_t kAhead = 8;
    const std::size_t n = children.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n)
            __builtin_prefetch(children[i + kAhead]);
        if (DataPoint *point = asPoint(children[i]))
            message(*point);
    }
}

void makeFirstResponder(WindowState *window)
{
    if (window)
        window->firstResponder = QStringLiteral("plotView");
}

/// One rubber-band axis: from the origin towards the pointer, stopping at 1 on the low side
/// and one unit short of the canvas on the high side.
void clampAxis(float origin, float destination, float extent, float &start, float &length)
{
    if (origin > destination) {
        start = destination;
        length = origin - destination;
        if (start < 0.0f) {
            start = 1.0f;
            length = origin - 1.0f;
        }
    } else {
        start = origin;
        length = destination - origin;
        if (start + length > extent)
            length = extent - start - 1.0f;
    }
}
} // namespace

void PDFView::sendEvent(const Event &event)
{
    switch (event.type) {
    case Event::Type::LeftMouseDown: {
        ++m_selectionRevision;
        const Rect f = frame();
        View *target =
            hitTest(Point{event.locationInCanvas.x + f.x, event.locationInCanvas.y + f.y});
        (target ? target : this)->mouseDown(event);
        break;
    }
    // A point handles only the mouse-down; what follows travels on to the canvas.
    case Event::Type::LeftMouseDragged:
        mouseDragged(event);
        break;
    case Event::Type::LeftMouseUp:
        mouseUp(event);
        break;
    case Event::Type::KeyDown:
        keyDown(event);
        break;
    case Event::Type::KeyUp:
        keyUp(event);
        break;
    }
}

void PDFView::mouseDown(const Event &event)
{
    if (event.modifierFlags == Event::CommandKeyMask) {
        deselectAll();
        dragPlot(event);
        return;
    }
    if (event.modifierFlags != Event::ShiftKeyMask)
        deselectAll();
    m_isDragging = true;
    m_draggingOrigin = event.locationInCanvas;
}

void PDFView::mouseDragged(const Event &event)
{
    if (!m_isDragging) {
        setNeedsDisplay(true);
        return;
    }
    m_draggingDestination = event.locationInCanvas;
    const Rect b = bounds();
    Rect r;
    clampAxis(m_draggingOrigin.x, m_draggingDestination.x, b.width, r.x, r.width);
    clampAxis(m_draggingOrigin.y, m_draggingDestination.y, b.height, r.y, r.height);
    m_dragRect = r;
    setNeedsDisplay(true);
}

void PDFView::mouseUp(const Event &)
{
    if (m_isDragging) {
        ++m_selectionRevision;
        const Rect band = m_dragRect;
        // The legend symbols of the last pass are subviews too and take the message.
        forEachPoint(subviews(), [&band](DataPoint &point) { point.checkHighlight(band); });
    }
    m_isDragging = false;
    m_dragRect = Rect{};
    setNeedsDisplay(true);
    makeFirstResponder(m_window);
}

void PDFView::keyDown(const Event &event)
{
    if (event.characters == Event::deleteKeyCharacters() && m_documentController)
        m_documentController->deleteSelectedFiles();
    displayNow();
}

void PDFView::keyUp(const Event &)
{
    setNeedsDisplay(true);
}

void PDFView::deselectAll()
{
    forEachPoint(subviews(), [](DataPoint &point) { point.deselect(); });
    ++m_selectionRevision;
    m_isDragging = false;
    setNeedsDisplay(true);
    makeFirstResponder(m_window);
}

void PDFView::deselectAllAfterSeriesDeselected()
{
    for (DataPoint *symbol : m_legendSubviewArray)
        symbol->deselect();
    ++m_selectionRevision;
    m_isDragging = false;
    setNeedsDisplay(true);
    makeFirstResponder(m_window);
}

void PDFView::selectAllPoints(Control *)
{
    forEachPoint(subviews(), [](DataPoint &point) { point.select(); });
    ++m_selectionRevision;
    m_isDragging = false;
    setNeedsDisplay(true);
    makeFirstResponder(m_window);
}

bool PDFView::checkSelected() const
{
    for (View *child : subviews())
        if (const DataPoint *point = asPoint(child); point && point->checkSelected())
            return true;
    return false;
}

void PDFView::displayNow()
{
    ++m_immediateDisplays;
    if (m_displayNow)
        m_displayNow();
    else
        setNeedsDisplay(true);
}

void PDFView::dragPlot(const Event &event)
{
    const Rect b = bounds();
    QByteArray pdf = plotPDF();
    QImage raster = imageOfRect(b, QSize(int(b.width), int(b.height)), false);
    const Image image(std::move(pdf), std::move(raster), Size{b.width, b.height});
    Pasteboard &pasteboard = Pasteboard::dragPasteboard();
    pasteboard.declareTypes({Pasteboard::PDFType}, this);
    pasteboard.setData(plotPDF(), Pasteboard::PDFType);
    DragPresenter::shared().dragImage(image, Point{0.0f, 0.0f}, Size{0.0f, 0.0f}, event, pasteboard,
                                      *this, true);
}

int PDFView::draggingSourceOperationMaskForLocal(bool)
{
    return DragOperationCopy;
}

QStringList PDFView::namesOfPromisedFilesDroppedAtDestination(const QString &)
{
    return {m_window ? m_window->title : QString()};
}
