// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cmath>

/// A point in single precision, as the drawing model keeps its coordinates.
struct Point
{
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point &) const = default;
};

struct Size
{
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Size &) const = default;
};

/// A rectangle in single precision: origin at its lower-left corner, y up.
struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Rect &) const = default;
    bool isEmpty() const { return !(width > 0.0f) || !(height > 0.0f); }
    float maxX() const { return x + width; }
    float maxY() const { return y + height; }
    bool intersects(const Rect &other) const
    {
        return !isEmpty() && !other.isEmpty() && x < other.maxX() && other.x < maxX() &&
               y < other.maxY() && other.y < maxY();
    }
    QRectF toQRectF() const { return QRectF(x, y, width, height); }
};

/// Whether t draws one unit as one device unit, mirrored or not, without rotation or shear:
/// where a cosmetic 1-unit pen is the line itself.
inline bool isUnitScale(const QTransform &t)
{
    return std::abs(std::abs(t.m11()) - 1.0) < 1e-6 && std::abs(std::abs(t.m22()) - 1.0) < 1e-6 &&
           !t.isRotating();
}
