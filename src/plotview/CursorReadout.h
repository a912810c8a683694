// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Diagram.h"
#include "FieldLocator.h"
#include "platform/Geometry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataPoint;
class View;

/// The views of a canvas by where they lie, so that the one under the pointer is found without
/// walking them all: a grid of cells over the canvas, each listing, in subview order, the shown
/// views whose frames reach into it. A view reaching into very many cells is kept aside and
/// tested on every look-up.
class PointIndex
{
public:
    /// A view that counts for what lies under the pointer, and its frame as it was taken.
    struct Shown
    {
        Rect frame;
        const View *view = nullptr;
    };
    /// Appends the views of views[first, last) that count (View::countsInLayout) and have a
    /// non-empty, finite frame, in order.
    static void collect(const std::vector<View *> &views, std::size_t first, std::size_t last,
                        std::vector<Shown> &into);

    /// Indexes views (in drawing order, the last on top) over bounds; views that do not count,
    /// and empty frames, are left out. Reads the views on every core.
    void build(const std::vector<View *> &views, const Rect &bounds);
    /// Indexes what collect took (in drawing order) over bounds. Reads no view: it may run on
    /// any thread while the views change, and answers for them as they were when taken.
    void build(std::vector<Shown> shown, const Rect &bounds);
    void clear();
    /// The topmost indexed view whose frame holds p (edges included), or nullptr.
    const View *viewAt(Point p) const;
    /// How many views the index holds.
    std::size_t size() const { return m_shown.size(); }

private:
    int cellX(float x) const;
    int cellY(float y) const;

    float m_x0 = 0.0f, m_y0 = 0.0f, m_cellWidth = 1.0f, m_cellHeight = 1.0f;
    int m_columns = 0, m_rows = 0;
    std::vector<Shown> m_shown;
    std::vector<std::uint32_t> m_start;
    std::vector<std::uint32_t> m_entries;
    std::vector<std::uint32_t> m_large;
};

/// What lies under the pointer on a plot, as the plot window's status line says it: the point
/// there (its sample, height and values as imported, under its series' column titles), or the
/// composition at the pointer with the field of the template that holds it, or nothing outside
/// the triangle.
class CursorReadout
{
public:
    /// The column titles (sample, height, top, left, right) of a plotted point's series.
    using TitlesOf = std::function<QStringList(const DataPoint &point)>;

    CursorReadout();
    ~CursorReadout();

    /// The template's fields; none for a template without them.
    void setDiagram(std::optional<Diagram> diagram);
    const std::optional<Diagram> &diagram() const { return m_diagram; }
    /// The titles the composition is given: the selected series' Top, Left and Right columns.
    /// Empty: the diagram's apex names, or Top, Left and Right.
    void setComponentTitles(const QStringList &titles) { m_componentTitles = titles; }
    void setTitlesOf(TitlesOf titlesOf) { m_titlesOf = std::move(titlesOf); }

    /// Indexes the canvas's subviews again, at once.
    void indexViews(const std::vector<View *> &views, const Rect &bounds);
    /// The index to look points up in, made elsewhere; none while there is no index of the
    /// views as they are (points are then not looked up).
    void setIndex(std::shared_ptr<const PointIndex> index) { m_index = std::move(index); }
    const PointIndex *index() const { return m_index.get(); }

    /// The plotted point under canvasPoint, or none (and none without an index).
    const DataPoint *pointAt(Point canvasPoint) const;
    /// The status line at canvasPoint of a canvas canvasWidth units wide.
    QString textAt(Point canvasPoint, float canvasWidth) const;

    /// The composition (percent) at a canvas point, or none outside the triangle.
    static std::optional<Composition> compositionAt(Point canvasPoint, float canvasWidth);
    /// "clay 27.3 %  sand 40.1 %  silt 32.6 %" for the three titles.
    static QString compositionText(const Composition &c, const QStringList &titles);
    /// "r1  Age 12.5  SiO2 45.2  MgO 8.1  FeO 10.3" under the five column titles.
    static QString pointText(const DataPoint &point, const QStringList &titles);

private:
    std::optional<Diagram> m_diagram;
    std::unique_ptr<FieldLocator> m_locator;
    QStringList m_componentTitles;
    TitlesOf m_titlesOf;
    std::shared_ptr<const PointIndex> m_index;
};
