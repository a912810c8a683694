// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Color.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class DataPoint;

/// Colours archived once each, by value: the points of a series without gradient all share
/// the series colour's record.
class ColorTable
{
public:
    KeyedArchiver::Uid uidOf(KeyedArchiver &archiver, const Color &color);
    /// The UIDs of many colours, the new ones archived as one run.
    std::vector<KeyedArchiver::Uid> uidsOf(KeyedArchiver &archiver,
                                           const std::vector<Color> &colors);

    struct Hash
    {
        std::size_t operator()(const Color &color) const;
    };

private:
    std::unordered_map<Color, KeyedArchiver::Uid, Hash> m_uids;
};

/// The keyed record of a point: after the view's own part (which holds nothing), the keys
/// "sample", "height", "top", "left", "right", "color", "dataSerie", "plotready", "factor",
/// "drawn", "isSelected", "isIcon", "plotShape", "index", "sizeRatio", in that order. A point
/// takes six archived objects in a row: its record, its sample, and its four decimal numbers,
/// each stored as a string in its plain decimal form ("12.5", "-0.001"), exactly.
namespace DataPointArchive {

inline constexpr std::size_t kObjectsPerPoint = 6;
extern const std::string_view kKeys[15];

/// The points of one series, archived as one run.
struct EncodedPoints
{
    KeyedArchiver::Uid first = 0;
    KeyedArchiver::Uid uidOf(std::size_t i) const
    {
        return first + KeyedArchiver::Uid(i * kObjectsPerPoint);
    }
};

/// Adds the records of points to archiver. dataSerieUid gives, once the whole document has
/// been added and before writing, the UID of each point's shared list (kNull for none).
struct SerieLists;
EncodedPoints encode(KeyedArchiver &archiver, ColorTable &colors,
                     const std::vector<DataPoint *> &points,
                     const std::shared_ptr<const SerieLists> &lists);

/// What encode needs to know about the points' shared lists, filled after every series' points
/// have their UIDs.
struct SerieLists
{
    /// A list (by its address) and the UID of its archived form.
    std::unordered_map<const void *, KeyedArchiver::Uid> uids;
};

/// Reads the points at uids, on every core. Each point's "dataSerie" UID is put in
/// dataSerieUids. Throws KeyedUnarchiver::Error, leaving no points behind.
std::vector<DataPoint *> decode(const KeyedUnarchiver &archive,
                                const std::vector<KeyedUnarchiver::Uid> &uids,
                                std::vector<KeyedUnarchiver::Uid> &dataSerieUids);

} // namespace DataPointArchive
