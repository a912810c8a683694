// SPDX-License-Identifier: GPL-3.0-or-later
// The document file: the document record, saving and opening.
#include "DocumentFile.h"

#include "platform/Controls.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Parallel.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "plotview/PDFViewArchive.h"
#include "points/DataPoint.h"
#include "points/DataPointArchive.h"
#include "series/Controller.h"
#include "series/ControllerArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

using Uid = KeyedArchiver::Uid;
[[noreturn]] void fail(const QString &message)
{
    KeyedUnarchiver::fail(message);
}

constexpr std::string_view kKeys[5] = {"file data", "array", "shape", "color", "frame"};
// What reading a point takes besides the values it decodes: the point, its allocation, its place
// in its series and in the lists.
constexpr std::uint64_t kMemoryPerPoint = sizeof(DataPoint) + 16 + 3 * sizeof(DataPoint *);
// A frame beyond this is no window on any screen.
constexpr float kMaxFrameCoordinate = 1.0e7f;
// Points a part of a pass over the points on every core.
constexpr std::size_t kPointsPerPart = 65536;

Uid encodeMenuItem(KeyedArchiver &archiver, const QString &title)
{
    const Uid cls = archiver.classUid({QStringLiteral("NSMenuItem"), QStringLiteral("NSObject")});
    const KeyedArchiver::Constant key = archiver.key("NSTitle");
    const Uid titleUid = archiver.addString(title.isNull() ? QString("") : title);
    return archiver.add(1, 0, [=](std::size_t, KeyedArchiver::ObjectWriter &out) {
        out.beginRecord(cls);
        out.uid(key, titleUid);
        out.endRecord();
    });
}

QString decodeMenuItem(const KeyedUnarchiver &a, Uid uid, const char *what)
{
    if (uid == KeyedUnarchiver::kNull)
        return QStringLiteral("");
    const KeyedUnarchiver::Record r = a.record(uid, {"NSMenuItem"}, what);
    const QString title = a.string(a.uidValue(r.find("NSTitle"), "NSTitle"), what);
    return title.isNull() ? QStringLiteral("") : title;
}

/// Where each point stands among those the series name, found by its UID: the writer numbers
/// a document's points in the order it lists them, so that order is nearly always the UIDs'
/// own (a slot for every archived object took tens of megabytes).
class PointsByUid
{
public:
    explicit PointsByUid(const std::vector<Uid> &uids) : m_uids(uids)
    {
        if (std::is_sorted(uids.begin(), uids.end()))
            return;
        m_order.resize(uids.size());
        for (std::size_t i = 0; i < uids.size(); ++i)
            m_order[i] = std::uint32_t(i);
        std::sort(m_order.begin(), m_order.end(),
                  [&](std::uint32_t x, std::uint32_t y) { return uids[x] < uids[y]; });
    }

    /// The first UID that comes again, in the series' order.
    std::optional<Uid> twice() const
    {
        bool any = false;
        for (std::size_t k = 1; k < m_uids.size() && !any; ++k)
            any = uidAt(k) == uidAt(k - 1);
        if (!any)
            return std::nullopt;
        std::unordered_set<Uid> seen;
        for (Uid uid : m_uids)
            if (!seen.insert(uid).second)
                return uid;
        return std::nullopt;
    }

    /// Where uid is in the series' order, SIZE_MAX when no series names it. The place last
    /// found (start with SIZE_MAX) is tried next, as lists hold their points in order.
    std::size_t find(Uid uid, std::size_t &last) const
    {
        const std::size_t n = m_uids.size();
        std::size_t k = last + 1;
        if (k >= n || uidAt(k) != uid) {
            std::size_t low = 0, high = n;
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (uidAt(middle) < uid)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low == n || uidAt(low) != uid)
                return SIZE_MAX;
            k = low;
        }
        last = k;
        return m_order.empty() ? k : m_order[k];
    }

private:
    Uid uidAt(std::size_t k) const { return m_order.empty() ? m_uids[k] : m_uids[m_order[k]]; }

    const std::vector<Uid> &m_uids;
    std::vector<std::uint32_t> m_order; // the places in UID order, when theirs is not
};

/// One point list read from the file, shared by the points that name it.
struct SharedList
{
    std::shared_ptr<const std::vector<DataPoint *>> points;
    std::vector<Uid> uids;                  // of points, as kept
    std::unordered_map<Uid, int> positions; // made when first needed
    std::size_t orderCheckedFor = SIZE_MAX; // the series sameOrder was told for
    bool sameOrder = false;                 // uids are that series' points, in order
};

void decodeDocument(const KeyedUnarchiver &a, DocumentContents &contents)
{
    const KeyedUnarchiver::Record root = a.record(a.rootUid(), {"MyDocument"}, "the document");
    std::optional<KeyedUnarchiver::Value> v[5];
    root.find(kKeys, 5, v);

    const Uid fileData = a.uidValue(v[0], "file data");
    if (fileData != KeyedUnarchiver::kNull) {
        const std::vector<Uid> entries = a.array(fileData, "the template record");
        if (!entries.empty() && entries.size() != 3)
            fail(QStringLiteral("the template record holds %1 entries, not 3").arg(entries.size()));
        if (entries.size() == 3) {
            TemplateRecord &record = contents.plotWindowArray;
            record.folderTitle = decodeMenuItem(a, entries[0], "the template folder");
            record.templateTitle = decodeMenuItem(a, entries[1], "the template title");
            record.templatePDF = PDFViewArchive::decodeImageRep(a, entries[2], "the template page");
        }
    }

    const std::int64_t shape = a.integerValue(v[2], "shape");
    if (shape < INT32_MIN || shape > INT32_MAX)
        fail(QStringLiteral("the document's \"shape\" is out of range"));
    contents.currentShape = int(shape);
    const std::int64_t color = a.integerValue(v[3], "color");
    if (color < 0 || color > 6)
        fail(QStringLiteral("the document's next colour entry is %1, not 0 to 6").arg(color));
    contents.currentColor = int(color);
    if (v[4]) {
        const QString text = v[4]->type == KeyedUnarchiver::Type::Uid
                                 ? a.string(a.uidValue(v[4], "frame"), "the plot window frame")
                                 : a.stringValue(v[4], "frame");
        const std::optional<Rect> frame = DocumentFile::frameFromString(text.toStdString());
        if (!frame)
            fail(QStringLiteral("the plot window frame \"%1\" is no rectangle").arg(text.left(80)));
        contents.plotViewRect = *frame;
    }

    std::vector<Uid> serieUids = a.array(a.uidValue(v[1], "array"), "the document's series");
    {
        std::vector<Uid> sorted = serieUids;
        std::sort(sorted.begin(), sorted.end());
        const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
        if (twice != sorted.end())
            fail(QStringLiteral("a series (archived object %1) appears twice in the document")
                     .arg(*twice));
    }
    // The points' places: at most a slot an archived object.
    a.charge(sizeof(DataPoint *) * std::uint64_t(a.objectCount()));
    std::vector<ControllerArchive::DecodedSerie> decoded;
    decoded.reserve(serieUids.size());
    std::vector<Uid> allPoints;
    for (Uid uid : serieUids) {
        ControllerArchive::DecodedSerie d = ControllerArchive::decode(a, uid);
        contents.fileArray.push_back(d.serie.release());
        allPoints.insert(allPoints.end(), d.pointUids.begin(), d.pointUids.end());
        decoded.push_back(std::move(d));
    }
    const PointsByUid pointAt(allPoints);
    // Every point has one owner: a point that two series (or one series twice) hold would be
    // released twice. Refused before any point is made.
    if (const std::optional<Uid> doubled = pointAt.twice())
        fail(QStringLiteral("a point (archived object %1) appears twice in the document")
                 .arg(*doubled));
    // The points cost far more than their UIDs in the file, above all when the offset table
    // points many UIDs at one record's bytes: counted before any is made.
    a.charge(std::uint64_t(allPoints.size()) * kMemoryPerPoint);
    // The points of every series in one pass on every core.
    std::vector<Uid> allLists;
    std::vector<DataPoint *> points = DataPointArchive::decode(a, allPoints, allLists);
    std::size_t next = 0;
    for (std::size_t s = 0; s < decoded.size(); ++s) {
        ControllerArchive::DecodedSerie &d = decoded[s];
        const std::size_t n = d.pointUids.size();
        if (decoded.size() == 1) {
            contents.fileArray[s]->dataArray() = std::move(points);
            d.dataSerieUids = std::move(allLists);
        } else {
            contents.fileArray[s]->dataArray().assign(points.begin() + std::ptrdiff_t(next),
                                                      points.begin() + std::ptrdiff_t(next + n));
            d.dataSerieUids.assign(allLists.begin() + std::ptrdiff_t(next),
                                   allLists.begin() + std::ptrdiff_t(next + n));
        }
        next += n;
    }
    // The points in the series' order, as pointAt finds them.
    const std::vector<DataPoint *> *pointOf =
        decoded.size() == 1 ? &contents.fileArray[0]->dataArray() : &points;

    // The shared lists, each read once, whichever points name them: by record, and by the
    // elements records share (the writer makes one list per series, but a record of its own
    // per point over one shared array must cost no more).
    std::unordered_map<Uid, SharedList *> listOfRecord;
    std::unordered_map<std::size_t, SharedList> listOfContents;
    const auto listAt = [&](Uid uid) -> SharedList & {
        const auto known = listOfRecord.find(uid);
        if (known != listOfRecord.end())
            return *known->second;
        const std::optional<KeyedUnarchiver::Value> elements =
            a.arrayContents(uid, "a point's series list");
        // Payloads are never 0 (the file begins with its magic): 0 stands for no elements.
        const std::size_t key = elements ? elements->payload : 0;
        auto found = listOfContents.find(key);
        if (found == listOfContents.end()) {
            SharedList list;
            std::vector<Uid> uids = a.uidArrayValue(elements, "NS.objects");
            std::vector<DataPoint *> members(uids.size());
            std::atomic<bool> gone{false};
            Parallel::forParts(uids.size(), kPointsPerPart,
                               [&](std::size_t, std::size_t begin, std::size_t end) {
                                   std::size_t last = SIZE_MAX;
                                   for (std::size_t i = begin; i < end; ++i) {
                                       const std::size_t at = pointAt.find(uids[i], last);
                                       members[i] = at == SIZE_MAX ? nullptr : (*pointOf)[at];
                                       if (!members[i])
                                           gone.store(true, std::memory_order_relaxed);
                                   }
                               });
            if (gone) {
                // Points that no series holds any more have no place in the list.
                std::size_t kept = 0;
                for (std::size_t i = 0; i < uids.size(); ++i) {
                    if (!members[i]) {
                        const QString name = a.className(a.classOf(uids[i]));
                        if (name != QLatin1String("DataPoint"))
                            fail(QStringLiteral("a point's series list (archived object %1) "
                                                "holds an object of class \"%2\"")
                                     .arg(uid)
                                     .arg(name));
                        continue;
                    }
                    members[kept] = members[i];
                    uids[kept++] = uids[i];
                }
                members.resize(kept);
                uids.resize(kept);
            }
            list.points = std::make_shared<const std::vector<DataPoint *>>(std::move(members));
            list.uids = std::move(uids);
            found = listOfContents.emplace(key, std::move(list)).first;
        }
        listOfRecord.emplace(uid, &found->second);
        return found->second;
    };
    for (std::size_t s = 0; s < decoded.size(); ++s) {
        const ControllerArchive::DecodedSerie &d = decoded[s];
        const std::vector<DataPoint *> &points = contents.fileArray[s]->dataArray();
        // The lists of the series' runs of points, read in order on this thread.
        struct Run
        {
            std::size_t begin;
            SharedList *list; // none for points without one
        };
        std::vector<Run> runs;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Uid listUid = d.dataSerieUids[i];
            if (!runs.empty() && listUid == d.dataSerieUids[i - 1])
                continue;
            SharedList *list = nullptr;
            if (listUid != KeyedUnarchiver::kNull) {
                list = &listAt(listUid);
                // Nearly always the list is the series itself, in order; told once a series.
                if (list->orderCheckedFor != s) {
                    list->orderCheckedFor = s;
                    list->sameOrder = list->uids == d.pointUids;
                }
                if (!list->sameOrder && list->positions.empty())
                    for (std::size_t k = list->uids.size(); k-- > 0;)
                        list->positions[list->uids[k]] = int(k);
            }
            runs.push_back({i, list});
        }
        // Each part's points share a count of their own: a million copies of one shared_ptr
        // on every core would all write the one count.
        Parallel::forParts(
            points.size(), 65536, [&](std::size_t, std::size_t begin, std::size_t end) {
                // A series without points is one empty part, with no run to start from.
                if (begin == end || runs.empty())
                    return;
                std::unordered_map<const SharedList *, DataSerieHold> ofPart;
                auto run =
                    std::upper_bound(runs.begin(), runs.end(), begin,
                                     [](std::size_t at, const Run &r) { return at < r.begin; }) -
                    1;
                const SharedList *list = nullptr;
                DataSerieHold serie;
                for (std::size_t i = begin; i < end; ++i) {
                    while (run + 1 != runs.end() && (run + 1)->begin <= i)
                        ++run;
                    if (!run->list)
                        continue;
                    if (run->list != list) {
                        list = run->list;
                        DataSerieHold &known = ofPart[list];
                        if (!known.serie())
                            known = DataSerieHold(list->points);
                        serie = known;
                    }
                    int position = int(i);
                    if (!list->sameOrder) {
                        const auto found = list->positions.find(d.pointUids[i]);
                        position = found == list->positions.end() ? 0 : found->second;
                    }
                    points[i]->setDataSerie(serie, position);
                }
            });
    }
}

} // namespace

void MyDocument::takeSeries(std::vector<Controller *> &series)
{
    // Room first: once a series is in both lists, nothing may fail.
    m_fileArray.reserve(m_fileArray.size() + series.size());
    const float ratio = roundedCanvasScaleOf(*m_plotView);
    for (Controller *serie : series) {
        serie->setInterface(m_interfaceDictionary);
        for (DataPoint *point : serie->dataArray())
            point->setViewRatio(ratio);
        serie->drawData();
    }
    m_fileArray.insert(m_fileArray.end(), series.begin(), series.end());
    series.clear();
}

DocumentContents::~DocumentContents()
{
    for (Controller *serie : fileArray)
        delete serie;
}

namespace DocumentFile {

bool isDocumentFile(const QString &path)
{
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) &&
           file.read(8) == QByteArrayLiteral("bplist00");
}

DocumentReadResult read(QByteArrayView data)
{
    DocumentReadResult result;
    const std::unique_ptr<KeyedUnarchiver> archive = KeyedUnarchiver::open(data, result.error);
    if (!archive)
        return result;
    auto contents = std::make_unique<DocumentContents>();
    try {
        decodeDocument(*archive, *contents);
    } catch (const KeyedUnarchiver::Error &e) {
        result.error = e.message;
        return result;
    }
    result.contents = std::move(contents);
    return result;
}

QString frameString(const Rect &frame)
{
    const auto number = [](float value) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return QString::fromLatin1(buffer, end - buffer);
    };
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(frame.x), number(frame.y), number(frame.width), number(frame.height));
}

std::optional<Rect> frameFromString(std::string_view text)
{
    std::size_t at = 0;
    const auto skipSpaces = [&]() {
        while (at < text.size() && text[at] == ' ')
            ++at;
    };
    const auto expect = [&](char c) {
        skipSpaces();
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    const auto number = [&](float &value) {
        skipSpaces();
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
        if (ec != std::errc() || !std::isfinite(value) || std::abs(value) > kMaxFrameCoordinate)
            return false;
        at = std::size_t(end - text.data());
        return true;
    };
    Rect r;
    if (!expect('{') || !expect('{') || !number(r.x) || !expect(',') || !number(r.y) ||
        !expect('}') || !expect(',') || !expect('{') || !number(r.width) || !expect(',') ||
        !number(r.height) || !expect('}') || !expect('}'))
        return std::nullopt;
    skipSpaces();
    if (at != text.size() || r.width < 0.0f || r.height < 0.0f)
        return std::nullopt;
    return r;
}

} // namespace DocumentFile

void MyDocument::encodeWithCoder(KeyedArchiver &archiver)
{
    refreshTemplateRecord();
    encodeContents(archiver);
}

namespace {

/// A series to archive: its record, its points (by address), and the records of those points
/// when they were taken before (else the points themselves are read).
struct SerieSource
{
    const Controller *serie;
    const std::vector<DataPoint *> *points;
    std::shared_ptr<const DataPointArchive::PointSnapshot> records;
};

void encodeDocument(KeyedArchiver &archiver, const TemplateRecord &record, int currentShape,
                    int currentColor, const Rect &frame, const std::vector<SerieSource> &series)
{
    const Uid cls = archiver.classUid(
        {QStringLiteral("MyDocument"), QStringLiteral("NSDocument"), QStringLiteral("NSObject")});
    ColorTable colors;
    auto lists = std::make_shared<DataPointArchive::SerieLists>();
    const Uid folderItem = encodeMenuItem(archiver, record.folderTitle);
    const Uid templateItem = encodeMenuItem(archiver, record.templateTitle);
    const Uid page = PDFViewArchive::encodeImageRep(archiver, record.templatePDF);
    const Uid fileData = archiver.addArray({folderItem, templateItem, page});

    std::vector<ControllerArchive::EncodedSerie> encoded;
    std::vector<Uid> serieUids;
    for (const SerieSource &serie : series) {
        encoded.push_back(
            serie.records
                ? ControllerArchive::encode(archiver, colors, *serie.serie, lists, serie.records)
                : ControllerArchive::encode(archiver, colors, *serie.serie, lists));
        serieUids.push_back(encoded.back().uid);
    }
    const Uid array = archiver.addArray(std::move(serieUids));

    // Each shared point list once, after every point has its UID. Points the list names that
    // no series holds any more are left out: they are gone from the document.
    std::unordered_map<const DataPoint *, Uid> uidOfPoint;
    const auto pointUid = [&](const DataPoint *point) -> std::optional<Uid> {
        if (uidOfPoint.empty())
            for (std::size_t s = 0; s < series.size(); ++s) {
                const auto &points = *series[s].points;
                for (std::size_t i = 0; i < points.size(); ++i)
                    uidOfPoint.emplace(points[i], encoded[s].points.uidOf(i));
            }
        const auto found = uidOfPoint.find(point);
        if (found == uidOfPoint.end())
            return std::nullopt;
        return found->second;
    };
    for (std::size_t s = 0; s < series.size(); ++s) {
        const std::vector<DataPoint *> &points = *series[s].points;
        const DataPointArchive::PointSnapshot *recorded = series[s].records.get();
        // The lists the points name, each part's in order without its repeats, found on
        // every core: a million points nearly always name one.
        std::vector<std::vector<const std::vector<DataPoint *> *>> named(
            Parallel::partCount(points.size(), 1 << 14));
        Parallel::forParts(
            points.size(), 1 << 14, [&](std::size_t part, std::size_t begin, std::size_t end) {
                const void *previous = nullptr;
                for (std::size_t i = begin; i < end; ++i) {
                    const std::vector<DataPoint *> *list =
                        recorded ? (*recorded)[i].m_dataSerie : points[i]->dataSerie().get();
                    if (list && list != previous)
                        named[part].push_back(list);
                    previous = list;
                }
            });
        for (const auto &ofPart : named)
            for (const std::vector<DataPoint *> *list : ofPart) {
                if (lists->uids.count(list))
                    continue;
                std::vector<Uid> uids;
                uids.reserve(list->size());
                if (*list == points) {
                    for (std::size_t j = 0; j < points.size(); ++j)
                        uids.push_back(encoded[s].points.uidOf(j));
                } else {
                    for (const DataPoint *member : *list)
                        if (const std::optional<Uid> uid = pointUid(member))
                            uids.push_back(*uid);
                }
                lists->uids.emplace(list, archiver.addArray(std::move(uids)));
            }
    }

    KeyedArchiver::Constant keys[5];
    for (int k = 0; k < 5; ++k)
        keys[k] = archiver.key(kKeys[k]);
    const KeyedArchiver::Constant shape = archiver.integer(currentShape);
    const KeyedArchiver::Constant color = archiver.integer(currentColor);
    const KeyedArchiver::Constant frameText =
        archiver.key(DocumentFile::frameString(frame).toStdString());
    std::vector<KeyedArchiver::Constant> k(keys, keys + 5);
    const Uid root = archiver.add(1, 0, [=](std::size_t, KeyedArchiver::ObjectWriter &out) {
        out.beginRecord(cls);
        out.uid(k[0], fileData);
        out.uid(k[1], array);
        out.constant(k[2], shape);
        out.constant(k[3], color);
        out.constant(k[4], frameText);
        out.endRecord();
    });
    archiver.setRootObject(root);
}

} // namespace

void MyDocument::encodeContents(KeyedArchiver &archiver) const
{
    std::vector<SerieSource> series;
    series.reserve(m_fileArray.size());
    for (const Controller *serie : m_fileArray)
        series.push_back(SerieSource{serie, &serie->dataArray(), nullptr});
    encodeDocument(archiver, m_plotWindowArray, m_currentShape, m_currentColor,
                   m_plotWindow ? m_plotWindow->frame : m_plotViewRect, series);
}

std::size_t MyDocument::pointCount() const
{
    std::size_t count = 0;
    for (const Controller *serie : m_fileArray)
        count += serie->dataArray().size();
    return count;
}

std::uint64_t MyDocument::archiveRevision() const
{
    // Both only go up, and the canvas stays the document's for its life.
    return m_archiveRevision + (m_plotView ? m_plotView->selectionRevision() : 0);
}

std::unique_ptr<DocumentSnapshot>
MyDocument::snapshotForArchive(const std::shared_ptr<DataPointArchive::SnapshotRoom> &room)
{
    DocumentSnapshotInTurns turns(*this, room);
    turns.takeMore(SIZE_MAX);
    return turns.finish();
}

DocumentSnapshotInTurns::DocumentSnapshotInTurns(
    MyDocument &document, const std::shared_ptr<DataPointArchive::SnapshotRoom> &room)
    : m_document(document), m_revision(document.archiveRevision())
{
    document.refreshTemplateRecord();
    m_snapshot = std::make_unique<DocumentSnapshot>();
    m_snapshot->templateRecord = document.m_plotWindowArray;
    m_snapshot->currentShape = document.m_currentShape;
    m_snapshot->currentColor = document.m_currentColor;
    m_snapshot->series.reserve(document.m_fileArray.size());
    m_parts.reserve(document.m_fileArray.size());
    for (const Controller *serie : document.m_fileArray) {
        m_snapshot->series.push_back(
            DocumentSnapshot::Serie{serie->copyForArchive({}), serie->dataArray(), nullptr});
        m_parts.push_back(
            std::make_unique<DataPointArchive::SnapshotInParts>(serie->dataArray().size(), room));
        m_pointCount += serie->dataArray().size();
    }
}

DocumentSnapshotInTurns::~DocumentSnapshotInTurns() = default;

bool DocumentSnapshotInTurns::isCurrent() const
{
    return m_snapshot && m_document.archiveRevision() == m_revision;
}

bool DocumentSnapshotInTurns::takeMore(std::size_t count)
{
    // The points it would read may be gone.
    if (!isCurrent())
        return false;
    while (m_serie < m_parts.size()) {
        DataPointArchive::SnapshotInParts &parts = *m_parts[m_serie];
        // The points as they are in the document: the same as at the first turn while current.
        const std::size_t taken =
            parts.takeMore(m_document.m_fileArray[m_serie]->dataArray(), count);
        m_pointsTaken += taken;
        count -= taken;
        if (parts.taken() < parts.count())
            return false;
        m_snapshot->series[m_serie].records = parts.finish();
        m_parts[m_serie].reset();
        ++m_serie;
    }
    return true;
}

bool DocumentSnapshotInTurns::takeFor(std::chrono::microseconds budget, std::size_t step)
{
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    do
        done = takeMore(step);
    while (!done && isCurrent() && std::chrono::steady_clock::now() - start < budget);
    return done;
}

std::unique_ptr<DocumentSnapshot> DocumentSnapshotInTurns::finish()
{
    if (!m_snapshot || m_serie < m_parts.size())
        return nullptr;
    m_snapshot->frame =
        m_document.m_plotWindow ? m_document.m_plotWindow->frame : m_document.m_plotViewRect;
    return std::move(m_snapshot);
}

DocumentSnapshot::DocumentSnapshot() = default;
DocumentSnapshot::~DocumentSnapshot() = default;

QByteArray DocumentSnapshot::archivedContents() const
{
    std::vector<SerieSource> sources;
    sources.reserve(series.size());
    for (const Serie &s : series)
        sources.push_back(SerieSource{s.serie.get(), &s.points, s.records});
    KeyedArchiver archiver;
    encodeDocument(archiver, templateRecord, currentShape, currentColor, frame, sources);
    return archiver.archivedData();
}

void MyDocument::refreshTemplateRecord()
{
    // The record as shown: the lists' titles and the canvas's page, or, while the canvas still
    // shows the page stored in the file (the library lacked it), that page and its titles.
    if (m_plotView && m_folderPopUp && m_plotPopUp) {
        const PDFImageRep *image = m_plotView->PDFRepImage();
        if (!image || image != m_storedTemplateShown) {
            const QString folder = m_folderPopUp->titleOfSelectedItem();
            const QString plot = m_plotPopUp->titleOfSelectedItem();
            m_plotWindowArray.clear();
            if (image && !folder.isEmpty() && !plot.isEmpty())
                m_plotWindowArray = TemplateRecord{folder, plot, image->PDFRepresentation()};
            else
                m_plotWindowArray = TemplateRecord{QStringLiteral(""), QStringLiteral(""), {}};
        }
    }
}

QByteArray MyDocument::dataRepresentationOfType(const QString &)
{
    if (m_plotWindow && m_dataWindow) {
        m_plotWindow->setTitle(displayName() + QStringLiteral(" (Plot)"));
        m_dataWindow->setTitle(displayName() + QStringLiteral(" (Data)"));
    }
    KeyedArchiver archiver;
    encodeWithCoder(archiver);
    return archiver.archivedData();
}

bool MyDocument::writeRepresentation(QIODevice &device, QString *error)
{
    if (m_plotWindow && m_dataWindow) {
        m_plotWindow->setTitle(displayName() + QStringLiteral(" (Plot)"));
        m_dataWindow->setTitle(displayName() + QStringLiteral(" (Data)"));
    }
    // Streamed: a document of a million points is never held whole a second time.
    KeyedArchiver archiver;
    encodeWithCoder(archiver);
    return archiver.writeTo(device, error);
}

bool MyDocument::loadDataRepresentation(QByteArrayView data, const QString &, QString *error)
{
    DocumentReadResult result = DocumentFile::read(data);
    if (!result) {
        if (error)
            *error = result.error;
        return false;
    }
    takeContents(*result.contents);
    return true;
}

void MyDocument::takeContents(DocumentContents &contents)
{
    m_loadingFromFile = true;
    ++m_archiveRevision;
    forgetUndoHistory();
    for (Controller *serie : m_fileArray) {
        serie->removeAllPoints();
        delete serie;
    }
    m_fileArray = std::move(contents.fileArray);
    contents.fileArray.clear();
    m_currentShape = contents.currentShape;
    m_currentColor = contents.currentColor;
    m_plotWindowArray.clear();
    m_plotWindowArray = contents.plotWindowArray;
    m_plotViewRect = contents.plotViewRect;
}
