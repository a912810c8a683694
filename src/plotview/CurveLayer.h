// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/SeriesCurves.h"

#include <QRectF>

#include <algorithm>
#include <cstddef>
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
    /// Where the layer finds the series that are there now (none: nullptr), so that in the
    /// background it can copy a large series' components a part at each turn of the event
    /// loop, the window never held up for long. Without it they are copied at once.
    void setSeriesSource(std::function<const std::vector<Controller *> *()> series);
    /// How many points are copied at one turn: 2^17 unless set (tests use fewer).
    void setPointsPerTurn(std::size_t points)
    {
        m_pointsPerTurn = std::max<std::size_t>(points, 1);
    }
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
        /// The components of the points being copied for the worker, a part at each turn.
        struct Copy
        {
            std::unique_ptr<double[]> components;
            std::size_t count = 0, done = 0;
            std::uint64_t points = 0;
        };
        std::unique_ptr<Copy> copy;
    };
    void collectReady();
    /// Copies the next part of one series' components; those copied in full go to the worker.
    void copyMore();
    void scheduleCopying();
    /// Copies the components of entry's points from done on, for at most limit points.
    void copyPart(Entry &entry, const Controller &serie, std::size_t limit);
    /// Hands the curves of serie to a worker: from samples, or from the components copied.
    void startWorker(Entry &entry, const Controller &serie, std::uint64_t points,
                     std::shared_ptr<const IlrSamples> samples);

    std::unordered_map<const Controller *, Entry> m_entries;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context;
    std::function<const std::vector<Controller *> *()> m_series;
    std::size_t m_pointsPerTurn = std::size_t(1) << 17;
    bool m_copyScheduled = false;
};
