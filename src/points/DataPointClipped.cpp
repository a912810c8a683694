// SPDX-License-Identifier: GPL-3.0-or-later
// Symbols for vector output (PDF, SVG, print) as the screen shows them: the screen clips each
// symbol to its frame, cutting the outer half of the outline off the edges and flattening a
// circle's outline where it touches them. Clipping every symbol would cost a graphics state
// each in PDF; instead each shape is drawn as geometry that equals its clipped outline.
#include "DataPoint.h"

#include "ClippedSymbol.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace {

/// The part of a 1-unit stroke of path (flat caps, mitred joins) within the frame.
QPainterPath strokeWithinFrame(const QPainterPath &path, double w, double h)
{
    QPainterPathStroker stroker;
    stroker.setWidth(1.0);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    QPainterPath frame;
    frame.addRect(QRectF(0, 0, w, h));
    QPainterPath clipped = stroker.createStroke(path).simplified().intersected(frame);
    clipped.setFillRule(Qt::WindingFill);
    return clipped.simplified();
}

/// The disc of radius r + 1/2 about the frame's centre, within the frame (a square of side 2r):
/// four arcs and the four short flats where the outline met the edges.
QPainterPath clippedOuterDisc(double r)
{
    const double R = r + 0.5;
    const double flat = std::sqrt(R * R - r * r); // half the length of each flat
    const double a = std::atan2(flat, r) * 180.0 / M_PI;
    const QRectF box(r - R, r - R, 2 * R, 2 * R);
    // Round from the right edge; the shape is the same either way up.
    QPainterPath path;
    path.moveTo(2 * r, r + flat);
    path.lineTo(2 * r, r - flat);
    path.arcTo(box, a, 90.0 - 2 * a);
    path.lineTo(r - flat, 0);
    path.arcTo(box, 90.0 + a, 90.0 - 2 * a);
    path.lineTo(0, r + flat);
    path.arcTo(box, 180.0 + a, 90.0 - 2 * a);
    path.lineTo(r + flat, 2 * r);
    path.arcTo(box, 270.0 + a, 90.0 - 2 * a);
    path.closeSubpath();
    return path;
}

ClippedSymbol makeClipped(SymbolShape shape, double w, double h)
{
    namespace G = SymbolGeometry;
    ClippedSymbol s;
    switch (shape) {
    case SymbolShape::Square:
        break; // drawn as a rectangle, inset by half the line
    case SymbolShape::Circle: {
        if (w == h && w > 1.0) {
            s.ink = clippedOuterDisc(w / 2.0);
            s.colored.addEllipse(QRectF(0.5, 0.5, w - 1.0, h - 1.0));
        } else {
            s.colored.addEllipse(QRectF(0, 0, w, h));
        }
        break;
    }
    case SymbolShape::Triangle:
        s.colored = G::trianglePath(w, h);
        s.ink = strokeWithinFrame(s.colored, w, h);
        break;
    case SymbolShape::Diamond:
        s.colored = G::diamondPath(w, h);
        s.ink = strokeWithinFrame(s.colored, w, h);
        break;
    case SymbolShape::LeftHalfDiamond:
    case SymbolShape::RightHalfDiamond: {
        const bool left = shape == SymbolShape::LeftHalfDiamond;
        s.colored = G::halfDiamondColoredPath(w, h, left);
        s.white = G::halfDiamondWhitePath(w, h, left);
        s.ink = strokeWithinFrame(G::halfDiamondOutlinePath(w, h, left), w, h);
        break;
    }
    case SymbolShape::Plus:
        s.ink = strokeWithinFrame(G::plusPath(w, h), w, h);
        s.inkInColor = true;
        break;
    case SymbolShape::Times:
        s.ink = strokeWithinFrame(G::timesPath(w, h), w, h);
        s.inkInColor = true;
        break;
    }
    return s;
}

/// Made once for each shape and size: a plot's symbols mostly share one.
const ClippedSymbol &clippedSymbol(SymbolShape shape, double w, double h)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, double, double>, ClippedSymbol> made;
    std::lock_guard lock(mutex);
    const auto key = std::make_tuple(int(shape), w, h);
    auto found = made.find(key);
    if (found == made.end()) {
        if (made.size() > 4096)
            made.clear();
        found = made.emplace(key, makeClipped(shape, w, h)).first;
    }
    return found->second;
}

} // namespace

ClippedSymbol clippedSymbolOf(SymbolShape shape, double w, double h)
{
    return clippedSymbol(shape, w, h);
}

void DataPoint::drawClippedSymbolAt(QPainter &painter, QPointF origin, const QTransform &place,
                                    double stepsPerUnit) const
{
    if (!m_isDrawn || frame().isEmpty() || !m_pointColor.isValid())
        return;
    const double w = frame().width, h = frame().height;
    const SymbolShape shape = symbolShapeForIndex(m_plotShape);
    const Color drawing =
        m_isSelected ? m_pointColor.highlightWithLevel(0.3f).value_or(m_pointColor) : m_pointColor;
    const QColor fill = drawing.toQColor();
    // Hundredths of a device unit are far below what any output shows, and short numbers keep
    // a PDF of many symbols small and quick to compress.
    const auto snap = [stepsPerUnit](double v) {
        return std::round(v * stepsPerUnit) / stepsPerUnit;
    };
    const auto rect = [&](double x, double y, double width, double height) {
        const QRectF r = place.mapRect(QRectF(x, y, width, height));
        return QRectF(snap(r.x()), snap(r.y()), snap(r.width()), snap(r.height()));
    };
    // QPainter tells brushes apart by identity, and every new brush is a new state in PDF.
    const auto setBrush = [&painter](const QBrush &brush) {
        if (painter.brush() != brush)
            painter.setBrush(brush);
    };

    if (shape == SymbolShape::Square && !place.isRotating() && w > 1.0 && h > 1.0) {
        // What the frame leaves of the line on its edges is its inner half: a line half as
        // wide, a quarter in.
        const QTransform &world = painter.worldTransform();
        const QTransform t = place * world;
        const bool unitScale = isUnitScale(t);
        QPen outline(Qt::black, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        if (unitScale && world.isIdentity())
            outline.setCosmetic(true);
        else if (unitScale)
            outline.setWidthF(0.5 / std::abs(world.m11())); // half a device unit all the same
        if (painter.pen() != outline)
            painter.setPen(outline);
        setBrush(fill);
        painter.drawRect(rect(origin.x() + 0.25, origin.y() + 0.25, w - 0.5, h - 0.5));
    } else if (shape == SymbolShape::Square) {
        painter.setPen(Qt::NoPen);
        setBrush(Qt::black);
        const QPainterPath square = [&] {
            QPainterPath p;
            p.addRect(QRectF(origin.x(), origin.y(), w, h));
            return place.map(p);
        }();
        painter.drawPath(square);
        if (w > 1.0 && h > 1.0) {
            setBrush(fill);
            QPainterPath inner;
            inner.addRect(QRectF(origin.x() + 0.5, origin.y() + 0.5, w - 1.0, h - 1.0));
            painter.drawPath(place.map(inner));
        }
    } else {
        const ClippedSymbol &s = clippedSymbol(shape, w, h);
        const auto at = [&](const QPainterPath &path) {
            QPainterPath placed = place.map(path.translated(origin));
            for (int i = 0; i < placed.elementCount(); ++i) {
                const QPainterPath::Element e = placed.elementAt(i);
                placed.setElementPositionAt(i, snap(e.x), snap(e.y));
            }
            return placed;
        };
        painter.setPen(Qt::NoPen);
        // The circle's outline is a black disc the colour covers but for the ring.
        if (shape == SymbolShape::Circle && !s.ink.isEmpty()) {
            setBrush(Qt::black);
            painter.drawPath(at(s.ink));
        }
        if (!s.colored.isEmpty()) {
            setBrush(fill);
            painter.drawPath(at(s.colored));
        }
        if (!s.white.isEmpty()) {
            setBrush(Qt::white);
            painter.drawPath(at(s.white));
        }
        if (shape != SymbolShape::Circle && !s.ink.isEmpty()) {
            setBrush(s.inkInColor ? QBrush(fill) : QBrush(Qt::black));
            painter.drawPath(at(s.ink));
        }
    }

    if (m_isSelected) {
        const QColor mark = Color::selectedControlColor().toQColor();
        const double x = origin.x(), y = origin.y();
        painter.fillRect(rect(x, y, 3, 3), mark);
        painter.fillRect(rect(x + w - 3, y, 3, 3), mark);
        painter.fillRect(rect(x + w - 3, y + h - 3, 3, 3), mark);
        painter.fillRect(rect(x, y + h - 3, 3, 3), mark);
    }
}
