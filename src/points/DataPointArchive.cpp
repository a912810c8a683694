// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataPointArchive.h"

#include "DataPoint.h"
#include "SampleBlocks.h"
#include "platform/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include <sys/mman.h>

namespace DataPointArchive {
// The order matches enum Key from Sample to SizeRatio, since encode() looks up a key by its enum
// value. decodeOne() has its own list of the same names with "$class" added, so a key that is
// added or moved has to change in all three places.
const std::string_view kKeys[15] = {"sample",     "height",    "top",       "left",   "right",
                                    "color",      "dataSerie", "plotready", "factor", "drawn",
                                    "isSelected", "isIcon",    "plotShape", "index",  "sizeRatio"};
} // namespace DataPointArchive

namespace {

// The values serve as indices (into kKeys, Constants::keys, PartCache::values) and as bit numbers
// in decodeOne()'s 32-bit mask of unchanged values, so KeyCount may not pass 32. Class stands
// after the 15 named keys because the encoder writes it through beginRecord().
enum Key
{
    Sample,
    Height,
    Top,
    Left,
    Right,
    PointColor,
    Serie,
    PlotReady,
    Factor,
    Drawn,
    IsSelected,
    IsIcon,
    PlotShape,
    Index,
    SizeRatio,
    Class,
    KeyCount
};

// Unit of work for the parallel passes here. Both passes of encode() must use the same value,
// because the second one reads the changes the first one stored under the same part number.
constexpr std::size_t kPointsPerPart = 8192;
// Longer sample names are read as a text of their own.
constexpr std::size_t kShortName = 256;

// Beyond these a value can only come from a damaged or hostile file: sizes are percent of the
// 8-unit symbol, the ratio is canvas width / 340.
constexpr std::int64_t kMaxFactor = 100000;
constexpr double kMaxSizeRatio = 10000.0;

// Compares floats by representation: 0.0 and -0.0 stay apart, and a NaN equals itself when its
// bits are the same. That makes the result usable as a map key, which a NaN compared with == would
// not be.
std::uint32_t floatBits(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

// Each component is folded in by xor and then multiply, so the order counts: the same numbers in
// other channels give another hash.
std::size_t ColorTable::Hash::operator()(const Color &c) const
{
    std::size_t h = std::size_t(c.colorSpace()) * 0x9e3779b97f4a7c15ULL;
    for (float f : c.components())
        h = (h ^ floatBits(f)) * 0x100000001b3ULL;
    return (h ^ floatBits(c.alphaComponent())) * 0x100000001b3ULL;
}

// Writes a colour the first time it is met and afterwards answers from m_uids, which uidsOf()
// fills too. An invalid colour becomes kNull and is not remembered. The stored uids belong to the
// archiver that gave them, so one table goes with one archiver.
KeyedArchiver::Uid ColorTable::uidOf(KeyedArchiver &archiver, const Color &color)
{
    if (!color.isValid())
        return KeyedArchiver::kNull;
    const auto found = m_uids.find(color);
    if (found != m_uids.end())
        return found->second;
    const KeyedArchiver::Uid uid = archiver.addColor(color);
    m_uids.emplace(color, uid);
    return uid;
}

// The result runs parallel to colors. Unknown colours are gathered and added in one call, whose
// uids are taken to be consecutive: for {A known as 7, invalid, B, C} and a first uid of 20, the
// result is {7, kNull, 20, 21}. A new colour listed twice would be added twice, as m_uids is
// filled only afterwards; encode() passes distinct ones.
std::vector<KeyedArchiver::Uid> ColorTable::uidsOf(KeyedArchiver &archiver,
                                                   const std::vector<Color> &colors)
{
    std::vector<KeyedArchiver::Uid> uids(colors.size(), KeyedArchiver::kNull);
    std::vector<Color> added;
    std::vector<std::size_t> addedAt;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (!colors[i].isValid())
            continue;
        const auto found = m_uids.find(colors[i]);
        if (found != m_uids.end()) {
            uids[i] = found->second;
        } else {
            added.push_back(colors[i]);
            addedAt.push_back(i);
        }
    }
    if (added.empty())
        return uids;
    const KeyedArchiver::Uid first = archiver.addColors(added);
    for (std::size_t k = 0; k < addedAt.size(); ++k) {
        uids[addedAt[k]] = first + KeyedArchiver::Uid(k);
        m_uids.emplace(colors[addedAt[k]], uids[addedAt[k]]);
    }
    return uids;
}

/// The archive's access to a point's fields.
struct DataPointCoder
{
    using Uid = KeyedArchiver::Uid;
    using PointRecord = DataPointArchive::PointRecord;

    // What the record writer in encode() needs besides the points. It is held by a shared_ptr
    // because the writer outlives encode(), and because runFirst and colorUids get their values
    // only after the writer has been handed over.
    struct Constants
    {
        KeyedArchiver::Constant keys[15];
        KeyedArchiver::Constant yes, no;
        // Keyed by value alone, so a size, a shape and an index that are all 3 use one constant.
        std::unordered_map<std::int64_t, KeyedArchiver::Constant> integers;
        // Keyed by floatBits(), so the constant found has exactly the point's bits.
        std::unordered_map<std::uint32_t, KeyedArchiver::Constant> reals;
        Uid classUid = 0;
        // Uid of the run's first object; the writer adds it to turn places within the run into
        // uids.
        Uid runFirst = 0;
        // Parallel to the distinct colours of encode(), in order of first appearance.
        std::vector<Uid> colorUids;
        /// What a run of neighbours share: their colour (into colorUids) and their interned
        /// size, shape, index and scale, found once a run rather than once a record.
        struct Look
        {
            // An index and not a uid: the colours are added to the archive after the points, so no
            // uid is known yet when a look is made.
            std::uint32_t color;
            KeyedArchiver::Constant factor, shape, index, ratio;
        };
        std::vector<Look> looks;
        std::vector<std::uint32_t> lookIndex; // per point, into looks
    };

    // These overloads give encode() one way to read live points and snapshot records, whose fields
    // have the same names.
    static const DataPoint &pointAt(const std::vector<DataPoint *> &points, std::size_t i)
    {
        return *points[i];
    }
    static const PointRecord &pointAt(const DataPointArchive::PointSnapshot &points, std::size_t i)
    {
        return points[i];
    }
    static std::size_t countOf(const std::vector<DataPoint *> &points) { return points.size(); }
    static std::size_t countOf(const DataPointArchive::PointSnapshot &points)
    {
        return points.size();
    }
    // The address serves as a lookup key into SerieLists::uids; the encoder does not read the list
    // through it.
    static const void *listOf(const DataPoint &p) { return p.dataSerie().get(); }
    static const void *listOf(const PointRecord &p) { return p.m_dataSerie; }

    /// The one encoder of the live points and of their records: source points at either, and
    /// is kept by the writer until the archive is written.
    template <typename Source>
    static DataPointArchive::EncodedPoints
    encode(KeyedArchiver &archiver, ColorTable &colors, Source source,
           const std::shared_ptr<const DataPointArchive::SerieLists> &lists)
    {
        using DataPointArchive::kObjectsPerPoint;
        // source itself is copied into the writer below. As a shared_ptr it keeps the snapshot
        // alive; as a plain pointer it keeps nothing, so the vector and its points must then last
        // until the archive is written.
        const auto &points = *source;
        const std::size_t count = countOf(points);
        auto c = std::make_shared<Constants>();
        for (int k = 0; k < 15; ++k)
            c->keys[k] = archiver.key(DataPointArchive::kKeys[k]);
        c->yes = archiver.boolean(true);
        c->no = archiver.boolean(false);
        c->classUid =
            archiver.classUid({QStringLiteral("DataPoint"), QStringLiteral("NSView"),
                               QStringLiteral("NSResponder"), QStringLiteral("NSObject")});

        // One pass to intern what the points share; neighbours nearly always share it all.
        std::vector<Color> distinct;
        // Place of each colour in distinct, so that a colour coming back later finds its old
        // number: red, blue, red gives 0, 1, 0 with two entries in distinct.
        std::unordered_map<Color, std::uint32_t, ColorTable::Hash> colorIndex;
        c->lookIndex.resize(count);
        // Asks the archiver for a constant once per value, whichever of the three integer fields
        // brings it.
        const auto internInteger = [&](std::int64_t v) {
            if (!c->integers.count(v))
                c->integers.emplace(v, archiver.integer(v));
        };
        // Both carry over from one take() to the next, which is why take() has to be called in
        // ascending order of points.
        std::uint32_t previousColor = 0;
        std::uint32_t previousLook = 0;
        // Compares point i with point i - 1, even if that one was never taken. A skipped point
        // equals the last taken one in all the fields compared here, so previousColor and
        // previousLook hold for it as well.
        const auto take = [&](std::size_t i) {
            const auto &p = pointAt(points, i);
            const auto *previous = i == 0 ? nullptr : &pointAt(points, i - 1);
            bool sameColor = previous && p.m_pointColor == previous->m_pointColor;
            bool sameRest = previous != nullptr;
            if (!sameColor) {
                // emplace leaves an existing entry alone, so at->second is the colour's number
                // whether it is new or not.
                const auto [at, added] =
                    colorIndex.emplace(p.m_pointColor, std::uint32_t(distinct.size()));
                if (added)
                    distinct.push_back(p.m_pointColor);
                previousColor = at->second;
            }
            if (!previous || p.m_plotFactor != previous->m_plotFactor) {
                sameRest = false;
                internInteger(p.m_plotFactor);
            }
            if (!previous || p.m_plotShape != previous->m_plotShape) {
                sameRest = false;
                internInteger(p.m_plotShape);
            }
            if (!previous || p.m_indexInArray != previous->m_indexInArray) {
                sameRest = false;
                internInteger(p.m_indexInArray);
            }
            // Bits are compared, not values, to agree with the keys of reals.
            if (!previous || floatBits(p.m_sizeRatio) != floatBits(previous->m_sizeRatio)) {
                sameRest = false;
                const std::uint32_t bits = floatBits(p.m_sizeRatio);
                if (!c->reals.count(bits))
                    c->reals.emplace(bits, archiver.real(p.m_sizeRatio));
            }
            if (!sameRest) {
                // The at() calls find their entries: a field that changed was interned just above,
                // and one that did not was interned when it last changed.
                c->looks.push_back(Constants::Look{
                    previousColor, c->integers.at(p.m_plotFactor), c->integers.at(p.m_plotShape),
                    c->integers.at(p.m_indexInArray), c->reals.at(floatBits(p.m_sizeRatio))});
                previousLook = std::uint32_t(c->looks.size() - 1);
            } else if (!sameColor) {
                // A gradient gives each point a colour of its own: only that is new.
                Constants::Look look = c->looks[previousLook];
                // look is a copy, since push_back may move the elements of looks in memory.
                look.color = previousColor;
                c->looks.push_back(look);
                previousLook = std::uint32_t(c->looks.size() - 1);
            }
            c->lookIndex[i] = previousLook;
        };
        // The points that differ from the one before are found on every core; only those
        // are taken in turn (the interning is the archiver's, and in order), and each of the
        // others has the look of the last of them.
        const auto differs = [&](std::size_t i) {
            // The first point always counts as a change, so looks has an entry before any other
            // point refers to one.
            if (i == 0)
                return true;
            const auto &p = pointAt(points, i);
            const auto &previous = pointAt(points, i - 1);
            // Must test the same fields as take(). One left out here would let a point that
            // differs only in that field be written with its neighbour's value.
            return !(p.m_pointColor == previous.m_pointColor) ||
                   p.m_plotFactor != previous.m_plotFactor ||
                   p.m_plotShape != previous.m_plotShape ||
                   p.m_indexInArray != previous.m_indexInArray ||
                   floatBits(p.m_sizeRatio) != floatBits(previous.m_sizeRatio);
        };
        const std::size_t parts = Parallel::partCount(count, kPointsPerPart);
        // Each part appends to its own vector, so no lock is needed. Within a part the indices
        // ascend, and reading the parts in order gives the ascending order take() needs.
        std::vector<std::vector<std::uint32_t>> changes(parts);
        Parallel::forParts(count, kPointsPerPart,
                           [&](std::size_t part, std::size_t begin, std::size_t end) {
                               for (std::size_t i = begin; i < end; ++i)
                                   if (differs(i))
                                       changes[part].push_back(std::uint32_t(i));
                           });
        // The look in force just before each part, so that a part opening in the middle of a run
        // can be filled without its predecessor. With parts starting at 0 and 8192 and changes at
        // 0 and 9000, both entries are 0: points 8192 to 8999 get look 0, and those from 9000 on
        // look 1.
        std::vector<std::uint32_t> lookAtStart(parts, 0);
        for (std::size_t part = 0; part < parts; ++part) {
            lookAtStart[part] = previousLook;
            for (const std::uint32_t i : changes[part])
                take(i);
        }
        // take() has set lookIndex at the changed points only; this pass spreads each value
        // forward to the next change. A part writes only its own range of lookIndex.
        Parallel::forParts(count, kPointsPerPart,
                           [&](std::size_t part, std::size_t begin, std::size_t end) {
                               std::uint32_t look = lookAtStart[part];
                               auto change = changes[part].begin();
                               for (std::size_t i = begin; i < end; ++i) {
                                   if (change != changes[part].end() && *change == i) {
                                       look = c->lookIndex[i];
                                       ++change;
                                   }
                                   c->lookIndex[i] = look;
                               }
                           });

        // Reserves a block of objects per point and hands over a callback that writes any one of
        // them by number. Within a block, 0 is the record, 1 the name, and 2 to 5 are height, top,
        // left and right. With six to a block, item 14 is point 2's height.
        const Uid first = archiver.add(
            count * kObjectsPerPoint, 0,
            [c, source, lists](std::size_t item, KeyedArchiver::ObjectWriter &out) {
                const std::size_t i = item / kObjectsPerPoint;
                const auto &p = pointAt(*source, i);
                // The item number rounded down to its block's record: with six to a block, 14
                // gives 12. The record then refers to its name as base + 1 and to its numbers as
                // base + 2 to base + 5.
                const Uid self = Uid(item - item % kObjectsPerPoint);
                switch (item % kObjectsPerPoint) {
                case 0:
                    break;
                case 1:
                    out.string(p.m_sample);
                    return;
                default: {
                    // The order here must be that of the uids base + 2 to base + 5 written below,
                    // or the numbers would change places in the file.
                    const DecimalNumber *values[4] = {&p.m_height, &p.m_top, &p.m_left, &p.m_right};
                    const DecimalNumber &value = *values[item % kObjectsPerPoint - 2];
                    // The digits go directly into room of exactly textLength() characters, without
                    // a string in between.
                    value.writeText(out.asciiStringOfLength(value.textLength()));
                    return;
                }
                }
                // The record itself; self is relative to the run, the caller adds the base.
                const Uid base = c->runFirst + self;
                // auto makes this a pointer to the first key, so the array is not copied for each
                // record.
                const auto k = c->keys;
                out.beginRecord(c->classUid);
                out.uid(k[Sample], base + 1);
                out.uid(k[Height], base + 2);
                out.uid(k[Top], base + 3);
                out.uid(k[Left], base + 4);
                out.uid(k[Right], base + 5);
                const Constants::Look &look = c->looks[c->lookIndex[i]];
                out.uid(k[PointColor], c->colorUids[look.color]);
                // Stays kNull both for a point without a list and for one whose list has no entry
                // in lists.
                Uid serie = KeyedArchiver::kNull;
                if (const void *list = listOf(p)) {
                    const auto found = lists->uids.find(list);
                    if (found != lists->uids.end())
                        serie = found->second;
                }
                out.uid(k[Serie], serie);
                out.constant(k[PlotReady], p.m_plotReady ? c->yes : c->no);
                out.constant(k[Factor], look.factor);
                out.constant(k[Drawn], p.m_isDrawn ? c->yes : c->no);
                out.constant(k[IsSelected], p.m_isSelected ? c->yes : c->no);
                out.constant(k[IsIcon], p.m_isIcon ? c->yes : c->no);
                out.constant(k[PlotShape], look.shape);
                out.constant(k[Index], look.index);
                out.constant(k[SizeRatio], look.ratio);
                out.endRecord();
            });
        // Set after add() because only its result tells where the run begins. The writer sees both
        // values through the shared c, so it must not run before this point.
        c->runFirst = first;
        c->colorUids = colors.uidsOf(archiver, distinct);
        return DataPointArchive::EncodedPoints{first};
    }

    // The caller owns the result. The room passed in is used if it has space for all count
    // records; otherwise, or if it is null, the snapshot gets a new one of exactly that size. No
    // record exists yet.
    static DataPointArchive::PointSnapshot *
    beginSnapshot(std::size_t count, std::shared_ptr<DataPointArchive::SnapshotRoom> room)
    {
        std::unique_ptr<DataPointArchive::PointSnapshot> s(new DataPointArchive::PointSnapshot);
        if (!room || room->left() < count)
            room = std::make_shared<DataPointArchive::SnapshotRoom>(
                count, DataPointArchive::SnapshotRoom::Pages::FaultedWhenWritten);
        // Cannot be null: either room was checked for space or it was made for this count.
        s->m_records = room->take(count);
        s->m_room = std::move(room);
        return s.release();
    }

    /// The records of points [s.m_count, end), after those taken before.
    static void snapshotPart(DataPointArchive::PointSnapshot &s,
                             const std::vector<DataPoint *> &points, std::size_t end)
    {
        // m_count is both the number of records made and the index of the next point to take, so
        // repeated calls continue where the last one ended.
        const std::size_t from = s.m_count;
        const std::size_t n = end - from;
        // One vector for each part, so that the threads gather their lists without sharing
        // anything.
        std::vector<std::vector<DataSerie>> lists(Parallel::partCount(n, kPointsPerPart));
        // Nothing in making the records can fail: the snapshot holds them all once the pass
        // ends, whatever fails after.
        Parallel::forParts(
            n, kPointsPerPart, [&](std::size_t part, std::size_t first, std::size_t last) {
                // The ranges count from the start of this pass: with from at 10000, a part
                // starting at 8192 begins at point 18192.
                const std::size_t begin = from + first;
                const std::size_t stop = from + last;
                PointRecord *records = s.m_records;
                for (std::size_t i = begin; i < stop; ++i) {
                    const DataPoint &p = *points[i];
                    // Constructed in place, as the room is raw memory. The values follow the order
                    // of PointRecord's fields, and the list is kept as a bare address.
                    new (records + i)
                        PointRecord{p.m_sample,    p.m_height,          p.m_top,
                                    p.m_left,      p.m_right,           p.m_pointColor,
                                    p.m_plotReady, p.m_isDrawn,         p.m_isSelected,
                                    p.m_isIcon,    p.dataSerie().get(), p.m_plotFactor,
                                    p.m_plotShape, p.m_indexInArray,    p.m_sizeRatio};
                }
                // Handles that keep the lists behind those bare addresses alive. Neighbours with
                // the same list add one handle; repeats further apart are removed after the sort
                // below.
                std::vector<DataSerie> &held = lists[part];
                const void *previous = nullptr;
                for (std::size_t i = begin; i < stop; ++i)
                    if (records[i].m_dataSerie && records[i].m_dataSerie != previous) {
                        previous = records[i].m_dataSerie;
                        held.push_back(points[i]->dataSerie());
                    }
            });
        // Set before the lists are merged, so that the snapshot's destructor covers the new
        // records from here on.
        s.m_count = end;
        try {
            for (std::vector<DataSerie> &held : lists)
                for (DataSerie &list : held)
                    s.m_lists.push_back(std::move(list));
        } catch (...) {
            // Records whose list is not held must never be archived: they go with the rest.
            std::destroy(s.m_records + from, s.m_records + end);
            // Back to the state before this pass, so that the destructor does not destroy these
            // records a second time. Handles already moved into m_lists may stay; they only keep
            // their lists alive longer.
            s.m_count = from;
            throw;
        }
        // unique drops equal neighbours only, hence the sort: handles A, B, A become A, B. It
        // covers earlier passes too, since m_lists holds them all.
        std::sort(s.m_lists.begin(), s.m_lists.end());
        s.m_lists.erase(std::unique(s.m_lists.begin(), s.m_lists.end()), s.m_lists.end());
    }

    // What one worker of decode() carries from record to record. Each worker has its own, so none
    // of it is locked.
    struct PartCache
    {
        // The class last found to be DataPoint; its name is looked up again only when a record has
        // another class uid.
        Uid classUid = KeyedArchiver::kNull;
        Uid colorUid = KeyedArchiver::kNull;
        Color color;
        KeyedUnarchiver::RecordMemo memo;
        SampleBlocks samples;
        // The last record's values, and the point read from it: what a record shares with the
        // one before (nearly all but its name and numbers) is taken from that point.
        std::optional<KeyedUnarchiver::Value> values[KeyCount];
        // Must stay alive until the next record is read. decode() ensures this by deleting points
        // only after all workers have ended.
        const DataPoint *previous = nullptr;
        // Kept here because decodeOne() returns the list's uid beside the point and does not store
        // it in the point.
        Uid previousSerie = KeyedArchiver::kNull;
    };

    /// A sample name; short one-byte names go into the part's shared blocks, as the import's.
    static QString sample(const KeyedUnarchiver &a, Uid uid, PartCache &cache)
    {
        static const char *const what = "a point's sample name";
        // No name in the archive gives a null QString.
        if (uid == KeyedUnarchiver::kNull)
            return QString();
        const std::optional<std::string_view> ascii = a.asciiString(uid, what);
        // A name of 255 one-byte characters still goes into the blocks; one of 256, or one that
        // cannot be had as ASCII, is read by string().
        if (!ascii || ascii->size() >= kShortName)
            return a.string(uid, what);
        // Two bytes a character, the size of the text as UTF-16 in a QString.
        a.charge(2 * ascii->size());
        return cache.samples.add(ascii->data(), std::uint32_t(ascii->size()),
                                 SampleBlocks::Bytes::Latin1);
    }

    // A null reference gives a default DecimalNumber. Otherwise the text is parsed, directly from
    // the archive's bytes where it is ASCII, and text that is no number fails with what and the
    // object's uid in the message.
    static DecimalNumber decimal(const KeyedUnarchiver &a, Uid uid, const char *what)
    {
        if (uid == KeyedUnarchiver::kNull)
            return DecimalNumber();
        std::optional<DecimalNumber> d;
        if (const std::optional<std::string_view> ascii = a.asciiString(uid, what))
            d = DecimalNumber::fromString(*ascii);
        else
            d = DecimalNumber::fromString(a.string(uid, what));
        if (!d)
            KeyedUnarchiver::fail(QStringLiteral("%1 (archived object %2) is not a decimal number")
                                      .arg(QLatin1String(what))
                                      .arg(uid));
        return *d;
    }

    // Fills p from the record at uid and hands the list's uid back in serie. Values the record
    // shares with the one before are copied from that point; the others are read and range-checked
    // before they are narrowed to the field's type.
    static void decodeOne(const KeyedUnarchiver &a, Uid uid, DataPoint &p, Uid &serie,
                          PartCache &cache)
    {
        static const std::string_view names[KeyCount] = {
            "sample",    "height",    "top",       "left",  "right",      "color",
            "dataSerie", "plotready", "factor",    "drawn", "isSelected", "isIcon",
            "plotShape", "index",     "sizeRatio", "$class"};
        const KeyedUnarchiver::Record r = a.recordAt(uid, "a point");
        std::optional<KeyedUnarchiver::Value> *v = cache.values;
        // One bit per Key, set where the value is the same as in the record before.
        std::uint32_t same = 0;
        r.update(names, KeyCount, v, cache.memo, same);
        // A value that is the same object as the last record's reads as it did there.
        const DataPoint *previous = cache.previous;
        // Without a previous point everything is fresh, whatever the bits say. With same at binary
        // 110, Sample (bit 0) is read while Height and Top are copied.
        const auto fresh = [&](Key key) { return !previous || !(same >> key & 1); };
        const Uid cls = a.uidValue(v[Class], "$class");
        // Caught before the class is looked up, so a point's record is not taken for a class
        // description.
        if (cls == uid)
            KeyedUnarchiver::fail(
                QStringLiteral("a point (archived object %1) is its own class").arg(uid));
        if (cls != cache.classUid) {
            if (!v[Class])
                KeyedUnarchiver::fail(
                    QStringLiteral("a point (archived object %1) is a record without a class")
                        .arg(uid));
            const QString name = a.className(cls);
            if (name != QLatin1String("DataPoint"))
                KeyedUnarchiver::fail(QStringLiteral("a point (archived object %1) is of class "
                                                     "\"%2\", not DataPoint")
                                          .arg(uid)
                                          .arg(name));
            // Stored only once the name has been checked, so a match with it stands for a check
            // already passed.
            cache.classUid = cls;
        }
        if (fresh(Sample)) {
            p.m_sample = sample(a, a.uidValue(v[Sample], "sample"), cache);
        } else {
            // A shared name is charged as sample() charges a short one, so repeating a name in
            // many records still counts for each of them.
            a.charge(2 * std::uint64_t(previous->m_sample.size()));
            p.m_sample = previous->m_sample;
        }
        p.m_height = fresh(Height) ? decimal(a, a.uidValue(v[Height], "height"), "a point's height")
                                   : previous->m_height;
        p.m_top =
            fresh(Top) ? decimal(a, a.uidValue(v[Top], "top"), "a point's top") : previous->m_top;
        p.m_left = fresh(Left) ? decimal(a, a.uidValue(v[Left], "left"), "a point's left")
                               : previous->m_left;
        p.m_right = fresh(Right) ? decimal(a, a.uidValue(v[Right], "right"), "a point's right")
                                 : previous->m_right;
        if (fresh(PointColor)) {
            const Uid colorUid = a.uidValue(v[PointColor], "color");
            // kNull is also what colorUid starts as, so being equal to it does not show that color
            // was ever read; a null colour therefore goes through color() each time.
            if (colorUid != cache.colorUid || colorUid == KeyedUnarchiver::kNull) {
                cache.color = a.color(colorUid, "a point's colour");
                cache.colorUid = colorUid;
            }
        }
        // If the colour was not fresh, cache.color still holds that of the record before.
        p.m_pointColor = cache.color;
        serie = fresh(Serie) ? a.uidValue(v[Serie], "dataSerie") : cache.previousSerie;
        p.m_plotReady =
            fresh(PlotReady) ? a.boolValue(v[PlotReady], "plotready") : previous->m_plotReady;
        if (fresh(Factor)) {
            const std::int64_t factor = a.integerValue(v[Factor], "factor");
            // Checked as 64 bits, since the cast below could turn a value too large into one that
            // looks valid. 100000 passes, 100001 fails.
            if (factor < 0 || factor > kMaxFactor)
                KeyedUnarchiver::fail(
                    QStringLiteral("a point (archived object %1) has the size %2, not 0 to %3")
                        .arg(uid)
                        .arg(factor)
                        .arg(kMaxFactor));
            p.m_plotFactor = std::int32_t(factor);
        } else {
            p.m_plotFactor = previous->m_plotFactor;
        }
        p.m_isDrawn = fresh(Drawn) ? a.boolValue(v[Drawn], "drawn") : previous->m_isDrawn;
        p.m_isSelected =
            fresh(IsSelected) ? a.boolValue(v[IsSelected], "isSelected") : previous->m_isSelected;
        p.m_isIcon = fresh(IsIcon) ? a.boolValue(v[IsIcon], "isIcon") : previous->m_isIcon;
        if (fresh(PlotShape)) {
            const std::int64_t shape = a.integerValue(v[PlotShape], "plotShape");
            if (shape < 0 || shape > 7)
                KeyedUnarchiver::fail(
                    QStringLiteral("a point (archived object %1) has the shape %2, not 0 to 7")
                        .arg(uid)
                        .arg(shape));
            p.m_plotShape = std::int8_t(shape);
        } else {
            p.m_plotShape = previous->m_plotShape;
        }
        if (fresh(Index)) {
            const std::int64_t index = a.integerValue(v[Index], "index");
            // Negative indices are accepted; the limit is only what the 32-bit field can hold.
            if (index < INT32_MIN || index > INT32_MAX)
                KeyedUnarchiver::fail(
                    QStringLiteral("a point (archived object %1) has an index out of range")
                        .arg(uid));
            p.m_indexInArray = std::int32_t(index);
        } else {
            p.m_indexInArray = previous->m_indexInArray;
        }
        if (fresh(SizeRatio)) {
            const double ratio = a.realValue(v[SizeRatio], "sizeRatio");
            // isfinite() is needed beside the limits: comparisons with a NaN are false, so it
            // would pass both of them.
            if (!std::isfinite(ratio) || ratio < 0.0 || ratio > kMaxSizeRatio)
                KeyedUnarchiver::fail(
                    QStringLiteral("a point (archived object %1) has the scale %2, not 0 to %3")
                        .arg(uid)
                        .arg(ratio)
                        .arg(kMaxSizeRatio));
            p.m_sizeRatio = float(ratio);
        } else {
            p.m_sizeRatio = previous->m_sizeRatio;
        }
        // Written past the setters: the frame, whatever it is, is placed again.
        p.m_frameFromValues = false;
        // Done last, so previous only ever refers to a point that was read completely.
        cache.previous = &p;
        cache.previousSerie = serie;
    }

    // Points and serieUids both run parallel to uids, whichever worker reads them. The caller owns
    // the points. If any record fails, all the points are deleted and the error is raised again
    // from here.
    static std::vector<DataPoint *> decode(const KeyedUnarchiver &a, const std::vector<Uid> &uids,
                                           std::vector<Uid> &serieUids)
    {
        std::vector<DataPoint *> points(uids.size(), nullptr);
        serieUids.assign(uids.size(), KeyedArchiver::kNull);
        // Guards firstError, which holds the lowest failing index with its message.
        std::mutex failure;
        std::optional<std::pair<std::size_t, QString>> firstError;
        // Each core takes the next run of points until none is left: a core that other
        // programs share reads fewer, instead of holding up the rest. The runs below a failure
        // are all read, and the lowest failure is the one reported.
        const std::size_t runs = (uids.size() + kPointsPerPart - 1) / kPointsPerPart;
        // With 20000 points there are 3 runs, starting at 0, 8192 and 16384, the last one holding
        // 3616.
        std::atomic<std::size_t> nextRun{0};
        // SIZE_MAX means no failure so far, as no run can begin above it.
        std::atomic<std::size_t> failedAt{SIZE_MAX};
        // The bounds passed in are ignored: forParts() only supplies the workers, and each call
        // draws its runs from nextRun.
        Parallel::forParts(uids.size(), kPointsPerPart, [&](std::size_t, std::size_t, std::size_t) {
            // Lives across the runs of this call, so the first record of a run may share values
            // with the last one of an earlier run.
            PartCache cache;
            for (std::size_t run; (run = nextRun.fetch_add(1)) < runs;) {
                const std::size_t begin = run * kPointsPerPart;
                const std::size_t end = std::min(uids.size(), begin + kPointsPerPart);
                // After a failure at 9000, run 1 (from 8192) is still read and run 2 (from 16384)
                // is not. Returning is enough, since later runs begin higher still. A stale
                // failedAt can only be too high, which costs some reading but skips nothing that
                // matters.
                if (begin > failedAt.load(std::memory_order_relaxed))
                    return;
                // The points side by side, as the import makes them.
                DataPointBlock block(end - begin);
                for (std::size_t i = begin; i < end; ++i) {
                    try {
                        // Frees the point if decodeOne() throws; it enters points only once
                        // complete.
                        std::unique_ptr<DataPoint> point(block.make());
                        decodeOne(a, uids[i], *point, serieUids[i], cache);
                        points[i] = point.release();
                    } catch (const KeyedUnarchiver::Error &e) {
                        std::lock_guard lock(failure);
                        // Workers fail in no fixed order, so a later report replaces an earlier
                        // one only if its index is lower.
                        if (!firstError || firstError->first > i) {
                            firstError.emplace(i, e.message);
                            failedAt.store(i, std::memory_order_relaxed);
                        }
                        return;
                    }
                }
            }
        });
        // All workers have ended by now, so nothing reads these points any more. Slots never
        // filled are null, for which delete does nothing.
        if (firstError) {
            for (DataPoint *p : points)
                delete p;
            KeyedUnarchiver::fail(firstError->second);
        }
        return points;
    }
};

namespace DataPointArchive {

// Encodes live points. The writer reads them when the archive is written, not during this call, so
// the vector and its points must stay in place and unchanged until then.
EncodedPoints encode(KeyedArchiver &archiver, ColorTable &colors,
                     const std::vector<DataPoint *> &points,
                     const std::shared_ptr<const SerieLists> &lists)
{
    return DataPointCoder::encode(archiver, colors, &points, lists);
}

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

// Provides raw memory for count records and constructs none. Even a count of zero gets one byte,
// so m_records is a real allocation.
SnapshotRoom::SnapshotRoom(std::size_t count, Pages pages) : m_capacity(count)
{
    // Of a million records most of the time would go to faulting in and clearing small pages:
    // large ones where the system has them.
    m_bytes = std::max<std::size_t>(count * sizeof(PointRecord), 1);
    if (m_bytes >= kHugePage) {
        // Rounded up to whole large pages: 5 MiB becomes 6 MiB. m_capacity stays at count, so the
        // padding is not given out.
        m_bytes = (m_bytes + kHugePage - 1) / kHugePage * kHugePage;
        // One large page extra, so that an aligned stretch of m_bytes fits wherever the system
        // puts the mapping.
        const std::size_t mapped = m_bytes + kHugePage;
        void *at =
            ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        const auto base = reinterpret_cast<std::uintptr_t>(at);
        // The first large-page boundary at or after base. If base lies 1 MiB past a boundary, 1
        // MiB is given back in front and 1 MiB behind; if it is aligned already, the whole extra
        // page goes from the end.
        const std::uintptr_t aligned = (base + kHugePage - 1) / kHugePage * kHugePage;
        // Tested first because munmap() rejects a length of zero.
        if (aligned > base)
            ::munmap(at, aligned - base);
        if (const std::size_t tail = base + mapped - (aligned + m_bytes))
            ::munmap(reinterpret_cast<void *>(aligned + m_bytes), tail);
        ::madvise(reinterpret_cast<void *>(aligned), m_bytes, MADV_HUGEPAGE);
        // The result of madvise() is not looked at, as it is only a hint: without large pages the
        // memory works the same.
        m_records = reinterpret_cast<PointRecord *>(aligned);
        // Tells the destructor which way to free, since memory from mmap() must not go to operator
        // delete.
        m_mapped = true;
    } else {
        m_records = static_cast<PointRecord *>(::operator new(m_bytes));
    }
    if (pages == Pages::FaultedWhenWritten)
        return;
    // Every page faulted in now, on this thread.
    volatile char *bytes = reinterpret_cast<char *>(m_records);
    // One write in every 4096 bytes is enough to fault in its page, and volatile keeps the
    // compiler from dropping the writes. No record exists yet, so the zeros overwrite nothing.
    for (std::size_t at = 0; at < m_bytes; at += 4096)
        bytes[at] = 0;
}

// Frees the memory without destroying records; each PointSnapshot does that for its own while it
// still holds the room.
SnapshotRoom::~SnapshotRoom()
{
    if (m_mapped)
        ::munmap(m_records, m_bytes);
    else
        ::operator delete(m_records);
}

// Hands out the next count places, unconstructed, or null if too few are left. Places are not
// returned to the room: of 100 with 70 used, take(30) succeeds and a take(1) after it gives null.
PointRecord *SnapshotRoom::take(std::size_t count)
{
    if (count > left())
        return nullptr;
    PointRecord *records = m_records + m_used;
    m_used += count;
    return records;
}

// Destroys the records made so far, which may be fewer than the places taken if the passes were
// never completed. This runs before m_room is released, so the memory is still there.
PointSnapshot::~PointSnapshot()
{
    std::destroy_n(m_records, m_count);
}

// Takes all the points in a single pass. With no points the result is an empty snapshot, not null.
std::shared_ptr<const PointSnapshot> snapshot(const std::vector<DataPoint *> &points,
                                              const std::shared_ptr<SnapshotRoom> &room)
{
    SnapshotInParts parts(points.size(), room);
    parts.takeMore(points, points.size());
    return parts.finish();
}

SnapshotInParts::SnapshotInParts(std::size_t count, const std::shared_ptr<SnapshotRoom> &room)
    : m_snapshot(DataPointCoder::beginSnapshot(count, room)), m_count(count)
{
}

SnapshotInParts::~SnapshotInParts() = default;

// Also 0 after finish() has handed the snapshot over.
std::size_t SnapshotInParts::taken() const
{
    return m_snapshot ? m_snapshot->m_count : 0;
}

// Records up to most further points and returns how many. Each call needs the same points in the
// same order, of which the assert checks only the number. A point is recorded as it stands during
// its own pass.
std::size_t SnapshotInParts::takeMore(const std::vector<DataPoint *> &points, std::size_t most)
{
    assert(points.size() == m_count);
    if (!m_snapshot)
        return 0;
    const std::size_t from = m_snapshot->m_count;
    // Limited before it is added, so a very large most cannot overflow. With 16000 of 20000 taken
    // and most at 8192, 4000 are taken.
    const std::size_t end = from + std::min(most, m_count - from);
    if (end > from)
        DataPointCoder::snapshotPart(*m_snapshot, points, end);
    return end - from;
}

// Null as long as points are missing, and the snapshot is then kept so that takeMore() can go on.
// Once it is handed over, takeMore() takes nothing and another finish() gives null.
std::shared_ptr<const PointSnapshot> SnapshotInParts::finish()
{
    if (!m_snapshot || m_snapshot->m_count != m_count)
        return nullptr;
    return std::move(m_snapshot);
}

// Encodes a snapshot. The writer shares ownership of it, so the caller may let go of it and change
// the live points before the archive is written.
EncodedPoints encode(KeyedArchiver &archiver, ColorTable &colors,
                     std::shared_ptr<const PointSnapshot> points,
                     const std::shared_ptr<const SerieLists> &lists)
{
    return DataPointCoder::encode(archiver, colors, std::move(points), lists);
}

std::vector<DataPoint *> decode(const KeyedUnarchiver &archive,
                                const std::vector<KeyedUnarchiver::Uid> &uids,
                                std::vector<KeyedUnarchiver::Uid> &dataSerieUids)
{
    return DataPointCoder::decode(archive, uids, dataSerieUids);
}

} // namespace DataPointArchive
