// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

class Button;
class ColorWell;
class Document;
class PopUpButton;
class Slider;
class TableView;
class View;

/// The twelve references to a document's series controls, canvas, table and document that
/// every series of the document receives. Nothing in it is owned.
struct InterfaceDictionary
{
    ColorWell *colorWell = nullptr;
    ColorWell *gradientColorWell = nullptr;
    Button *isVisibleButton = nullptr;
    Button *isLinkedButton = nullptr;
    Button *gradientButton = nullptr;
    Button *gradientType = nullptr;
    PopUpButton *pointShape = nullptr;
    TableView *tableView = nullptr;
    Document *docController = nullptr;
    Slider *sizeSlider = nullptr;
    View *plotView = nullptr;
    PopUpButton *sortButton = nullptr;

    /// The keys in the order the document stores them.
    static QStringList keys()
    {
        return {"colorWell",      "gradientColorWell", "isVisibleButton", "isLinkedButton",
                "gradientButton", "gradientType",      "pointShape",      "tableView",
                "docController",  "sizeSlider",        "plotView",        "sortButton"};
    }
    bool isEmpty() const { return count() == 0; }
    int count() const
    {
        const void *all[] = {colorWell,      gradientColorWell, isVisibleButton, isLinkedButton,
                             gradientButton, gradientType,      pointShape,      tableView,
                             docController,  sizeSlider,        plotView,        sortButton};
        int n = 0;
        for (const void *p : all)
            n += p != nullptr;
        return n;
    }
};
