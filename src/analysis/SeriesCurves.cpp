// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeriesCurves.h"

#include "DensityContours.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns the compositions of a series into the closed curves drawn for it, and converts requests
// for such curves to and from text and panel settings. Compositions become log-ratio points first,
// singly or in bulk, and those without a log-ratio are only counted. The density estimate and the
// regions are then worked out on the points alone, and each finished curve is mapped back to
// fractions. Levels stay percentages in requests and results, and are divided by 100 only where a
// share is handed to the estimate or the regions.
std::vector<Parts> toParts(const std::vector<IlrPoint> &curve)
{
    std::vector<Parts> parts;
    parts.reserve(curve.size());
    for (const IlrPoint &p : curve)
        parts.push_back(Ilr::inverse(p));
    return parts;
}

bool readPercent(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Stated as a range the number has to be in, so NaN is refused along with 0, 100 and
    // everything beyond. value is left untouched on failure.
    if (!ok || !(v > 0.0 && v < 100.0))
        return false;
    *value = v;
    return true;
}

} // namespace

QString RegionRequest::name() const
{
    return (kind == RegionKind::Mean ? QStringLiteral("mean:") : QStringLiteral("samples:")) +
           Curves::percentText(percent);
}

std::optional<RegionRequest> RegionRequest::fromString(const QString &text, QString *error)
{
    const QString kind = text.section(QLatin1Char(':'), 0, 0).trimmed();
    const bool hasLevel = text.contains(QLatin1Char(':'));
    RegionRequest request;
    if (kind == QLatin1String("mean"))
        request.kind = RegionKind::Mean;
    else if (kind == QLatin1String("samples"))
        request.kind = RegionKind::Samples;
    else {
        if (error)
            *error =
                QStringLiteral("\"%1\" is no region: give mean:LEVEL or samples:LEVEL").arg(text);
        return std::nullopt;
    }
    // The colon decides whether a level is expected: "mean" keeps the default 95, while "mean:"
    // has nothing to read and is refused. Everything after the first colon is taken, so
    // "mean:95:90" fails as a number instead of dropping the 90.
    if (hasLevel && !readPercent(text.section(QLatin1Char(':'), 1), &request.percent)) {
        if (error)
            *error = QStringLiteral("the level of \"%1\" must be a percentage above 0 and "
                                    "below 100")
                         .arg(text);
        return std::nullopt;
    }
    return request;
}

std::optional<std::vector<double>> CurveRequest::contoursFromString(const QString &text,
                                                                    QString *error)
{
    std::vector<double> shares;
    // Empty items are kept by split, so "50," fails on its second item.
    for (const QString &item : text.split(QLatin1Char(','))) {
        double v = 0.0;
        if (!readPercent(item, &v)) {
            if (error)
                *error = QStringLiteral("\"%1\" is no share of mass: give percentages above 0 "
                                        "and below 100, separated by commas")
                             .arg(item.trimmed());
            return std::nullopt;
        }
        // Compared as numbers and not as text, so "50, 50.0" counts as a repeat.
        if (std::find(shares.begin(), shares.end(), v) != shares.end()) {
            if (error)
                *error = QStringLiteral("the share %1 is given twice").arg(item.trimmed());
            return std::nullopt;
        }
        shares.push_back(v);
    }
    return shares;
}

CurveChoices CurveChoices::of(const CurveRequest &request)
{
    CurveChoices choices;
    choices.contours = !request.contours.empty();
    // Without contours the default list of shares stays in place, ready for when they are switched
    // on.
    if (choices.contours) {
        QStringList shares;
        for (double share : request.contours)
            shares.append(Curves::percentText(share));
        choices.shares = shares.join(QStringLiteral(", "));
    }
    choices.bandwidth = request.bandwidth;
    for (const RegionRequest &region : request.regions) {
        // Holds only for the first region, since one of the flags is set from then on. Regions
        // samples:90 and mean:95 give level 90 with both flags set, and request() turns that into
        // mean:90 and samples:90, so the round trip keeps neither a second level nor the order.
        if (!choices.mean && !choices.samples)
            choices.level = region.percent;
        (region.kind == RegionKind::Mean ? choices.mean : choices.samples) = true;
    }
    return choices;
}

std::optional<CurveRequest> CurveChoices::request(QString *error) const
{
    CurveRequest request;
    request.bandwidth = bandwidth;
    // The text of the shares is read only when contours are on; unreadable text does no harm while
    // they are off.
    if (contours) {
        const std::optional<std::vector<double>> read =
            CurveRequest::contoursFromString(shares, error);
        if (!read)
            return std::nullopt;
        request.contours = *read;
    }
    // Tested whether or not a region is on. The negated form also refuses NaN.
    if (!(level > 0.0 && level < 100.0)) {
        if (error)
            *error = QStringLiteral("the level of a region must be above 0 and below 100");
        return std::nullopt;
    }
    if (mean)
        request.regions.push_back({RegionKind::Mean, level});
    if (samples)
        request.regions.push_back({RegionKind::Samples, level});
    return request;
}

QString LevelCurves::name() const
{
    switch (kind) {
    case Kind::Contour:
        return Curves::percentText(percent);
    case Kind::MeanRegion:
        return QStringLiteral("mean:") + Curves::percentText(percent);
    case Kind::SampleRegion:
        return QStringLiteral("samples:") + Curves::percentText(percent);
    }
    return QString();
}

QString LevelCurves::label() const
{
    return Curves::percentText(percent) + QStringLiteral(" %");
}

void IlrSamples::add(double top, double left, double right)
{
    if (const std::optional<IlrPoint> p = Ilr::forward(top, left, right))
        points.push_back(*p);
    else
        ++leftOut;
}

IlrSamples IlrSamples::fromComponents(const double *components, std::size_t count)
{
    // Each part writes the samples it keeps at the start of its own stretch of the list; the
    // stretches then close up in order, which moves nothing unless a part left some out.
    constexpr std::size_t kMinimum = 65536;
    IlrSamples samples;
    samples.points.resize(count);
    // Must be asked with the same count and minimum as forParts below, because the part number
    // passed to the lambda indexes these lists. At least one entry is kept even if the count of
    // parts is 0.
    const std::size_t parts = std::max<std::size_t>(Parallel::partCount(count, kMinimum), 1);
    std::vector<std::size_t> firsts(parts, 0), kept(parts, 0), leftOut(parts, 0);
    Parallel::forParts(count, kMinimum, [&](std::size_t part, std::size_t first, std::size_t last) {
        // n never runs ahead of i - first, so a part writes only within its own stretch and the
        // threads need no lock.
        IlrPoint *out = samples.points.data() + first;
        std::size_t n = 0;
        for (std::size_t i = first; i < last; ++i) {
            const double *c = components + 3 * i;
            if (const std::optional<IlrPoint> p = Ilr::forward(c[0], c[1], c[2]))
                out[n++] = *p;
        }
        firsts[part] = first;
        kept[part] = n;
        leftOut[part] = (last - first) - n;
    });
    std::size_t end = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        // Earlier parts keep at most what they were given, so end is never past the start of this
        // stretch, and going in ascending order overwrites nothing still to be moved. If the first
        // part covers 0 to 99 and keeps 98, the second moves from 100 down to 98. Source and
        // destination can overlap, hence memmove.
        if (kept[part] && firsts[part] != end)
            std::memmove(samples.points.data() + end, samples.points.data() + firsts[part],
                         kept[part] * sizeof(IlrPoint));
        end += kept[part];
        samples.leftOut += leftOut[part];
    }
    samples.points.resize(end);
    return samples;
}

namespace Curves {

QString percentText(double percent)
{
    // Six significant digits without trailing zeros: 97.50 gives "97.5" and 99.123456 gives
    // "99.1235".
    return QString::number(percent, 'g', 6);
}

SeriesCurves compute(const IlrSamples &samples, const CurveRequest &request)
{
    SeriesCurves result;
    result.used = samples.points.size();
    result.leftOut = samples.leftOut;
    // An empty request still reports the counts, and no problem even for a series with too few
    // samples.
    if (request.isEmpty())
        return result;
    // DensityEstimate::fromPoints needs the same 3 points, so past this check its refusal can be
    // put down to points on one line.
    if (samples.points.size() < 3) {
        result.problem = QStringLiteral("too few samples without a zero component (%1, at "
                                        "least 3 needed)")
                             .arg(samples.points.size());
        return result;
    }

    if (!request.contours.empty()) {
        std::vector<double> shares = request.contours;
        // Sorted in a copy, so the levels come out from the lowest share whatever order was asked
        // for.
        std::sort(shares.begin(), shares.end());
        if (const std::optional<DensityEstimate> estimate =
                DensityEstimate::fromPoints(samples.points, request.bandwidth)) {
            for (double share : shares) {
                LevelCurves level;
                level.kind = LevelCurves::Kind::Contour;
                level.percent = share;
                // A larger share has to take in thinner parts of the density, so its threshold is
                // lower. One level can give several closed curves, for instance around separate
                // clusters.
                for (const std::vector<IlrPoint> &curve :
                     estimate->contour(estimate->threshold(share / 100.0)))
                    level.curves.push_back(toParts(curve));
                result.levels.push_back(std::move(level));
            }
        } else {
            result.problem = QStringLiteral("the samples lie on one line in log-ratio "
                                            "coordinates: no density to estimate");
        }
    }
    // Worked out once and shared by all regions; with none asked for, the loop below does not run
    // and the placeholder is never read.
    const ConfidenceRegion::Moments moments = request.regions.empty()
                                                  ? ConfidenceRegion::Moments{}
                                                  : ConfidenceRegion::moments(samples.points);
    for (const RegionRequest &asked : request.regions) {
        const std::optional<IlrEllipse> ellipse =
            ConfidenceRegion::region(moments, asked.kind, asked.percent / 100.0);
        // Only this region is dropped, so a result can carry both levels and a problem.
        if (!ellipse) {
            result.problem = QStringLiteral("the samples lie on one line in log-ratio "
                                            "coordinates: no region to draw");
            continue;
        }
        LevelCurves level;
        level.kind = asked.kind == RegionKind::Mean ? LevelCurves::Kind::MeanRegion
                                                    : LevelCurves::Kind::SampleRegion;
        level.percent = asked.percent;
        level.curves.push_back(toParts(ellipse->outline()));
        result.levels.push_back(std::move(level));
    }
    return result;
}

} // namespace Curves
