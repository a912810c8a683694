// SPDX-License-Identifier: GPL-3.0-or-later
#include "CurveLayer.h"

#include "LinePen_p.h"
#include "PDFView.h"
#include "platform/Fingerprint.h"
#include "platform/Parallel.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {
using Fingerprint::bitsOf;
using Fingerprint::mix;
using Fingerprint::mixDecimal;

/// Which points a series holds, in order, and their components. Reading every point's
/// components on every pass would cost as much as drawing them at 10^6, so the points are
/// known by their addresses (one contiguous list), the in-place edits by the series' count of
/// them, and the components of a spread of up to 1024 points are mixed in as well.
std::uint64_t pointsFingerprintOf(const Controller &serie)
{
    const std::vector<DataPoint *> &points = serie.dataArray();
    std::uint64_t h = mix(mix(0, points.size()), serie.compositionRevision());
    std::uint64_t addresses = 0;
    for (const DataPoint *p : points)
        addresses = addresses * 0x100000001b3ULL + reinterpret_cast<std::uintptr_t>(p);
    h = mix(h, addresses);
    const std::size_t step = std::max<std::size_t>(1, points.size() / 1024);
    for (std::size_t i = 0; i < points.size(); i += step) {
        const DataPoint *p = points[i];
        h = mixDecimal(mixDecimal(mixDecimal(h, p->top()), p->left()), p->right());
    }
    return h;
}

/// What the curves of a series are made from: its points and its request.
std::uint64_t fingerprintOf(std::uint64_t points, const CurveRequest &request)
{
    std::uint64_t h = points;
    for (double share : request.contours)
        h = mix(h, bitsOf(share));
    h = mix(h, bitsOf(request.bandwidth) ^ 0xb);
    for (const RegionRequest &region : request.regions)
        h = mix(mix(h, region.kind == RegionKind::Mean ? 1 : 2), bitsOf(region.percent));
    return h;
}

QPen curvePen(const QPainter &painter, const QColor &color, LevelCurves::Kind kind)
{
    QPen pen = linePen(painter, color);
    if (kind == LevelCurves::Kind::MeanRegion)
        pen.setDashPattern({4.0, 2.0});
    else if (kind == LevelCurves::Kind::SampleRegion)
        pen.setDashPattern({8.0, 3.0});
    return pen;
}

QFont labelFont()
{
    QFont font(PDFView::legendFontFamily());
    font.setPixelSize(9);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

/// What the layer and its workers share: results land here, under the lock, and are taken by
/// the layer on its own thread.
struct CurveLayer::Shared
{
    struct Ready
    {
        const Controller *serie;
        std::uint64_t fingerprint;
        std::shared_ptr<const SeriesCurves> curves;
        std::uint64_t pointsFingerprint;
        std::shared_ptr<const IlrSamples> samples;
    };
    std::mutex mutex;
    QObject *context = nullptr;
    std::function<void()> ready;
    std::vector<Ready> done;
};

CurveLayer::CurveLayer() : m_shared(std::make_shared<Shared>()) {}

CurveLayer::~CurveLayer()
{
    // A worker still running finds no context and keeps its result to itself.
    std::lock_guard lock(m_shared->mutex);
    m_shared->context = nullptr;
}

void CurveLayer::setComputesInBackground(std::function<void()> ready)
{
    if (!m_context)
        m_context = std::make_unique<QObject>();
    std::lock_guard lock(m_shared->mutex);
    m_shared->context = m_context.get();
    m_shared->ready = std::move(ready);
}

bool CurveLayer::isComputing() const
{
    for (const auto &[serie, entry] : m_entries)
        if (entry.isPending)
            return true;
    return false;
}

namespace {

/// Powers of ten from 10^-kReach to 10^kReach, every exponent a decimal of a point can have.
struct PowersOfTen
{
    static constexpr int kReach = 160;
    double value[2 * kReach + 1];
    PowersOfTen()
    {
        for (int e = -kReach; e <= kReach; ++e)
            value[e + kReach] = std::pow(10.0, e);
    }
};

/// A decimal as a double to within an ulp or two, by one multiplication: the logarithms the
/// curves take of it cannot tell, and a million points take less time than by correctly
/// rounded division.
inline double nearlyExact(const DecimalNumber &d, const PowersOfTen &powers)
{
    const int e = std::clamp(d.exponent(), -PowersOfTen::kReach, PowersOfTen::kReach);
    const double v = double(d.mantissa()) * powers.value[e + PowersOfTen::kReach];
    return d.isNegative() ? -v : v;
}

/// The Top, Left and Right of points [from, to) as doubles, point i's at out[3 i], on every
/// core: what a worker takes to log-ratios while the points themselves may change or go.
void readComponents(const std::vector<DataPoint *> &points, std::size_t from, std::size_t to,
                    double *out)
{
    static const PowersOfTen powers;
    Parallel::forParts(to - from, 65536, [&](std::size_t, std::size_t first, std::size_t last) {
        first += from;
        last += from;
        // The points may lie all over the heap: ask early for the next ones' components,
        // which may span two cache lines.
        constexpr std::size_t kAhead = 24;
        for (std::size_t i = first; i < last; ++i) {
            if (i + kAhead < last) {
                const DataPoint *ahead = points[i + kAhead];
                __builtin_prefetch(&ahead->top());
                __builtin_prefetch(reinterpret_cast<const char *>(&ahead->right() + 1) - 1);
            }
            const DataPoint *p = points[i];
            double *c = out + 3 * i;
            c[0] = nearlyExact(p->top(), powers);
            c[1] = nearlyExact(p->left(), powers);
            c[2] = nearlyExact(p->right(), powers);
        }
    });
}

std::unique_ptr<double[]> componentsOf(const Controller &serie)
{
    const std::vector<DataPoint *> &points = serie.dataArray();
    auto components = std::make_unique_for_overwrite<double[]>(3 * points.size());
    readComponents(points, 0, points.size(), components.get());
    return components;
}

} // namespace

IlrSamples CurveLayer::samplesOf(const Controller &serie)
{
    return IlrSamples::fromComponents(componentsOf(serie).get(), serie.dataArray().size());
}

void CurveLayer::collectReady()
{
    std::vector<Shared::Ready> done;
    {
        std::lock_guard lock(m_shared->mutex);
        done.swap(m_shared->done);
    }
    for (Shared::Ready &r : done) {
        auto it = m_entries.find(r.serie);
        if (it == m_entries.end() || !it->second.isPending || it->second.pending != r.fingerprint)
            continue;
        it->second.fingerprint = r.fingerprint;
        it->second.curves = std::move(r.curves);
        it->second.isPending = false;
        it->second.pointsFingerprint = r.pointsFingerprint;
        it->second.samples = std::move(r.samples);
    }
}

std::shared_ptr<const SeriesCurves> CurveLayer::curvesFor(const Controller &serie, bool current)
{
    const std::uint64_t points = pointsFingerprintOf(serie);
    const std::uint64_t fingerprint = fingerprintOf(points, serie.curveRequest());
    Entry &entry = m_entries[&serie];
    if (entry.curves && entry.fingerprint == fingerprint) {
        // Back to what is shown (a change undone): whatever is under way, or was done in the
        // meantime, is for nothing, and is not collected below.
        entry.isPending = false;
        entry.copy.reset();
    }
    collectReady();
    if (entry.curves && entry.fingerprint == fingerprint)
        return entry.curves;
    // A new request for the same points (another level, a region more) reuses their
    // log-ratios: only the estimate or the ellipses are made again.
    std::shared_ptr<const IlrSamples> samples =
        entry.samples && entry.pointsFingerprint == points ? entry.samples : nullptr;
    if (!m_context || current) {
        // A worker's result for these points, when it comes, is the same: it is dropped.
        entry.isPending = false;
        entry.copy.reset();
        if (!samples)
            samples = std::make_shared<const IlrSamples>(samplesOf(serie));
        entry.fingerprint = fingerprint;
        entry.pointsFingerprint = points;
        entry.samples = samples;
        entry.curves =
            std::make_shared<const SeriesCurves>(Curves::compute(*samples, serie.curveRequest()));
        return entry.curves;
    }
    if (entry.isPending && entry.pending == fingerprint)
        return entry.curves;
    entry.isPending = true;
    entry.pending = fingerprint;
    if (samples) {
        entry.copy.reset();
        startWorker(entry, serie, points, std::move(samples));
        return entry.curves;
    }
    // A copy of these points under way takes the request as it is when it ends.
    if (entry.copy && entry.copy->points == points)
        return entry.curves;
    // Only the components are read on this thread, which owns the points, straight into one
    // list; their log-ratios, the estimate and the tracing are the worker's.
    entry.copy = std::make_unique<Entry::Copy>();
    entry.copy->count = serie.dataArray().size();
    entry.copy->components = std::make_unique_for_overwrite<double[]>(3 * entry.copy->count);
    entry.copy->points = points;
    if (m_series) {
        scheduleCopying();
        return entry.curves;
    }
    copyPart(entry, serie, entry.copy->count);
    startWorker(entry, serie, points, nullptr);
    return entry.curves;
}

void CurveLayer::setSeriesSource(std::function<const std::vector<Controller *> *()> series)
{
    m_series = std::move(series);
}

void CurveLayer::scheduleCopying()
{
    if (m_copyScheduled || !m_context)
        return;
    m_copyScheduled = true;
    QMetaObject::invokeMethod(
        m_context.get(), [this] { copyMore(); }, Qt::QueuedConnection);
}

void CurveLayer::copyPart(Entry &entry, const Controller &serie, std::size_t limit)
{
    Entry::Copy &copy = *entry.copy;
    const std::size_t last = std::min(copy.count, copy.done + limit);
    readComponents(serie.dataArray(), copy.done, last, copy.components.get());
    copy.done = last;
}

void CurveLayer::copyMore()
{
    m_copyScheduled = false;
    const std::vector<Controller *> *series = m_series ? m_series() : nullptr;
    for (auto &[key, entry] : m_entries) {
        if (!entry.copy)
            continue;
        const Controller *serie = nullptr;
        if (series && std::find(series->begin(), series->end(), key) != series->end())
            serie = key;
        // A series gone, or points changed since the copy began (the points it has read may be
        // gone): the copy is over, and the next pass begins another if the curves are wanted.
        if (!serie || pointsFingerprintOf(*serie) != entry.copy->points) {
            entry.copy.reset();
            entry.isPending = false;
            std::function<void()> ready;
            {
                std::lock_guard lock(m_shared->mutex);
                ready = m_shared->ready;
            }
            if (serie && ready)
                ready();
            continue;
        }
        // One part of one series at each turn, on a few cores: a turn that waited for a core
        // another program keeps busy would hold the window up.
        copyPart(entry, *serie, m_pointsPerTurn);
        if (entry.copy->done == entry.copy->count)
            startWorker(entry, *serie, entry.copy->points, nullptr);
        break;
    }
    if (std::any_of(m_entries.begin(), m_entries.end(),
                    [](const auto &keyed) { return keyed.second.copy != nullptr; }))
        scheduleCopying();
}

void CurveLayer::startWorker(Entry &entry, const Controller &serie, std::uint64_t points,
                             std::shared_ptr<const IlrSamples> samples)
{
    struct Job
    {
        std::unique_ptr<double[]> components;
        std::size_t count = 0;
        std::shared_ptr<const IlrSamples> samples;
        CurveRequest request;
    };
    auto job = std::make_shared<Job>();
    if (entry.copy) {
        job->components = std::move(entry.copy->components);
        job->count = entry.copy->count;
        entry.copy.reset();
    }
    job->samples = std::move(samples);
    job->request = serie.curveRequest();
    // The request as it is now: it may have changed while the components were copied.
    const std::uint64_t fingerprint = fingerprintOf(points, job->request);
    entry.pending = fingerprint;
    const Controller *key = &serie;
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([job, key, fingerprint, points, shared] {
        // Passes of this worker keep to it: the window's own must never wait for them.
        const Parallel::OnThisThreadOnly alone;
        if (!job->samples) {
            job->samples = std::make_shared<const IlrSamples>(
                IlrSamples::fromComponents(job->components.get(), job->count));
            job->components.reset();
        }
        auto curves =
            std::make_shared<const SeriesCurves>(Curves::compute(*job->samples, job->request));
        std::lock_guard lock(shared->mutex);
        if (!shared->context)
            return;
        shared->done.push_back(
            Shared::Ready{key, fingerprint, std::move(curves), points, std::move(job->samples)});
        QMetaObject::invokeMethod(
            shared->context,
            [shared] {
                std::function<void()> ready;
                {
                    std::lock_guard lock(shared->mutex);
                    ready = shared->ready;
                }
                if (ready)
                    ready();
            },
            Qt::QueuedConnection);
    });
}

QPointF CurveLayer::canvasPoint(const Parts &parts, float s)
{
    // The placement of a point (DataPoint::placedFrame), in double precision.
    const double S = DataPoint::kHeight, T = DataPoint::kSlope;
    const double yt = parts.top * S;
    const double xt = (2.0 * (S - parts.left * S) - yt) / T;
    return QPointF((xt + DataPoint::kLeftX) * double(s), (yt + DataPoint::kBaseY) * double(s));
}

void CurveLayer::draw(QPainter &painter, float s, const std::vector<Controller *> &series,
                      const QRectF &canvas, bool current)
{
    std::unordered_set<const Controller *> present;
    std::vector<QRectF> labels;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    for (const Controller *serie : series) {
        present.insert(serie);
        if (serie->isDrawned() != 1 || serie->curveRequest().isEmpty())
            continue;
        const std::shared_ptr<const SeriesCurves> curves = curvesFor(*serie, current);
        if (!curves)
            continue;
        const QColor color =
            serie->color().isValid() ? serie->color().toQColor() : QColor(Qt::black);
        for (const LevelCurves &level : curves->levels) {
            QPainterPath path;
            const std::vector<QPointF> *longest = nullptr;
            std::vector<std::vector<QPointF>> drawn;
            for (const std::vector<Parts> &curve : level.curves) {
                std::vector<QPointF> points;
                points.reserve(curve.size());
                for (const Parts &p : curve)
                    points.push_back(canvasPoint(p, s));
                drawn.push_back(std::move(points));
            }
            for (const std::vector<QPointF> &points : drawn) {
                if (points.empty())
                    continue;
                path.moveTo(points.front());
                for (std::size_t i = 1; i < points.size(); ++i)
                    path.lineTo(points[i]);
                path.closeSubpath();
                if (!longest || points.size() > longest->size())
                    longest = &points;
            }
            painter.strokePath(path, curvePen(painter, color, level.kind));
            if (level.kind != LevelCurves::Kind::Contour || !longest)
                continue;

            // The label goes on its longest curve, at the first of a few places around it
            // where it meets no other label, stays on the canvas and the curve is larger.
            const QString text = level.label();
            const QSizeF size(metrics.horizontalAdvance(text), metrics.ascent());
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const QPointF &p : *longest) {
                x0 = std::min(x0, p.x());
                x1 = std::max(x1, p.x());
                y0 = std::min(y0, p.y());
                y1 = std::max(y1, p.y());
            }
            if (x1 - x0 < 2.0 * size.width() || y1 - y0 < 2.0 * size.height())
                continue;
            const std::size_t n = longest->size();
            std::size_t first = 0;
            for (std::size_t i = 1; i < n; ++i)
                if ((*longest)[i].x() > (*longest)[first].x())
                    first = i;
            for (int k = 0; k < 12; ++k) {
                const QPointF at = (*longest)[(first + std::size_t(k) * n / 12) % n];
                const QRectF place(at.x() - size.width() / 2.0, at.y() - size.height() / 2.0,
                                   size.width(), size.height());
                const QRectF room = place.adjusted(-1, -1, 1, 1);
                if (!canvas.contains(room) ||
                    std::any_of(labels.begin(), labels.end(),
                                [&](const QRectF &r) { return r.intersects(room); }))
                    continue;
                labels.push_back(room);
                QPainterPath glyphs;
                glyphs.addText(QPointF(0.0, 0.0), font, text);
                painter.save();
                painter.translate(place.left(), place.top());
                painter.scale(1.0, -1.0);
                // A thin white halo keeps the label apart from the line it sits on; the label
                // itself stays text in PDF and SVG.
                painter.strokePath(glyphs, QPen(QColor(255, 255, 255, 220), 1.5));
                painter.setFont(font);
                painter.setPen(QPen(color));
                painter.drawText(QPointF(0.0, 0.0), text);
                painter.restore();
                break;
            }
        }
    }
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = present.count(it->first) ? std::next(it) : m_entries.erase(it);
}
