#pragma once

#include <QPointF>
#include <QRectF>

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
