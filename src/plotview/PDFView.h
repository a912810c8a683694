// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Color.h"
#include "platform/Drag.h"
#include "platform/Geometry.h"
#include "platform/View.h"
#include "points/DataPoint.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ColorWell;
class CurveLayer;
class QIODevice;
class Control;
class DataPoint;
class Matrix;
class PDFImageRep;
class PlotDocument;
class SubviewSprites;
struct WindowState;

/// What loading a template file came to.
enum class TemplateChange
{
    Changed,
    Unreadable,
    NotPDF
};

/// The plot canvas: template or plain triangle, grid of tenths, links, legend and rubber band,
/// with the points as subviews drawn over it. Canvas coordinates: origin lower left, y up;
/// the diagram is laid out on a reference canvas 340 units wide and scaled by width / 340.
/// Every output goes through the same pass: the screen (an image, with symbol sprites and a
/// raster of the template), and PDF, SVG and print (vectors).
class PDFView : public View, public PointCanvas, public DraggingSource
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
    float canvasScale() const { return canvasScaleOf(*this); }

    /// Grid off when the sender's selected cell has tag 0 (or none is selected), on otherwise.
    void toggleDrawGrid(const Matrix &sender);
    void setGridColor(const ColorWell &sender);
    void toggleDrawLegend(Control *sender = nullptr);

    /// Loads the PDF file at path as the template; a file that cannot be read, or that is not a
    /// PDF, leaves the template as it was. Requests a redraw in every case.
    /// reason, when given, tells why the template did not change, naming the file.
    TemplateChange changePDFImage(const QString &path, QString *reason = nullptr);
    /// The template becomes a copy of rep (none for nullptr); requests no redraw.
    void setPDFRepImage(const PDFImageRep *rep);
    /// The template, or nullptr; owned by the canvas.
    const PDFImageRep *PDFRepImage() const { return m_chosenImage.get(); }

    bool isDragging() const { return m_isDragging; }
    void setDragging(bool dragging) { m_isDragging = dragging; }
    Point draggingOrigin() const { return m_draggingOrigin; }
    void setDraggingOrigin(Point origin) { m_draggingOrigin = origin; }
    Point draggingDestination() const { return m_draggingDestination; }
    void setDraggingDestination(Point destination) { m_draggingDestination = destination; }
    Rect dragRect() const { return m_dragRect; }
    void setDragRect(const Rect &rect) { m_dragRect = rect; }

    // Selection and keyboard.
    /// The plot window, whose first responder the canvas makes itself; not owned.
    WindowState *window() const { return m_window; }
    void setWindow(WindowState *window) { m_window = window; }
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const Event &) const override { return true; }
    /// Hands a mouse-down to the topmost subview under the pointer (the canvas itself when
    /// there is none) and every other event to the canvas.
    void sendEvent(const Event &event);
    void mouseDown(const Event &event) override;
    void mouseDragged(const Event &event) override;
    void mouseUp(const Event &event) override;
    void keyDown(const Event &event) override;
    void keyUp(const Event &event) override;
    void deselectAll() override;
    /// deselectAll for a caller that has itself deselected, or taken off the canvas, every
    /// selected point of the series: only the legend's symbols are left to visit.
    void deselectAllAfterSeriesDeselected();
    void selectAllPoints(Control *sender = nullptr);
    bool checkSelected() const;
    /// Goes up whenever a click, a band or a menu may have changed which points are selected.
    std::uint64_t selectionRevision() const { return m_selectionRevision; }
    /// Redraws at once: the desktop paints before this returns; without one it is a request.
    void displayNow();
    void setDisplayNowHandler(std::function<void()> handler) { m_displayNow = std::move(handler); }
    /// Runs at every redraw request (setNeedsDisplay), so that the screen redraws when asked and
    /// only then.
    void setDisplayRequestHandler(std::function<void()> handler)
    {
        m_displayRequest = std::move(handler);
    }
    unsigned immediateDisplays() const { return m_immediateDisplays; }

    /// Drags the whole plot out as PDF data, for a Command mouse-down.
    void dragPlot(const Event &event);
    int draggingSourceOperationMaskForLocal(bool isLocal) override;
    /// The title of the canvas's window.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &destination) override;

    /// The drawing pass over the whole bounds, whatever rect asks for.
    void drawRect(DrawContext &context, const Rect &dirtyRect) override;
    /// The pass, then every subview over it in one pass.
    void display(DrawContext &context) override;

    /// The plot PDF: one page of the bounds, no background, the subviews over the pass; empty
    /// when it could not be made.
    QByteArray plotPDF();
    /// The plot PDF written to device as it is made; false when a write failed.
    bool writePlotPDF(QIODevice &device);
    /// The same drawing as SVG, one unit a point.
    QByteArray plotSVG();
    /// The SVG written to device as it is drawn, never whole in memory; false when a write failed.
    bool writePlotSVG(QIODevice &device);
    /// What the screen shows (white background), at pixelSize.
    QImage plotImage(QSize pixelSize);

    /// Puts the plot PDF on the general pasteboard, declaring the PDF type alone.
    void copy(Control *sender = nullptr);
    /// Exactly copy: nothing leaves the plot.
    void cut(Control *sender = nullptr);
    /// Logs "Printing..." and prints the pass for output that is not the screen, with the
    /// subviews, through the application's print panel; returns whether anything was printed.
    bool print(Control *sender = nullptr);

    /// Whether the screen keeps the plotted points it drew for the next pass (on by default);
    /// a canvas drawn once, as for a file, is faster without.
    void setKeepsDrawnPoints(bool keep) { m_keepsDrawnPoints = keep; }

    /// The density contours and confidence regions of the series, drawn after the grid.
    CurveLayer &curveLayer();

    /// Where the legend's text is set: Helvetica 12 units, or its installed metric match.
    static QString legendFontFamily();

protected:
    void displayRequested() override
    {
        if (m_displayRequest)
            m_displayRequest();
    }

private:
    struct LinksLayer;
    /// Owns the links layer, whose type only the links' own file knows.
    struct LinksLayerHolder
    {
        LinksLayerHolder();
        ~LinksLayerHolder();
        std::unique_ptr<LinksLayer> layer;
    };

    /// The pass up to the links (background, template, grid, curves), and from them on (the
    /// legend, the rubber band): the PDF puts the links between, in content of its own.
    void drawBeneathLinks(DrawContext &context);
    void drawAboveLinks(DrawContext &context);
    void drawPlainTriangle(QPainter &painter, float s) const;
    void drawGridPath(QPainter &painter, float s) const;
    void drawLinks(QPainter &painter, float s);
    void drawLegendLines(QPainter &painter);
    void removeLegendSymbols();
    void drawSubviewsAsVectors(DrawContext &context);

    PlotDocument *m_documentController = nullptr;
    std::unique_ptr<PDFImageRep> m_chosenImage;
    std::vector<DataPoint *> m_legendSubviewArray;
    bool m_drawGrid = false;
    bool m_drawLegend = false;
    Color m_gridColor;
    bool m_isDragging = false;
    bool m_keepsDrawnPoints = true;
    Point m_draggingOrigin;
    Point m_draggingDestination;
    Rect m_dragRect;
    std::unique_ptr<SubviewSprites> m_sprites;
    WindowState *m_window = nullptr;
    std::function<void()> m_displayNow;
    std::function<void()> m_displayRequest;
    unsigned m_immediateDisplays = 0;
    std::uint64_t m_selectionRevision = 0;
    LinksLayerHolder m_linksLayer;
    std::unique_ptr<CurveLayer> m_curveLayer;
};
