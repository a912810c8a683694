// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>
#include <QPointF>

/// The eight symbol shapes, by shape index; any other index draws as the square.
enum class SymbolShape
{
    Square = 0,
    Circle = 1,
    Triangle = 2,
    Diamond = 3,
    LeftHalfDiamond = 4,
    RightHalfDiamond = 5,
    Plus = 6,
    Times = 7
};

/// The shape a shape index draws: indices outside 0 to 7 are squares.
SymbolShape symbolShapeForIndex(int index);

/// Paths of a symbol in its own frame of width w and height h, origin lower left, y up.
namespace SymbolGeometry {
/// Height of the triangle's base above the frame's bottom: h - w * 1.72 / 2.
double triangleBase(double w, double h);
QPainterPath trianglePath(double w, double h);
QPainterPath diamondPath(double w, double h);
/// The half filled in the symbol colour, the other half in white, and the outline with the
/// vertical middle line.
QPainterPath halfDiamondColoredPath(double w, double h, bool left);
QPainterPath halfDiamondWhitePath(double w, double h, bool left);
QPainterPath halfDiamondOutlinePath(double w, double h, bool left);
/// The two strokes of the plus or the times symbol.
QPainterPath plusPath(double w, double h);
QPainterPath timesPath(double w, double h);
} // namespace SymbolGeometry
