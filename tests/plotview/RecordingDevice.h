// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <memory>
#include <vector>

/// A paint device that keeps what is painted on it: every path in device coordinates with the
/// pen and brush it was painted with, and every text item with its position.
class RecordingDevice : public QPaintDevice
{
public:
    struct Shape
    {
        QPainterPath path;
        QPen pen;
        QBrush brush;
    };
    struct Text
    {
        // Already in device coordinates; the font is kept as set, so the transform beside it is
        // needed to tell the size and rotation on the device.
        QPointF position;
        QString text;
        QFont font;
        QTransform transform;
    };

    explicit RecordingDevice(QSize size) : m_size(size), m_engine(std::make_unique<Engine>(this)) {}

    // Every painter gets the same engine, and begin() clears nothing, so the records of successive
    // painters add up.
    QPaintEngine *paintEngine() const override { return m_engine.get(); }
    const std::vector<Shape> &shapes() const { return m_engine->shapes; }
    const std::vector<Text> &texts() const { return m_engine->texts; }

    /// A device point in y-up canvas coordinates of a canvas of the device's height.
    QPointF canvasPoint(QPointF device) const
    {
        // For a device 340 high, device y 300 becomes canvas y 40.
        return QPointF(device.x(), m_size.height() - device.y());
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // At 72 dots per inch, one device pixel is one point.
            return 72;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt asks for the ratio multiplied by this factor, so returning the factor alone means
            // a ratio of 1.
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    struct Engine : QPaintEngine
    {
        // Claiming all features makes the painter pass coordinates untransformed and the transform
        // as state, which is why the draw methods map them.
        explicit Engine(RecordingDevice *) : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            // A state holds news only for its dirty flags; whatever is not flagged must stay as an
            // earlier call left it.
            if (state.state() & DirtyTransform)
                transform = state.transform();
            if (state.state() & DirtyPen)
                pen = state.pen();
            if (state.state() & DirtyBrush)
                brush = state.brush();
        }
        void drawPath(const QPainterPath &path) override
        {
            shapes.push_back(Shape{transform.map(path), pen, brush});
        }
        // Reads points[0] unasked, so count must be at least 1. A polyline stays open and is
        // recorded without a brush, since it is never filled.
        void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
        {
            QPainterPath path;
            path.moveTo(points[0]);
            for (int i = 1; i < count; ++i)
                path.lineTo(points[i]);
            if (mode != PolylineMode)
                path.closeSubpath();
            shapes.push_back(
                Shape{transform.map(path), pen, mode == PolylineMode ? QBrush() : brush});
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // Without this override the base class would draw text as glyph outlines, which would land
        // among the shapes.
        void drawTextItem(const QPointF &position, const QTextItem &item) override
        {
            texts.push_back(Text{transform.map(position), item.text(), item.font(), transform});
        }

        QTransform transform;
        QPen pen;
        QBrush brush;
        std::vector<Shape> shapes;
        std::vector<Text> texts;
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};
