// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SymbolGeometry.h"

#include <QPainterPath>

/// A shape's look within its frame (origin lower left, y up) as vector output draws it, in fills
/// alone: what the screen shows of the symbol clipped to its frame.
struct ClippedSymbol
{
    QPainterPath colored; // in the symbol's colour
    QPainterPath white;
    QPainterPath ink; // the outline, in black, or the strokes of plus and times in colour
    bool inkInColor = false;
};

/// Made once for each shape and size (a plot's symbols mostly share one) and kept, by value: the
/// paths stay valid for a copy's holder however many sizes come after.
ClippedSymbol clippedSymbolOf(SymbolShape shape, double w, double h);
