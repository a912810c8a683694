// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanvasWidget.h"

#include "platform/Event.h"
#include "plotview/PDFView.h"
#include "points/DataPoint.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>

namespace {
/// Above this many shown points a resize first draws the last picture scaled.
constexpr std::size_t kDeferredResizeSubviews = 20000;
} // namespace

// Tooltips that look like markup are shown as rich text, so the text is escaped and put in a
// paragraph of our own: "a<b" is shown with its sign. The pre style keeps runs of spaces and line
// breaks and stops wrapping.
QString plainTextToolTip(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

CanvasWidget::CanvasWidget(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background before a paint, so paintEvent has to cover every pixel
    // itself; it fills the whole widget white first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a button down tell the status line what lies under the pointer.
    setMouseTracking(true);
    // Each start() begins the 120 ms again, so settleSize runs once after a run of resizes, not
    // for each of them.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(120);
    connect(&m_resizeTimer, &QTimer::timeout, this, &CanvasWidget::settleSize);
}

// When resized is given it is called with the new side in place of setFrameSize. settleSize calls
// it on a worker thread, so a handler must not touch widgets or rely on running in the event
// loop's thread.
void CanvasWidget::setCanvas(PDFView *canvas, ResizeHandler resized)
{
    m_canvas = canvas;
    m_resized = std::move(resized);
    m_stale = true;
    applySize();
}

// A scroll area puts its widget inside its viewport, so the area is the parent's parent. Null when
// this widget is not the one the area scrolls; callers then go by the widget's own size.
QScrollArea *CanvasWidget::scrollArea() const
{
    QWidget *viewport = parentWidget();
    auto *area = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == this ? area : nullptr;
}

// The canvas's side at zoom 1, at least 1. applySize gives the canvas this side whatever the zoom,
// so zooming enlarges the picture without placing the points again.
int CanvasWidget::baseSide() const
{
    if (const QScrollArea *area = scrollArea()) {
        // The room without scroll bars: scroll bars that come with a zoom change no size.
        const QSize room = area->maximumViewportSize();
        return qMax(1, qMin(room.width(), room.height()));
    }
    return qMax(1, qMin(width(), height()));
}

// The side shown on screen, in widget pixels: a base side of 600 at zoom 1.25 gives 750. The exact
// comparison holds because 1.0 is stored as it is, from the steps or the clamp.
int CanvasWidget::side() const
{
    if (m_zoom == 1.0)
        return qMax(1, qMin(width(), height()));
    return qMax(1, int(std::lround(baseSide() * m_zoom)));
}

// anchor is in this widget's coordinates. With a 600 x 600 viewport, unscrolled, going from zoom 1
// to 2 about (150, 300): the point lies at fractions 0.25 and 0.5, the canvas becomes 1200 wide,
// and the bars go to 0.25 * 1200 - 150 = 150 and 0.5 * 1200 - 300 = 300, which leaves the point
// where it was on screen.
void CanvasWidget::setZoom(double zoom, std::optional<QPointF> anchor)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Returning before the signal also ends the round trip when a listener sets the same zoom
    // again.
    if (zoom == m_zoom)
        return;
    QScrollArea *area = scrollArea();
    // The canvas point to keep in place, and where it is in the visible part.
    QPointF inView;
    if (area) {
        const QPoint offset(area->horizontalScrollBar()->value(),
                            area->verticalScrollBar()->value());
        // Without an anchor the middle of the visible part stays in place.
        const QPointF at = anchor.value_or(
            QPointF(offset) + QPointF(area->viewport()->width(), area->viewport()->height()) / 2.0);
        inView = at - QPointF(offset);
        anchor = at;
    }
    // Measured before m_zoom changes: canvasRect depends on it through side().
    const QRect before = canvasRect();
    const QPointF fraction = anchor
                                 ? QPointF((anchor->x() - before.left()) / qMax(1, before.width()),
                                           (anchor->y() - before.top()) / qMax(1, before.height()))
                                 : QPointF(0.5, 0.5);
    m_zoom = zoom;
    // The widget must have its new size before the bars are set, since they limit a value to their
    // current range. Near an edge that limit can still move the anchor.
    layOutZoom();
    if (area) {
        const QRect after = canvasRect();
        area->horizontalScrollBar()->setValue(
            int(std::lround(after.left() + fraction.x() * after.width() - inView.x())));
        area->verticalScrollBar()->setValue(
            int(std::lround(after.top() + fraction.y() * after.height() - inView.y())));
    }
    m_stale = true;
    update();
    emit zoomChanged(m_zoom);
}

namespace {
/// The zoom steps, as image viewers take them.
constexpr double kZoomSteps[] = {1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
} // namespace

// Goes to the first step above the current zoom: 1.75 becomes 2.0, and at 8.0 nothing happens. The
// small margin keeps a zoom that equals a step but for rounding from being set to that same step.
void CanvasWidget::zoomIn(std::optional<QPointF> anchor)
{
    for (double step : kZoomSteps)
        if (step > m_zoom + 1e-9) {
            setZoom(step, anchor);
            return;
        }
}

// The steps are searched from the largest down, so 1.75 becomes 1.5; at 1.0 there is none below
// and the zoom stays.
void CanvasWidget::zoomOut(std::optional<QPointF> anchor)
{
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < m_zoom - 1e-9) {
            setZoom(*it, anchor);
            return;
        }
}

// At zoom 1 the scroll area sizes this widget to its viewport; at other zooms the widget has a
// fixed size and the area scrolls over it.
void CanvasWidget::layOutZoom()
{
    QScrollArea *area = scrollArea();
    if (!area)
        return;
    if (!m_watchingViewport) {
        // The room changes with the window, not with this widget once it is larger.
        area->viewport()->installEventFilter(this);
        m_watchingViewport = true;
    }
    if (m_zoom == 1.0) {
        // Lifts the limits setFixedSize left behind, which would otherwise hold the widget at its
        // zoomed size when the area resizes it.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        const int s = side();
        setFixedSize(s, s);
    }
    area->setWidgetResizable(m_zoom == 1.0);
    if (m_zoom == 1.0)
        resize(area->viewport()->size());
}

// Keeps a zoomed canvas in proportion to its room when the viewport is resized; at zoom 1 the area
// does this itself. The event is only observed: it goes on to the viewport as usual.
bool CanvasWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (m_zoom != 1.0 && event->type() == QEvent::Resize && scrollArea() &&
        watched == scrollArea()->viewport()) {
        const int s = side();
        if (width() != s || height() != s) {
            setFixedSize(s, s);
            applySize();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasWidget::wheelEvent(QWheelEvent *event)
{
    // Ctrl+wheel zooms about the pointer; the wheel alone scrolls the area.
    if (event->modifiers() != Qt::ControlModifier) {
        QWidget::wheelEvent(event);
        return;
    }
    // One notch of a usual wheel is 120. Finer wheels and touchpads send less at a time, so the
    // amounts add up: three events of 40 make one step, and 250 makes two and leaves 10 for the
    // next event.
    m_wheelSteps += event->angleDelta().y();
    while (m_wheelSteps >= 120) {
        m_wheelSteps -= 120;
        zoomIn(event->position());
    }
    while (m_wheelSteps <= -120) {
        m_wheelSteps += 120;
        zoomOut(event->position());
    }
    // Accepted even when no step was taken, so that the area does not scroll on Ctrl+wheel.
    event->accept();
}

void CanvasWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit hoverLeft();
}

// The square is centred in the widget: with 800 x 600 at zoom 1 it is 600 wide and starts at x =
// 100.
QRect CanvasWidget::canvasRect() const
{
    const int s = side();
    return QRect((width() - s) / 2, (height() - s) / 2, s, s);
}

// Canvas y grows upward, so it is measured from the lower edge; QRect::bottom() is one less than
// top plus height, hence the 1. A canvas 600 wide shown at 1200 maps (300, 900) to (150, 150).
// Positions beside the square are not clamped and give points outside the bounds.
QPointF CanvasWidget::canvasPoint(const QPointF &widgetPosition) const
{
    const QRect r = canvasRect();
    if (!m_canvas || r.width() <= 0)
        return {};
    const double scale = m_canvas->bounds().width / r.width();
    return QPointF((widgetPosition.x() - r.left()) * scale,
                   (r.bottom() + 1 - widgetPosition.y()) * scale);
}

void CanvasWidget::updateIfNeeded()
{
    if (!m_canvas)
        return;
    // The worker of settleSize is using the canvas: its state is not read here, and the repaint
    // only shows the last picture.
    if (m_rendering) {
        update();
        return;
    }
    if (m_rubberBandOnly) {
        update();
        return;
    }
    if (m_canvas->needsDisplay() || m_canvas->displayRequests() != m_seenRequests) {
        m_stale = true;
        update();
    }
}

// Paints before returning, through repaint(), where update() would wait for the event loop. While
// a worker draws, only a later paint is asked for.
void CanvasWidget::displayNow()
{
    if (m_rendering) {
        update();
        return;
    }
    m_rubberBandOnly = false;
    m_stale = true;
    repaint();
}

// Carries out at once a resize that waits for the timer, so that what follows works with a canvas
// frame that fits the widget.
void CanvasWidget::flushPendingResize()
{
    if (m_rendering)
        return;
    if (m_resizeTimer.isActive()) {
        m_resizeTimer.stop();
        applySize();
    }
}

void CanvasWidget::applySize()
{
    if (!m_canvas)
        return;
    const float s = float(baseSide());
    // An unchanged frame is left alone, since setting it may place every point again; a zoom, for
    // one, comes through here without changing it.
    if (m_canvas->frame().width != s || m_canvas->frame().height != s) {
        if (m_resized)
            m_resized(s);
        else
            m_canvas->setFrameSize(Size{s, s});
    }
    m_stale = true;
    update();
}

void CanvasWidget::settleSize()
{
    if (!m_canvas)
        return;
    // The loop below runs timers too, so this can be called again while a picture is drawn; it
    // then tries later instead of starting a second worker.
    if (m_rendering) {
        m_resizeTimer.start();
        return;
    }
    const float s = float(baseSide());
    const int shown = side();
    // Placing every point at the new scale and the first pass at the new size draw every
    // point anew: on a large plot both run on a worker thread while this one keeps showing the
    // last picture, scaled, and answers everything but the user's input, which waits until
    // the picture is ready (nothing here touches the canvas's model meanwhile).
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(qMax(1, int(std::lround(shown * dpr))),
                       qMax(1, int(std::lround(shown * dpr))));
    // The worker draws into an image of its own, as paintEvent goes on showing m_picture
    // meanwhile.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Set before the worker starts: the handlers that run in the nested loop look at it and keep
    // off the canvas.
    m_rendering = true;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    std::thread worker([this, &image, &loop, pixels, s] {
        if (m_canvas->frame().width != s || m_canvas->frame().height != s) {
            if (m_resized)
                m_resized(s);
            else
                m_canvas->setFrameSize(Size{s, s});
        }
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            m_canvas->renderInto(painter, m_canvas->bounds(),
                                 QRectF(0, 0, pixels.width(), pixels.height()), true);
        }
        // Queued, so that the quit is handled by the loop once it runs. Called directly it could
        // come before exec() and be lost, and the loop would not end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The worker uses image and loop by reference; they may be read or go out of scope only after
    // it has ended.
    worker.join();
    m_rendering = false;
    m_lastPass = timer.elapsed();
    m_picture = image;
    ++m_pictureCount;
    m_canvas->setNeedsDisplay(false);
    m_seenRequests = m_canvas->displayRequests();
    m_stale = false;
    m_rubberBandOnly = false;
    // A size that changed while the picture was drawn is settled in its turn.
    if (float(baseSide()) != s || side() != shown)
        m_resizeTimer.start();
    update();
    emit pictureChanged();
}

void CanvasWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_canvas)
        return;
    if (m_rendering) {
        m_resizeTimer.start();
        update();
        return;
    }
    // Small, quick plots follow each resize at once. Either limit defers it: 500 points whose last
    // pass took 45 ms wait for the timer too.
    if (m_canvas->subviews().size() < kDeferredResizeSubviews && m_lastPass < 30) {
        applySize();
        return;
    }
    // Placing a large plot again on every step of a drag would stall the window: the last
    // picture is drawn scaled until the size has held still for a moment.
    m_resizeTimer.start();
    update();
}

void CanvasWidget::renderPicture()
{
    const qreal dpr = devicePixelRatioF();
    const int s = side();
    const QSize pixels(qMax(1, int(std::lround(s * dpr))), qMax(1, int(std::lround(s * dpr))));
    if (m_picture.size() != pixels)
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The painter then works in real pixels, as the target rectangle below does. On a 2x screen
    // any other ratio would scale the drawing a second time.
    m_picture.setDevicePixelRatio(1.0);
    m_picture.fill(Qt::white);
    QElapsedTimer timer;
    timer.start();
    {
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::Antialiasing);
        m_canvas->renderInto(painter, m_canvas->bounds(),
                             QRectF(0, 0, pixels.width(), pixels.height()), true);
    }
    m_lastPass = timer.elapsed();
    ++m_pictureCount;
    m_seenRequests = m_canvas->displayRequests();
    m_canvas->setNeedsDisplay(false);
    // Read after the flag is cleared, so that a request counted by that call is not taken for a
    // new one at the next paint.
    m_seenRequests = m_canvas->displayRequests();
    m_stale = false;
    emit pictureChanged();
}

void CanvasWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_canvas)
        return;
    const QRect target = canvasRect();
    // In both cases the canvas is left alone and the last picture is stretched to the new square.
    const bool resizing = m_resizeTimer.isActive() || m_rendering;
    // While a selection is dragged the points stay as they are, so the last picture is reused and
    // only the dashed rectangle is drawn over it.
    if (m_rubberBandOnly && !resizing) {
        m_seenRequests = m_canvas->displayRequests();
        m_canvas->setNeedsDisplay(false);
        m_seenRequests = m_canvas->displayRequests();
        painter.drawImage(QRectF(target), m_picture);
        const Rect r = m_canvas->dragRect();
        const double scale = target.width() / double(m_canvas->bounds().width);
        QPen pen(QColor(255, 0, 0), 1.0);
        pen.setCosmetic(true);
        // Dashes are counted in pen widths, here one pixel, so they grow with the picture: at
        // scale 2 they are 10 on and 4 off.
        pen.setDashPattern({5.0 * scale, 2.0 * scale});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Canvas coordinates grow upward from the lower-left corner.
        painter.drawRect(QRectF(target.left() + r.x * scale,
                                target.top() + target.height() - (r.y + r.height) * scale,
                                r.width * scale, r.height * scale));
        drawFocusFrame(painter);
        return;
    }
    if (!resizing &&
        (m_stale || m_canvas->needsDisplay() || m_canvas->displayRequests() != m_seenRequests))
        renderPicture();
    if (m_picture.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, resizing);
    painter.drawImage(QRectF(target), m_picture);
    drawFocusFrame(painter);
}

void CanvasWidget::drawFocusFrame(QPainter &painter) const
{
    // Keyboard users see where the keys go: a thin frame in the highlight colour.
    if (!hasFocus())
        return;
    QPen pen(palette().color(QPalette::Highlight), 2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width of 2, so that the whole stroke falls inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void CanvasWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The picture is not marked stale: only the frame changes, over the same picture.
    update();
}

void CanvasWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool CanvasWidget::event(QEvent *event)
{
    // Finding the tip reads the subviews' frames, which the worker may be changing; the request is
    // swallowed.
    if (m_rendering && event->type() == QEvent::ToolTip)
        return true;
    if (event->type() == QEvent::ToolTip && m_canvas) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPointF p = canvasPoint(help->pos());
        const auto &views = m_canvas->subviews();
        QString tip;
        // The topmost shown view under the pointer names its sample.
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            // Only data points can be hidden this way; other subviews are always considered.
            const auto *point = dynamic_cast<const DataPoint *>(*it);
            if (point && !point->isDrawn())
                continue;
            const Rect f = (*it)->frame();
            if (p.x() >= f.x && p.x() <= f.x + f.width && p.y() >= f.y && p.y() <= f.y + f.height) {
                tip = (*it)->toolTip();
                // The topmost view decides even when its tip is empty: nothing beneath it is
                // searched.
                break;
            }
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Tooltips guess at markup: a sample name is shown as it is written.
            QToolTip::showText(help->globalPos(), plainTextToolTip(tip), this);
        }
        return true;
    }
    return QWidget::event(event);
}

void CanvasWidget::sendMouse(QMouseEvent *event, int type, int clickCount)
{
    if (!m_canvas || m_rendering)
        return;
    // Before canvasPoint, as the position is scaled by the canvas's bounds. A resize applied here
    // marks the picture stale.
    flushPendingResize();
    const QPointF p = canvasPoint(event->position());
    const Point location{float(p.x()), float(p.y())};
    // Qt reports no Caps Lock state: the desktop never sets that bit.
    const std::uint32_t flags = Event::modifierFlagsFromQt(event->modifiers());
    m_rubberBandOnly = false;
    switch (Event::Type(type)) {
    case Event::Type::LeftMouseDown:
        m_canvas->sendEvent(Event::mouseDown(location, flags, clickCount));
        break;
    case Event::Type::LeftMouseDragged:
        m_canvas->sendEvent(Event::mouseDragged(location, flags));
        // The shortcut needs a picture that is up to date to draw over. Right after a resize
        // m_stale is still set, and this drag event gets a full pass first.
        m_rubberBandOnly = m_canvas->isDragging() && !m_picture.isNull() && !m_stale;
        break;
    default:
        m_canvas->sendEvent(Event::mouseUp(location, flags));
        break;
    }
    afterEvent();
}

void CanvasWidget::afterEvent()
{
    updateIfNeeded();
}

void CanvasWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Remembers that the press came here: drags and the release are passed on only after it, so
    // the canvas gets no release without a press.
    m_leftDown = true;
    sendMouse(event, int(Event::Type::LeftMouseDown), 1);
}

// Qt sends this in place of the second press, so the canvas gets it as a mouse down with a click
// count of 2.
void CanvasWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_leftDown = true;
    sendMouse(event, int(Event::Type::LeftMouseDown), 2);
}

void CanvasWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_leftDown && (event->buttons() & Qt::LeftButton))
        sendMouse(event, int(Event::Type::LeftMouseDragged), 1);
    else if (event->buttons() == Qt::NoButton && m_canvas && !m_rendering)
        emit hovered(canvasPoint(event->position()));
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_leftDown) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_leftDown = false;
    sendMouse(event, int(Event::Type::LeftMouseUp), 1);
}

void CanvasWidget::keyPressEvent(QKeyEvent *event)
{
    if (!m_canvas || m_rendering) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QString characters = Event::charactersFromQt(event->key(), event->text());
    // The base class is not called, so the event stays accepted and does not go on to the parent
    // widgets, whether or not the canvas uses the key.
    m_canvas->sendEvent(Event::keyDown(characters, Event::modifierFlagsFromQt(event->modifiers()),
                                       event->isAutoRepeat()));
    afterEvent();
}

void CanvasWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (!m_canvas || m_rendering) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    const QString characters = Event::charactersFromQt(event->key(), event->text());
    m_canvas->sendEvent(Event::keyUp(characters, Event::modifierFlagsFromQt(event->modifiers())));
    afterEvent();
}
