// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <cmath>

/// Qt's PDF writer keeps a page's content in memory until the end and writes every number that
/// is not whole with nine digits. The links and symbols of a PDF drawn at one device unit per
/// unit therefore go to it in hundredths of a device unit, rounded to whole numbers: the same
/// drawing (a hundredth of a point is far below what any output shows) in about half the bytes.
namespace PdfUnits {

constexpr double kPerDeviceUnit = 100.0;

/// Whether painter draws into a PDF, where whole numbers are short.
inline bool isPdf(const QPainter &painter)
{
    return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf;
}

/// The painter's transform for geometry in hundredths of a device unit. Only a pen that is not
/// cosmetic keeps the numbers as given: PDF then writes this transform once, and a cosmetic
/// pen's geometry mapped by it.
inline QTransform painterTransform()
{
    return QTransform::fromScale(1.0 / kPerDeviceUnit, 1.0 / kPerDeviceUnit);
}

} // namespace PdfUnits
