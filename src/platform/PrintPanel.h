// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Geometry.h"

#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

/// The platform's printing: print panel, page set-up and pagination. The desktop application
/// implements it over the Qt print dialog and hands the painter of the printer to the content.
class PrintPanel
{
public:
    /// Draws the content into painter, mapping the content's rectangle onto target (device
    /// coordinates of the page, y down).
    using RenderContent = std::function<void(QPainter &painter, const QRectF &target)>;

    virtual ~PrintPanel() = default;

    /// The application's printing, or nullptr where there is none (tests, the command-line tool).
    static PrintPanel *sharedPrintPanel();
    static void setSharedPrintPanel(PrintPanel *panel);

    /// Runs the panel and, unless the user cancels, prints content of contentSize units;
    /// returns whether anything was printed.
    virtual bool runPrint(const QString &jobName, Size contentSize,
                          const RenderContent &render) = 0;
};
