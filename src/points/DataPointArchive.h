// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Color.h"
#include "platform/DecimalNumber.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class DataPoint;
struct DataPointCoder;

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

/// What a point's record holds, copied at once so that another thread can archive it while the
/// point goes on changing. Its fields are named as the point's own, so that one encoder reads
/// either. The list is known by its address alone.
struct PointRecord
{
    QString m_sample;
    DecimalNumber m_height;
    DecimalNumber m_top;
    DecimalNumber m_left;
    DecimalNumber m_right;
    Color m_pointColor;
    bool m_plotReady = false;
    bool m_isDrawn = true;
    bool m_isSelected = false;
    bool m_isIcon = false;
    const std::vector<DataPoint *> *m_dataSerie = nullptr;
    std::int32_t m_plotFactor = 0;
    std::int32_t m_plotShape = 0;
    std::int32_t m_indexInArray = 0;
    float m_sizeRatio = 0.0f;
};
// A million of these are written by the window's thread at each autosave: keep them small.
static_assert(sizeof(PointRecord) <= 128);

/// Memory for the records of snapshots, mapped and its pages faulted in and cleared when made:
/// made ahead of time on a thread that may wait, most of a snapshot's cost is already paid
/// when the window's thread takes it.
class SnapshotRoom
{
public:
    enum class Pages
    {
        FaultedNow,
        /// Each page faulted in when first written: a snapshot taken in parts pays for its
        /// pages a part at a time.
        FaultedWhenWritten
    };
    /// Room for count records. Throws std::bad_alloc.
    explicit SnapshotRoom(std::size_t count, Pages pages = Pages::FaultedNow);
    ~SnapshotRoom();
    SnapshotRoom(const SnapshotRoom &) = delete;
    SnapshotRoom &operator=(const SnapshotRoom &) = delete;

    std::size_t capacity() const { return m_capacity; }
    std::size_t left() const { return m_capacity - m_used; }

private:
    friend struct ::DataPointCoder;
    /// The next count records' room, nullptr when less is left.
    PointRecord *take(std::size_t count);

    PointRecord *m_records = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    std::size_t m_bytes = 0;
    bool m_mapped = false;
};

/// The records of a series' points in series order, and the lists they were styled with, held
/// so that those stay whole (and their addresses theirs) while the records are archived.
class PointSnapshot
{
public:
    ~PointSnapshot();
    PointSnapshot(const PointSnapshot &) = delete;
    PointSnapshot &operator=(const PointSnapshot &) = delete;

    std::size_t size() const { return m_count; }
    const PointRecord &operator[](std::size_t i) const { return m_records[i]; }

private:
    friend struct ::DataPointCoder;
    friend class SnapshotInParts;
    PointSnapshot() = default;

    std::shared_ptr<SnapshotRoom> m_room;
    PointRecord *m_records = nullptr;
    std::size_t m_count = 0;
    std::vector<std::shared_ptr<const std::vector<DataPoint *>>> m_lists;
};

/// The records of points, taken on every core, in room when it has enough left, else in room
/// of their own. Throws std::bad_alloc.
std::shared_ptr<const PointSnapshot> snapshot(const std::vector<DataPoint *> &points,
                                              const std::shared_ptr<SnapshotRoom> &room = {});

/// snapshot taken a part at a time, in series order: the points must be the same, and
/// unchanged, from the first part to the last, which the caller sees to.
class SnapshotInParts
{
public:
    /// The records of count points to come, in room when it has enough left, else in room of
    /// their own. Throws std::bad_alloc.
    SnapshotInParts(std::size_t count, const std::shared_ptr<SnapshotRoom> &room);
    ~SnapshotInParts();
    SnapshotInParts(const SnapshotInParts &) = delete;
    SnapshotInParts &operator=(const SnapshotInParts &) = delete;

    std::size_t taken() const;
    std::size_t count() const { return m_count; }
    /// Takes the records of up to most more of points, on every core; how many it took.
    /// Throws std::bad_alloc, keeping those taken before.
    std::size_t takeMore(const std::vector<DataPoint *> &points, std::size_t most);
    /// The records, once every point's is taken (else nullptr); this is then empty.
    std::shared_ptr<const PointSnapshot> finish();

private:
    std::shared_ptr<PointSnapshot> m_snapshot;
    std::size_t m_count = 0;
};

/// encode from records taken by snapshot: the same objects as encode of the points then.
EncodedPoints encode(KeyedArchiver &archiver, ColorTable &colors,
                     std::shared_ptr<const PointSnapshot> points,
                     const std::shared_ptr<const SerieLists> &lists);

/// Reads the points at uids, on every core. Each point's "dataSerie" UID is put in
/// dataSerieUids. Throws KeyedUnarchiver::Error, leaving no points behind.
std::vector<DataPoint *> decode(const KeyedUnarchiver &archive,
                                const std::vector<KeyedUnarchiver::Uid> &uids,
                                std::vector<KeyedUnarchiver::Uid> &dataSerieUids);

} // namespace DataPointArchive
