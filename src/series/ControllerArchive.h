// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "points/DataPointArchive.h"

#include <memory>
#include <string_view>
#include <vector>

class Controller;

/// The keyed record of a series: after the browser cell's own part (which holds nothing), the
/// keys "color", "gcolor", "image" (the series icon as PNG data), "title", "array" (its
/// points), "factor", "drawned", "linked", "hasGradient", "gradType", "shape", "sorting" and
/// "columnsTitles", in that order. A series with density contours or confidence regions adds
/// "density contours" (an array of shares of mass in percent), "density bandwidth" (0 for
/// Scott's rule) and "regions" (an array of strings such as "mean:95"); readers that do not
/// know these keys pass over them.
namespace ControllerArchive {

extern const std::string_view kKeys[13];
extern const std::string_view kCurveKeys[3];
/// Limits that a stored request must keep: far more than anyone draws.
constexpr std::size_t kMaxCurveLevels = 64;
constexpr double kMaxBandwidth = 100.0;

struct EncodedSerie
{
    KeyedArchiver::Uid uid = 0;
    DataPointArchive::EncodedPoints points;
};

/// Adds the series' record, its points and its values. The series must stay unchanged until
/// the archive is written.
EncodedSerie encode(KeyedArchiver &archiver, ColorTable &colors, const Controller &serie,
                    const std::shared_ptr<const DataPointArchive::SerieLists> &lists);
/// The same with the series' points as recorded in points, whatever the series holds now.
EncodedSerie encode(KeyedArchiver &archiver, ColorTable &colors, const Controller &serie,
                    const std::shared_ptr<const DataPointArchive::SerieLists> &lists,
                    std::shared_ptr<const DataPointArchive::PointSnapshot> points);

struct DecodedSerie
{
    std::unique_ptr<Controller> serie;
    /// Per point, in series order: its UID and (once the points are read) the UID of its
    /// "dataSerie" list.
    std::vector<KeyedUnarchiver::Uid> pointUids;
    std::vector<KeyedUnarchiver::Uid> dataSerieUids;
};

/// Reads the series at uid and the UIDs of its points, without the points: the caller reads
/// those (the points of all series in one pass on every core, DataPointArchive::decode) and
/// their shared lists, knowing every point of the document. Throws KeyedUnarchiver::Error.
DecodedSerie decode(const KeyedUnarchiver &archive, KeyedUnarchiver::Uid uid);

} // namespace ControllerArchive
