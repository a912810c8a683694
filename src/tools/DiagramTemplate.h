// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plotview/Diagram.h"
#include "plotview/PagePlacement.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <vector>

class QPainter;

/// Where a field's label goes: inside the field at its visual centre, or, for a field too thin
/// to hold any text, outside the triangle beside the side the field lies on.
struct TemplateLabel
{
    int field = -1;
    /// The lines of text, top to bottom: the name (perhaps wrapped) or the code.
    QStringList lines;
    bool isCode = false;
    bool inside = true;
    /// Font size in points.
    double size = 0.0;
    /// The centre of the text block, page points, y up.
    QPointF centre;
    /// For a label outside: the point on the field's side that its leader starts from.
    QPointF anchor;
};

/// A classification diagram drawn as a 340 × 340 pt plot template: its triangle exactly where
/// points are placed, the fields' limits, the diagram's lines dashed, the labels as text, the
/// apex names, ticks with percentages on every side and a key of the codes shown.
class DiagramTemplate
{
public:
    explicit DiagramTemplate(Diagram diagram);

    static constexpr double kPageSize = PagePlacement::kPageSize;
    /// Where a composition lies on the page, in points with y up: where the placement puts it.
    static QPointF pagePoint(const Composition &c);
    /// The composition at a page point (the inverse of pagePoint).
    static Composition compositionAt(QPointF page);
    /// The point deepest inside a polygon (page points, y up): its pole of inaccessibility,
    /// found to within precision.
    static QPointF visualCentre(const std::vector<QPointF> &polygon, double precision = 0.05);

    const Diagram &diagram() const { return m_diagram; }
    const std::vector<TemplateLabel> &labels() const { return m_labels; }
    /// The fields labelled by their code, in file order, for the key.
    std::vector<int> keyedFields() const;

    /// Draws the page on painter, whose coordinates are page points with y down.
    void draw(QPainter &painter) const;
    /// The one-page PDF of the template, titled title, its sources in the XMP metadata.
    QByteArray pdf(const QString &title) const;

private:
    void layOutLabels();

    Diagram m_diagram;
    std::vector<std::vector<QPointF>> m_polygons; // page points, y up
    std::vector<TemplateLabel> m_labels;
};
