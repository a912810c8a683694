// SPDX-License-Identifier: GPL-3.0-or-later
#include "View.h"

#include "Event.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace {
const std::vector<View *> &emptyList()
{
    static const std::vector<View *> empty;
    return empty;
}
} // namespace

View::View() = default;

View::View(const Rect &frame) : m_frame(frame) {}

View::~View()
{
    removeFromSuperview();
    if (m_extra)
        for (View *child : m_extra->subviews)
            if (child)
                child->m_superview = nullptr;
}

View::Extra &View::extra()
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

void View::setFrameSize(Size size)
{
    Rect frame = m_frame;
    frame.width = size.width;
    frame.height = size.height;
    setFrame(frame);
}

void View::compactSubviews() const
{
    if (!m_extra || m_extra->holes == 0)
        return;
    // Only what lies after the first hole moves: removing the views on top costs only them.
    auto &list = m_extra->subviews;
    const auto from = list.begin() + std::ptrdiff_t(m_extra->firstHole);
    list.erase(std::remove(from, list.end(), nullptr), list.end());
    for (std::size_t i = m_extra->firstHole; i < list.size(); ++i)
        list[i]->m_indexInSuperview = std::uint32_t(i);
    m_extra->holes = 0;
}

const std::vector<View *> &View::subviews() const
{
    if (!m_extra)
        return emptyList();
    compactSubviews();
    return m_extra->subviews;
}

void View::addSubview(View *view)
{
    if (!view || view == this)
        return;
    // Room first: a list that cannot grow fails before the view has left its old place.
    Extra &e = extra();
    if (e.subviews.size() == e.subviews.capacity())
        e.subviews.reserve(std::max<std::size_t>(4, 2 * e.subviews.capacity()));
    view->removeFromSuperview();
    view->m_superview = this;
    view->m_indexInSuperview = std::uint32_t(e.subviews.size());
    e.subviews.push_back(view);
    if (view->countsInLayout())
        view->noteLayoutChange();
}

bool View::isOnTop(const View *view, std::size_t fromTop) const
{
    if (!view || view->m_superview != this)
        return false;
    compactSubviews();
    const auto &list = m_extra->subviews;
    return fromTop <= list.size() && view->m_indexInSuperview == list.size() - fromTop;
}

void View::moveOnTop(View *view, OrderCheck &check)
{
    if (!view || view == this)
        return;
    Extra &e = *m_extra;
    if (view->m_superview == this) {
        if (view->countsInLayout()) {
            // The views that count keep their order if they come in it, each from a place
            // after the last one's, and no view that counts stays above the first.
            const std::size_t at = view->m_indexInSuperview;
            if (at >= check.oldSize || (check.first != SIZE_MAX && at <= check.last))
                check.changed = true;
            if (check.first == SIZE_MAX)
                check.first = at;
            check.last = at;
        }
        view->detach();
    } else {
        check.changed = check.changed || view->countsInLayout();
        view->removeFromSuperview();
    }
    view->m_superview = this;
    view->m_indexInSuperview = std::uint32_t(e.subviews.size());
    e.subviews.push_back(view);
}

void View::endMoves(const OrderCheck &check)
{
    bool changed = check.changed;
    // Between the first view moved and the old top lie the holes it and the others left, and
    // the views that stayed: only views that do not count may be among them.
    if (!changed && check.first != SIZE_MAX)
        for (std::size_t j = check.first; j < check.oldSize && !changed; ++j)
            if (const View *view = m_extra->subviews[j])
                changed = view->countsInLayout();
    if (changed)
        m_extra->layoutChanged.store(true, std::memory_order_relaxed);
}

void View::removeFromSuperview()
{
    if (!m_superview)
        return;
    if (countsInLayout())
        noteLayoutChange();
    detach();
}

void View::detach()
{
    if (!m_superview)
        return;
    Extra &e = *m_superview->m_extra;
    e.subviews[m_indexInSuperview] = nullptr;
    e.firstHole =
        e.holes == 0 ? m_indexInSuperview : std::min<std::size_t>(e.firstHole, m_indexInSuperview);
    ++e.holes;
    m_superview = nullptr;
}

void View::returnToSuperview(View *superview)
{
    Extra &e = *superview->m_extra;
    e.subviews[m_indexInSuperview] = this;
    m_superview = superview;
    // The first hole may now be a later one: compacting from this one still finds it.
    --e.holes;
    // Whoever keeps the layout looks again, as after the removal.
    if (countsInLayout())
        noteLayoutChange();
}

void View::removeAllSubviews()
{
    if (!m_extra)
        return;
    for (View *view : m_extra->subviews)
        if (view)
            view->m_superview = nullptr;
    if (!m_extra->subviews.empty())
        m_extra->layoutChanged.store(true, std::memory_order_relaxed);
    m_extra->subviews.clear();
    m_extra->holes = 0;
}

void View::noteLayoutChange() const
{
    if (!m_superview)
        return;
    // Read before it is written: a million points moved on all cores then share the line
    // instead of taking it from each other.
    std::atomic<bool> &changed = m_superview->m_extra->layoutChanged;
    if (!changed.load(std::memory_order_relaxed))
        changed.store(true, std::memory_order_relaxed);
}

std::uint64_t View::subviewLayoutGeneration() const
{
    if (!m_extra)
        return 0;
    if (m_extra->layoutChanged.exchange(false, std::memory_order_relaxed))
        ++m_extra->layoutGeneration;
    return m_extra->layoutGeneration;
}

bool View::isDescendantOf(const View *view) const
{
    for (const View *v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

QString View::toolTip() const
{
    return m_extra ? m_extra->toolTip : QString();
}

void View::setToolTip(const QString &toolTip)
{
    if (toolTip.isEmpty() && !m_extra)
        return;
    extra().toolTip = toolTip;
}

void View::setNeedsDisplay(bool flag)
{
    if (!flag) {
        if (m_extra)
            m_extra->needsDisplay = false;
        return;
    }
    Extra &e = extra();
    e.needsDisplay = true;
    ++e.displayRequests;
    displayRequested();
}

void View::drawRect(DrawContext &, const Rect &) {}

void View::display(DrawContext &context)
{
    drawRect(context, bounds());
    if (m_extra)
        m_extra->needsDisplay = false;
    for (View *child : subviews()) {
        QPainter &painter = context.painter;
        painter.save();
        painter.translate(child->m_frame.x, child->m_frame.y);
        child->display(context);
        painter.restore();
    }
}

void View::renderInto(QPainter &painter, const Rect &rect, const QRectF &target,
                      bool drawingToScreen)
{
    if (rect.isEmpty())
        return;
    painter.save();
    // Device y grows downward; ours grows upward from the lower-left corner of rect.
    painter.translate(target.left(), target.bottom());
    painter.scale(target.width() / rect.width, -target.height() / rect.height);
    painter.translate(-rect.x, -rect.y);
    painter.setClipRect(rect.toQRectF(), Qt::IntersectClip);
    DrawContext context{painter, drawingToScreen};
    display(context);
    painter.restore();
}

QByteArray View::dataWithPDFInsideRect(const Rect &rect)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    writePDFInsideRect(rect, buffer);
    return data;
}

bool View::writePDFInsideRect(const Rect &rect, QIODevice &device)
{
    QPdfWriter writer(&device);
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Corvane"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(rect.width, rect.height), QPageSize::Point, QString(),
                                 QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    renderInto(painter, rect, QRectF(0, 0, rect.width, rect.height), false);
    return painter.end();
}

QImage View::imageOfRect(const Rect &rect, QSize pixelSize, bool drawingToScreen)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderInto(painter, rect, QRectF(0, 0, pixelSize.width(), pixelSize.height()), drawingToScreen);
    return image;
}

Rect View::convertRectToView(const Rect &rect, const View *view) const
{
    Rect result = rect;
    for (const View *v = this; v && v != view; v = v->m_superview) {
        result.x += v->m_frame.x;
        result.y += v->m_frame.y;
    }
    return result;
}

void View::mouseDown(const Event &event)
{
    if (m_superview)
        m_superview->mouseDown(event);
}

void View::mouseDragged(const Event &event)
{
    if (m_superview)
        m_superview->mouseDragged(event);
}

void View::mouseUp(const Event &event)
{
    if (m_superview)
        m_superview->mouseUp(event);
}

void View::keyDown(const Event &event)
{
    if (m_superview)
        m_superview->keyDown(event);
}

void View::keyUp(const Event &event)
{
    if (m_superview)
        m_superview->keyUp(event);
}

View *View::hitTest(Point point)
{
    const Rect f = m_frame;
    // Lower and left edges belong to the view, upper and right ones to its neighbours.
    if (!(point.x >= f.x && point.x < f.maxX() && point.y >= f.y && point.y < f.maxY()))
        return nullptr;
    const Point local{point.x - f.x, point.y - f.y};
    const std::vector<View *> &children = subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (View *hit = (*it)->hitTest(local))
            return hit;
    return this;
}
