// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

class Controller;

/// What the canvas needs of the document whose series it draws.
class PlotDocument
{
public:
    virtual ~PlotDocument() = default;
    /// The live list of series, in browser order.
    virtual const std::vector<Controller *> &fileArray() const = 0;
    /// The Delete key on the canvas: delete the selected points.
    virtual void deleteSelectedFiles() {}
};
