// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/SeriesCurves.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class Controller;
class QObject;
class QPainter;

/// The density contours and confidence regions of a document's series, as a layer of the
/// canvas pass: made from a series' compositions when its points or its request change, kept
/// until then, and drawn in the series' colour, 1 unit wide, the regions dashed, each contour
/// labelled with its share where there is room. Coordinates are the canvas's (y up, scale s).
class CurveLayer
{
public:
    CurveLayer();
    ~CurveLayer();
    CurveLayer(const CurveLayer &) = delete;
    CurveLayer &operator=(const CurveLayer &) = delete;

    /// From now on curves are made on a worker thread; ready is called on this thread whenever
    /// some are done (a redraw shows them). Without it they are made when asked for.
    void setComputesInBackground(std::function<void()> ready);
    /// The curves of serie as they stand: made now, or in the background the last ones made
    /// (nothing before the first) while the new ones are under way, unless current asks for
    /// those of the points as they are (an export), which are then made at once.
    std::shared_ptr<const SeriesCurves> curvesFor(const Controller &serie, bool current = false);
    /// Whether a worker is making curves that are not yet shown.
    bool isComputing() const;

    /// Draws the curves of every shown series that asks for some, in list order; labels stay
    /// within canvas. current: as curvesFor.
    void draw(QPainter &painter, float s, const std::vector<Controller *> &series,
              const QRectF &canvas, bool current = false);

    /// Where a composition lies on the canvas at scale s: where a point of it is placed.
    static QPointF canvasPoint(const Parts &parts, float s);
    /// The compositions of serie's points, as IlrSamples counts them.
    static IlrSamples samplesOf(const Controller &serie);

private:
    struct Shared;
    struct Entry
    {
        std::uint64_t fingerprint = 0;
        std::shared_ptr<const SeriesCurves> curves;
        std::uint64_t pending = 0;
        bool isPending = false;
        /// The log-ratios of the points the curves were made from, kept for the next request.
        std::uint64_t pointsFingerprint = 0;
        std::shared_ptr<const IlrSamples> samples;
    };
    void collectReady();

    std::unordered_map<const Controller *, Entry> m_entries;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context;
};
