// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

/// A sheet of the eight symbols in rows: plain, selected, invisible; one column a shape.
namespace SymbolSheet {
/// factor is the series size factor (55 draws 8-unit symbols); each unit is 4 pixels.
QImage render(int factor);
} // namespace SymbolSheet
