// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingDevice.h"
#include "platform/Controls.h"
#include "platform/View.h"
#include "plotview/PDFView.h"
#include "plotview/PlotDocument.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

/// A document of hand-made series for a canvas, and ways to look at what the canvas draws.
class PlotFixture : public PlotDocument
{
public:
    explicit PlotFixture(float width = 340.0f, float height = 340.0f)
        : canvas(Rect{0.0f, 0.0f, width, height})
    {
        canvas.setDocumentController(this);
        canvas.awakeFromNib();
    }
    ~PlotFixture() override
    {
        for (View *child : std::vector<View *>(canvas.subviews()))
            child->removeFromSuperview();
    }

    const std::vector<Controller *> &fileArray() const override { return m_raw; }

    /// A series whose points have their symbol centres at centres (canvas coordinates).
    Controller &addSerie(const std::vector<QPointF> &centres, const Color &color,
                         Controller::Snapshot style = {}, const QString &title = "serie")
    {
        auto serie = std::make_unique<Controller>();
        style.color = color;
        if (!style.gradientColor.isValid())
            style.gradientColor = Color::deviceRGB(1, 1, 0);
        serie->setSnapshot(style);
        serie->setTitle(title);
        serie->columnNames() = Controller::defaultColumnTitles();
        for (const QPointF &c : centres) {
            auto *point = new DataPoint;
            point->setFrame(Rect{float(c.x()) - 4.0f, float(c.y()) - 4.0f, 8.0f, 8.0f});
            serie->dataArray().push_back(point);
        }
        m_raw.push_back(serie.get());
        m_series.push_back(std::move(serie));
        return *m_series.back();
    }

    /// Takes the series at index out of the document and releases it with its points.
    void removeSerie(std::size_t index)
    {
        m_raw.erase(m_raw.begin() + std::ptrdiff_t(index));
        m_series.erase(m_series.begin() + std::ptrdiff_t(index));
    }

    /// A new point of serie with the given components and colour, styled at size 55 and placed
    /// on the canvas.
    DataPoint *placePoint(Controller &serie, float top, float left, float right, const Color &color)
    {
        Slider size;
        size.setDoubleValue(55);
        auto *point = new DataPoint;
        point->setTop(DecimalNumber::fromFloat(top));
        point->setLeft(DecimalNumber::fromFloat(left));
        point->setRight(DecimalNumber::fromFloat(right));
        point->setColor(color);
        point->setFactor(size);
        point->setViewRatio(1.0f);
        serie.dataArray().push_back(point);
        point->plotDataInView(canvas);
        return point;
    }

    /// What the canvas paints, recorded one unit a device unit.
    std::unique_ptr<RecordingDevice> record(bool toScreen = false)
    {
        const Rect b = canvas.bounds();
        auto device = std::make_unique<RecordingDevice>(QSize(int(b.width), int(b.height)));
        QPainter painter(device.get());
        canvas.renderInto(painter, b, QRectF(0, 0, b.width, b.height), toScreen);
        return device;
    }

    QImage image(bool toScreen = true)
    {
        const Rect b = canvas.bounds();
        return canvas.imageOfRect(b, QSize(int(b.width), int(b.height)), toScreen);
    }

    PDFView canvas;

private:
    std::vector<std::unique_ptr<Controller>> m_series;
    std::vector<Controller *> m_raw;
};

/// How dark a pixel is: 0 for white or transparent, 255 for opaque black.
inline int inkAt(const QImage &image, int x, int y)
{
    const QColor c = QColor::fromRgba(image.pixel(x, y));
    return (255 - std::min({c.red(), c.green(), c.blue()})) * c.alpha() / 255;
}
