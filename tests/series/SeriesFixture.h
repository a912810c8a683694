// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Controls.h"
#include "platform/Document.h"
#include "platform/View.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <initializer_list>
#include <vector>

/// A document's series controls, canvas and table, as a window description would hold them.
struct SeriesControls
{
    // dictionary() hands out the addresses of these members, so the object must stay in place and
    // outlive the controllers that use it.
    ColorWell colorWell, gradientColorWell;
    Button visible, linked, gradient, gradientType;
    PopUpButton shape, sort;
    Slider size;
    TableView table;
    // The 340 square is the reference for the size ratio: a test that sets 680 expects 2.
    View canvas{Rect{0, 0, 340, 340}};
    Document document;

    SeriesControls()
    {
        colorWell.setColor(Color::deviceRGB(1, 0, 0));
        gradientColorWell.setColor(Color::deviceRGB(0, 0, 1));
        // Eight blank items make shape indices 0 to 7 selectable; the tests need the index, not a
        // title.
        for (int i = 0; i < 8; ++i)
            shape.addItem(MenuItem{});
        shape.selectItemAtIndex(1);
        sort.addItemsWithTitles({"Increasing", "Decreasing"});
        sort.selectItemAtIndex(0);
        size.setMaxValue(300);
        for (const char *id : {"sample", "height", "top", "left", "right"})
            table.addTableColumn(id, id);
    }

    // Returns a new record of pointers to the same controls at each call, so two controllers given
    // one fixture share its state.
    InterfaceDictionary dictionary()
    {
        InterfaceDictionary d;
        d.colorWell = &colorWell;
        d.gradientColorWell = &gradientColorWell;
        d.isVisibleButton = &visible;
        d.isLinkedButton = &linked;
        d.gradientButton = &gradient;
        d.gradientType = &gradientType;
        d.pointShape = &shape;
        d.tableView = &table;
        d.docController = &document;
        d.sizeSlider = &size;
        d.plotView = &canvas;
        d.sortButton = &sort;
        return d;
    }
};

/// New points with the given heights, components 1, 1, 1, samples "p0", "p1", ...
inline std::vector<DataPoint *> pointsWithHeights(std::initializer_list<float> heights)
{
    // The points come from new and are not deleted here; the caller passes them on, as the tests
    // do to updateData.
    std::vector<DataPoint *> points;
    int i = 0;
    for (float h : heights) {
        auto *p = new DataPoint();
        // Numbered in the order given: heights {5, 1} make p0 with 5 and p1 with 1. The sorting
        // tests rely on this to trace a point back to its place.
        p->setSample(QStringLiteral("p%1").arg(i++));
        p->setHeight(DecimalNumber::fromFloat(h));
        p->setTop(DecimalNumber::fromFloat(1));
        p->setLeft(DecimalNumber::fromFloat(1));
        p->setRight(DecimalNumber::fromFloat(1));
        points.push_back(p);
    }
    return points;
}

inline std::vector<float> heightsOf(const Controller &serie)
{
    std::vector<float> heights;
    for (const DataPoint *p : serie.dataArray())
        heights.push_back(p->height().floatValue());
    return heights;
}
