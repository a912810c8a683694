// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class PDFView;

/// A tooltip that shows text as it is written: Qt reads tooltips as markup when they look like
/// it, so the text is escaped inside a paragraph that keeps its spaces.
QString plainTextToolTip(const QString &text);

/// The plot canvas on the screen: draws the canvas's screen pass, square and centred, and keeps
/// the canvas's size in step with its own. A large plot is drawn scaled from its last picture
/// while the window is being resized, and placed again once the resizing pauses.
class CanvasWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CanvasWidget(QWidget *parent = nullptr);

    /// side is the canvas's new width and height, in canvas units.
    using ResizeHandler = std::function<void(float side)>;
    void setCanvas(PDFView *canvas, ResizeHandler resized);
    PDFView *canvas() const { return m_canvas; }

    /// The square the canvas occupies in the widget.
    QRect canvasRect() const;
    /// A widget position in canvas coordinates (origin lower left, y up).
    QPointF canvasPoint(const QPointF &widgetPosition) const;

    /// Repaints when the canvas asked for a redraw since the last picture.
    void updateIfNeeded();
    /// Draws the canvas now, as the canvas's synchronous display asks.
    void displayNow();
    /// Applies a pending size at once (tests, and before an output of the canvas).
    void flushPendingResize();
    /// Whether the first picture at a new size is being drawn on a worker thread; meanwhile
    /// nothing may change the canvas's model.
    bool isRendering() const { return m_rendering; }
    /// The last picture drawn, at device pixels.
    const QImage &picture() const { return m_picture; }
    /// How long the last full screen pass took, in milliseconds.
    qint64 lastPassMilliseconds() const { return m_lastPass; }

    /// How many times the canvas's own size the screen shows it (1 at actual size). Zoom
    /// changes the picture only: the canvas keeps its size, so outputs and the document do not
    /// change. Inside a scroll area the canvas is as large as the area, and the picture scrolls.
    double zoom() const { return m_zoom; }
    /// Zooms to zoom (within kMinZoom..kMaxZoom), keeping the canvas point under anchor (a
    /// widget position; the visible centre when none) where it is on the screen.
    void setZoom(double zoom, std::optional<QPointF> anchor = std::nullopt);
    void zoomIn(std::optional<QPointF> anchor = std::nullopt);
    void zoomOut(std::optional<QPointF> anchor = std::nullopt);
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 8.0;
    /// Counts the pictures drawn.
    unsigned pictureCount() const { return m_pictureCount; }

    QSize sizeHint() const override { return QSize(512, 512); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

signals:
    /// The pointer moved, no button down, to this canvas point.
    void hovered(QPointF canvasPoint);
    /// The pointer left the canvas.
    void hoverLeft();
    void zoomChanged(double zoom);
    /// A new picture of the canvas was drawn (sent from inside the paint: connect it queued).
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The side of the picture on the screen, zoom included.
    int side() const;
    /// The canvas's own side: the widget's, or the scroll area's room without scroll bars.
    int baseSide() const;
    class QScrollArea *scrollArea() const;
    /// Sizes the widget for the zoom inside its scroll area.
    void layOutZoom();
    void applySize();
    /// Once a resize has held still: the new size and its first picture.
    void settleSize();
    void renderPicture();
    void drawFocusFrame(QPainter &painter) const;
    void sendMouse(QMouseEvent *event, int type, int clickCount);
    /// After an event the canvas handled: what it asked to redraw is drawn.
    void afterEvent();

    PDFView *m_canvas = nullptr;
    ResizeHandler m_resized;
    QImage m_picture;
    unsigned m_seenRequests = 0;
    bool m_stale = true;
    QTimer m_resizeTimer;
    qint64 m_lastPass = 0;
    bool m_leftDown = false;
    bool m_rendering = false;
    /// While a rubber band is dragged only its rectangle changes: the picture taken when it
    /// started is drawn with the rectangle over it, at the screen's rate on any number of points.
    bool m_rubberBandOnly = false;
    double m_zoom = 1.0;
    int m_wheelSteps = 0;
    unsigned m_pictureCount = 0;
    bool m_watchingViewport = false;
};
