#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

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

    QSize sizeHint() const override { return QSize(512, 512); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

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

private:
    int side() const;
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
};
