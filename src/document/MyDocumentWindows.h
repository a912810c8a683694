// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Controls.h"
#include "platform/Document.h"
#include "plotview/PDFView.h"
#include "textimport/TXTParser.h"

#include <memory>

/// The document's window description: the windows and controls that a loaded "MyDocument"
/// description holds. The document refers to them; the description owns them.
struct MyDocumentWindows
{
    MyDocumentWindows();
    ~MyDocumentWindows();

    WindowState plotWindow;
    WindowState dataWindow;
    WindowState namePanel;
    PDFView plotView;
    PopUpButton folderPopUp;
    PopUpButton plotPopUp;
    Browser fileBrowser;
    TableView tableView;
    ColorWell colorWell;
    ColorWell gradientColorWell;
    Button removeButton;
    Slider sizeSlider;
    TextField sizeField;
    Button isVisibleButton;
    Button isLinkedButton;
    Button gradientButton;
    Button gradientTypeButton;
    PopUpButton pointShape;
    TextField serieNameField;
    View openPanelView;
    PopUpButton sortButton;
    /// The plot window's grid switch (cell tags 0 off, 1 on), grid colour and legend switch.
    Matrix gridMatrix;
    ColorWell gridColorWell;
    Button legendButton;
    TXTSheet txtSheet;
    /// Made with the windows; the document connects itself and its data window to it.
    std::unique_ptr<TXTParser> txtParser;
};
