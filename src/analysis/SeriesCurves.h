// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ConfidenceRegion.h"
#include "Ilr.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

/// One region asked for: its kind and level in percent ("mean:95").
struct RegionRequest
{
    RegionKind kind = RegionKind::Mean;
    double percent = 95.0;

    /// "mean:95" or "samples:95".
    QString name() const;
    /// Reads "mean:95", "samples:99.5"; "mean" alone is at 95 %. Nothing for other text, with
    /// the reason in error.
    static std::optional<RegionRequest> fromString(const QString &text, QString *error = nullptr);
    bool operator==(const RegionRequest &) const = default;
};

/// The curves asked for one series: density contours by the share of mass they enclose (in
/// percent), the bandwidth factor (0 for Scott's rule) and the regions.
struct CurveRequest
{
    std::vector<double> contours;
    double bandwidth = 0.0;
    std::vector<RegionRequest> regions;

    bool isEmpty() const { return contours.empty() && regions.empty(); }
    bool operator==(const CurveRequest &) const = default;

    static std::vector<double> defaultContours() { return {50.0, 75.0, 90.0, 95.0}; }
    /// Reads "50,90": each share above 0 and below 100, none twice; nothing otherwise.
    static std::optional<std::vector<double>> contoursFromString(const QString &text,
                                                                 QString *error = nullptr);
};

/// What the curve panel shows and sets for one series: one list of shares of mass, one
/// bandwidth, and one level for both regions.
struct CurveChoices
{
    bool contours = false;
    QString shares = QStringLiteral("50, 75, 90, 95");
    double bandwidth = 0.0;
    bool mean = false, samples = false;
    double level = 95.0;

    /// The choices that show request: its first region's level stands for both.
    static CurveChoices of(const CurveRequest &request);
    /// The request the choices make; nothing, with the reason in error, when the shares cannot
    /// be read.
    std::optional<CurveRequest> request(QString *error = nullptr) const;
};

/// The drawn curves of one level: closed polylines of compositions.
struct LevelCurves
{
    enum class Kind
    {
        Contour,
        MeanRegion,
        SampleRegion
    };
    Kind kind = Kind::Contour;
    double percent = 0.0;
    std::vector<std::vector<Parts>> curves;

    /// "90" for a contour, "mean:95" or "samples:95" for a region.
    QString name() const;
    /// The label drawn beside a contour: "90 %".
    QString label() const;
};

/// Every curve of one series, and what it was made from.
struct SeriesCurves
{
    std::vector<LevelCurves> levels;
    /// Samples used (those with every part above 0) and left out (a part zero or below).
    std::size_t used = 0, leftOut = 0;
    /// Why some curves could not be made ("too few samples"), or empty.
    QString problem;
};

/// The ILR coordinates of compositions read one by one, and how many had no log-ratio.
struct IlrSamples
{
    std::vector<IlrPoint> points;
    std::size_t leftOut = 0;

    void add(double top, double left, double right);
    /// The samples of count compositions given by their parts one after the other (Top, Left
    /// and Right of the first, then of the second...), in order; read on every core unless
    /// this thread's passes run on it alone.
    static IlrSamples fromComponents(const double *components, std::size_t count);
};

namespace Curves {

/// The contours and regions of request for the samples. Contours come first, from the lowest
/// share of mass, then the regions in the order asked.
SeriesCurves compute(const IlrSamples &samples, const CurveRequest &request);

/// A number as the curves name it: "90", "97.5".
QString percentText(double percent);

} // namespace Curves
