#pragma once

#include "platform/Color.h"
#include "platform/View.h"

#include <vector>

class DataPoint;
class PlotDocument;

/// The plot canvas: template or plain triangle, grid of tenths, links, legend and rubber band,
/// with the points as subviews drawn over it. Canvas coordinates: origin lower left, y up;
/// the diagram is laid out on a reference canvas 340 units wide and scaled by width / 340.
class PDFView : public View
{
public:
    /// A canvas with a frame only: no document, template, grid colour or legend.
    explicit PDFView(const Rect &frame = Rect{});
    ~PDFView() override;

    /// The set-up of a canvas from the plot window's description.
    void awakeFromNib();

    PlotDocument *documentController() const { return m_documentController; }
    void setDocumentController(PlotDocument *document) { m_documentController = document; }

    bool drawGrid() const { return m_drawGrid; }
    bool drawLegend() const { return m_drawLegend; }
    const Color &gridColor() const { return m_gridColor; }
    const std::vector<DataPoint *> &legendSubviewArray() const { return m_legendSubviewArray; }

    /// Canvas scale: bounds width / 340.
    float canvasScale() const { return bounds().width / 340.0f; }

private:
    PlotDocument *m_documentController = nullptr;
    std::vector<DataPoint *> m_legendSubviewArray;
    bool m_drawGrid = false;
    bool m_drawLegend = false;
    Color m_gridColor;
    bool m_isDragging = false;
};
