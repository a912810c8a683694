// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Geometry.h"

#include <QColor>
#include <QPainter>
#include <QPen>

/// A 1-unit line, for the triangle, the grid, the legend's frame and the links. At one device
/// unit per unit a cosmetic pen is that line, and PDF writes it as a plain stroke instead of an
/// outline to fill.
inline QPen linePen(const QPainter &painter, const QColor &color)
{
    QPen pen(color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(isUnitScale(painter.worldTransform()));
    return pen;
}
