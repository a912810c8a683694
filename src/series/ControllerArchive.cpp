// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControllerArchive.h"

#include "Controller.h"
#include "points/DataPoint.h"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace ControllerArchive {
// The enum Key below indexes this table both when a record is written and when it is read, so an
// entry added or moved here must be added or moved there at the same place.
const std::string_view kKeys[13] = {"color",  "gcolor",  "image",        "title",       "array",
                                    "factor", "drawned", "linked",       "hasGradient", "gradType",
                                    "shape",  "sorting", "columnsTitles"};
// Used by plain position in encodeSerie and decode: 0 is the contours, 1 the bandwidth, 2 the
// regions.
const std::string_view kCurveKeys[3] = {"density contours", "density bandwidth", "regions"};
} // namespace ControllerArchive

namespace {

// Positions in kKeys. KeyCount must equal the length of that table, here 13, since it sizes the
// arrays and bounds the loop that reads kKeys.
enum Key
{
    SerieColor,
    GradientColor,
    Icon,
    Title,
    Points,
    Factor,
    Drawned,
    Linked,
    HasGradient,
    GradType,
    Shape,
    Sorting,
    ColumnsTitles,
    KeyCount
};

// An icon is a symbol of a few pixels; anything far larger is not one of ours.
constexpr int kMaxIconSide = 1024;
// Inclusive upper bound of a stored size factor. decode compares the double with it before
// narrowing, so the conversion to float cannot overflow.
constexpr double kMaxFactor = 100000.0;

// A null image gives an empty array, which encodeSerie turns into a null reference instead of a
// data object.
QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    if (image.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

namespace ControllerArchive {

namespace {

// Shared body of both encode overloads. A null recorded means the live points of the series are
// encoded; otherwise the recorded ones are, while style, title, column titles and curves still
// come from the series as it is now. Everything the record refers to is added first, because the
// record itself holds only UIDs and constants.
EncodedSerie encodeSerie(KeyedArchiver &archiver, ColorTable &colors, const Controller &serie,
                         const std::shared_ptr<const DataPointArchive::SerieLists> &lists,
                         std::shared_ptr<const DataPointArchive::PointSnapshot> recorded)
{
    using Uid = KeyedArchiver::Uid;
    const Controller::Snapshot s = serie.snapshot();
    const Uid cls =
        archiver.classUid({QStringLiteral("Controller"), QStringLiteral("NSBrowserCell"),
                           QStringLiteral("NSCell"), QStringLiteral("NSObject")});
    KeyedArchiver::Constant keys[KeyCount];
    for (int k = 0; k < KeyCount; ++k)
        keys[k] = archiver.key(kKeys[k]);

    const Uid color = colors.uidOf(archiver, s.color);
    const Uid gradientColor = colors.uidOf(archiver, s.gradientColor);
    const QByteArray png = pngOf(serie.image().raster());
    const Uid icon = png.isEmpty() ? KeyedArchiver::kNull : archiver.addData(png);
    // A null title is replaced by one that is empty but not null before it reaches the archiver;
    // the column titles below are treated the same way.
    const Uid title = archiver.addString(serie.title().isNull() ? QString("") : serie.title());
    // Has to be read before the next statement, which moves recorded away.
    const std::size_t count = recorded ? recorded->size() : serie.dataArray().size();
    const DataPointArchive::EncodedPoints points =
        recorded ? DataPointArchive::encode(archiver, colors, std::move(recorded), lists)
                 : DataPointArchive::encode(archiver, colors, serie.dataArray(), lists);
    // One UID for each point in list order; decode hands the array back in this order as
    // pointUids.
    std::vector<Uid> pointUids(count);
    for (std::size_t i = 0; i < pointUids.size(); ++i)
        pointUids[i] = points.uidOf(i);
    const Uid array = archiver.addArray(std::move(pointUids));
    std::vector<Uid> titleUids;
    for (const QString &t : serie.columnNames())
        titleUids.push_back(archiver.addString(t.isNull() ? QString("") : t));
    const Uid columnsTitles = archiver.addArray(std::move(titleUids));

    const KeyedArchiver::Constant factor = archiver.real(s.factor);
    const KeyedArchiver::Constant drawned = archiver.integer(s.isDrawned);
    const KeyedArchiver::Constant linked = archiver.boolean(s.isLinked);
    const KeyedArchiver::Constant hasGradient = archiver.boolean(s.hasGradient);
    const KeyedArchiver::Constant gradType = archiver.boolean(s.gradType);
    const KeyedArchiver::Constant shape = archiver.integer(s.selectedShape);
    const KeyedArchiver::Constant sorting = archiver.integer(s.sorting);
    // The record writer below captures by value, so it keeps its own copy of the keys even if it
    // runs after this function has returned.
    std::vector<KeyedArchiver::Constant> k(keys, keys + KeyCount);
    // Only a series that draws curves carries their keys: every other record stays as it was.
    const CurveRequest &request = serie.curveRequest();
    // A bandwidth other than 0 is enough on its own: with no contours and no regions but a
    // bandwidth of 0.3, all three keys are written, so the setting survives saving and loading.
    const bool curves = !request.isEmpty() || request.bandwidth != 0.0;
    KeyedArchiver::Constant curveKeys[3];
    Uid contours = KeyedArchiver::kNull, regions = KeyedArchiver::kNull;
    KeyedArchiver::Constant bandwidth;
    if (curves) {
        for (int c = 0; c < 3; ++c)
            curveKeys[c] = archiver.key(kCurveKeys[c]);
        std::vector<Uid> shares;
        for (double share : request.contours)
            shares.push_back(archiver.addReal(share));
        contours = archiver.addArray(std::move(shares));
        // Narrowing turns 0.3 into about 0.300000012; decode recognises the four-byte real and
        // recovers the typed decimal. Digits beyond single precision are lost.
        bandwidth = archiver.real(float(request.bandwidth));
        std::vector<Uid> names;
        // Regions are stored as their names, the text that RegionRequest::fromString parses in
        // decode.
        for (const RegionRequest &region : request.regions)
            names.push_back(archiver.addString(region.name()));
        regions = archiver.addArray(std::move(names));
    }
    // The order of the calls is the order of the keys in the record, with the curve keys last. The
    // writer uses only captured UIDs and constants and does not go back to the series.
    const Uid uid = archiver.add(1, 0, [=](std::size_t, KeyedArchiver::ObjectWriter &out) {
        out.beginRecord(cls);
        out.uid(k[SerieColor], color);
        out.uid(k[GradientColor], gradientColor);
        out.uid(k[Icon], icon);
        out.uid(k[Title], title);
        out.uid(k[Points], array);
        out.constant(k[Factor], factor);
        out.constant(k[Drawned], drawned);
        out.constant(k[Linked], linked);
        out.constant(k[HasGradient], hasGradient);
        out.constant(k[GradType], gradType);
        out.constant(k[Shape], shape);
        out.constant(k[Sorting], sorting);
        out.uid(k[ColumnsTitles], columnsTitles);
        if (curves) {
            out.uid(curveKeys[0], contours);
            out.constant(curveKeys[1], bandwidth);
            out.uid(curveKeys[2], regions);
        }
        out.endRecord();
    });
    return EncodedSerie{uid, points};
}

} // namespace

EncodedSerie encode(KeyedArchiver &archiver, ColorTable &colors, const Controller &serie,
                    const std::shared_ptr<const DataPointArchive::SerieLists> &lists)
{
    return encodeSerie(archiver, colors, serie, lists, nullptr);
}

EncodedSerie encode(KeyedArchiver &archiver, ColorTable &colors, const Controller &serie,
                    const std::shared_ptr<const DataPointArchive::SerieLists> &lists,
                    std::shared_ptr<const DataPointArchive::PointSnapshot> points)
{
    // Hands this call's reference to the snapshot on to the encoder rather than taking another.
    return encodeSerie(archiver, colors, serie, lists, std::move(points));
}

// Values are checked into locals and the Controller is made only at the end, so a failed check
// leaves no half-filled series behind. The points come back as UIDs only, and dataSerieUids is
// left empty for the caller.
DecodedSerie decode(const KeyedUnarchiver &a, KeyedUnarchiver::Uid uid)
{
    const KeyedUnarchiver::Record r = a.record(uid, {"Controller"}, "a series");
    std::optional<KeyedUnarchiver::Value> v[KeyCount];
    r.find(kKeys, KeyCount, v);
    // Must throw, never return: the code after each check runs on as if the check had passed, for
    // instance by dereferencing region.
    const auto fail = [uid](const QString &what) {
        KeyedUnarchiver::fail(
            QStringLiteral("a series (archived object %1) %2").arg(uid).arg(what));
    };

    Controller::Snapshot s;
    s.color = a.color(a.uidValue(v[SerieColor], "color"), "a series colour");
    s.gradientColor = a.color(a.uidValue(v[GradientColor], "gcolor"), "a gradient colour");
    const double factor = a.realValue(v[Factor], "factor");
    // The finite test is needed for NaN, which would slip through both comparisons. 0 and the
    // maximum itself are accepted.
    if (!std::isfinite(factor) || factor < 0.0 || factor > kMaxFactor)
        fail(QStringLiteral("has the size %1, not 0 to %2").arg(factor).arg(kMaxFactor));
    s.factor = float(factor);
    const std::int64_t drawned = a.integerValue(v[Drawned], "drawned");
    // Ranges are checked on the 64-bit value before it is narrowed: 4294967296 would otherwise
    // become 0 as an int and pass. Shape and sort order follow the same pattern.
    if (drawned < -1 || drawned > 1)
        fail(QStringLiteral("has the visibility %1, not -1, 0 or 1").arg(drawned));
    s.isDrawned = int(drawned);
    s.isLinked = a.boolValue(v[Linked], "linked");
    s.hasGradient = a.boolValue(v[HasGradient], "hasGradient");
    s.gradType = a.boolValue(v[GradType], "gradType");
    const std::int64_t shape = a.integerValue(v[Shape], "shape");
    if (shape < 0 || shape > 7)
        fail(QStringLiteral("has the shape %1, not 0 to 7").arg(shape));
    s.selectedShape = int(shape);
    const std::int64_t sorting = a.integerValue(v[Sorting], "sorting");
    if (sorting < 0 || sorting > 1)
        fail(QStringLiteral("has the sort order %1, not 0 or 1").arg(sorting));
    s.sorting = int(sorting);

    Image icon;
    const KeyedUnarchiver::Uid iconUid = a.uidValue(v[Icon], "image");
    // A series saved without an icon has a null reference here and keeps the default Image.
    if (iconUid != KeyedUnarchiver::kNull) {
        QByteArray png = a.data(iconUid, "a series icon");
        // Checked whole by libpng's own reader first: it tells its faults to us, where the
        // decoder under QImageReader prints them on standard error before failing.
        png_image check{};
        // libpng refuses to read into a png_image whose version is not set, and expects the rest
        // to be zeroed.
        check.version = PNG_IMAGE_VERSION;
        const bool header =
            png_image_begin_read_from_memory(&check, png.constData(), std::size_t(png.size())) != 0;
        if (!header || check.width > kMaxIconSide || check.height > kMaxIconSide) {
            // Frees what libpng allocated before fail throws, since png_image has no destructor to
            // do it.
            png_image_free(&check);
            fail(QStringLiteral("has an icon that is no PNG image of at most %1 pixels a side")
                     .arg(kMaxIconSide));
        }
        // Must be set before PNG_IMAGE_SIZE, which works out the buffer from it: four bytes a
        // pixel, so at most 1024 x 1024 x 4 = 4194304 bytes after the side check above.
        check.format = PNG_FORMAT_RGBA;
        const std::unique_ptr<png_byte[]> pixels(new png_byte[PNG_IMAGE_SIZE(check)]);
        // The pixels are decoded only to learn whether the whole image is readable, then dropped.
        // A row stride of 0 means tightly packed rows, and a successful finish releases libpng's
        // state itself.
        if (png_image_finish_read(&check, nullptr, pixels.get(), 0, nullptr) == 0) {
            png_image_free(&check);
            fail(QStringLiteral("has an icon that is a damaged PNG image"));
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "PNG");
        // Reads the dimensions from the header, so they are checked again before Qt decodes any
        // pixels.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > kMaxIconSide || size.height() > kMaxIconSide)
            fail(QStringLiteral("has an icon that is no PNG image of at most %1 pixels a side")
                     .arg(kMaxIconSide));
        QImage raster = reader.read();
        if (raster.isNull())
            fail(QStringLiteral("has an icon that is a damaged PNG image"));
        // The icon measures 8 by 8 whatever the pixel size of the raster.
        icon = Image(QByteArray(), std::move(raster), Size{8.0f, 8.0f});
    }
    const QString title = a.string(a.uidValue(v[Title], "title"), "a series name");

    QStringList titles;
    for (KeyedUnarchiver::Uid t :
         a.array(a.uidValue(v[ColumnsTitles], "columnsTitles"), "a series' column titles"))
        titles.append(a.string(t, "a column title"));

    std::optional<KeyedUnarchiver::Value> cv[3];
    r.find(kCurveKeys, 3, cv);
    CurveRequest request;
    const KeyedUnarchiver::Uid contoursUid = a.uidValue(cv[0], "density contours");
    if (contoursUid != KeyedUnarchiver::kNull) {
        const std::vector<KeyedUnarchiver::Uid> shares = a.array(contoursUid, "density contours");
        // The count is checked before any of the share objects is read.
        if (shares.size() > kMaxCurveLevels)
            fail(QStringLiteral("has %1 density contours, more than %2")
                     .arg(shares.size())
                     .arg(kMaxCurveLevels));
        for (KeyedUnarchiver::Uid share : shares) {
            const double v = a.realValue(a.object(share), "density contours");
            // Written as a negated range so that NaN is refused too. Both ends are excluded: 95
            // passes, 0 and 100 do not.
            if (!(v > 0.0 && v < 100.0))
                fail(QStringLiteral("has a density contour at %1 %, not above 0 and below 100")
                         .arg(v));
            // Compares exactly, so 50 and 50.001 count as different contours. The stored order is
            // kept.
            if (std::find(request.contours.begin(), request.contours.end(), v) !=
                request.contours.end())
                fail(QStringLiteral("has the density contour %1 twice").arg(v));
            request.contours.push_back(v);
        }
    }
    request.bandwidth = a.realValue(cv[1], "density bandwidth");
    if (cv[1] && cv[1]->type == KeyedUnarchiver::Type::Real && cv[1]->scalarSize == 4) {
        // Stored in single precision: read back as the decimal that was typed, 0.3 for 0.3.
        char digits[32];
        // Without a format, to_chars gives the shortest digits that read back as the same float,
        // so 0.300000012 becomes "0.3". It writes no terminating zero, hence the string built up
        // to end.ptr.
        const auto end = std::to_chars(digits, digits + sizeof digits, float(request.bandwidth));
        request.bandwidth = std::strtod(std::string(digits, end.ptr).c_str(), nullptr);
    }
    // Also refuses NaN; unlike the contour shares, both ends are allowed.
    if (!(request.bandwidth >= 0.0 && request.bandwidth <= kMaxBandwidth))
        fail(QStringLiteral("has the density bandwidth %1, not 0 to %2")
                 .arg(request.bandwidth)
                 .arg(kMaxBandwidth));
    const KeyedUnarchiver::Uid regionsUid = a.uidValue(cv[2], "regions");
    if (regionsUid != KeyedUnarchiver::kNull) {
        const std::vector<KeyedUnarchiver::Uid> names = a.array(regionsUid, "regions");
        if (names.size() > kMaxCurveLevels)
            fail(QStringLiteral("has %1 regions, more than %2")
                     .arg(names.size())
                     .arg(kMaxCurveLevels));
        for (KeyedUnarchiver::Uid name : names) {
            QString error;
            const std::optional<RegionRequest> region =
                RegionRequest::fromString(a.string(name, "a region"), &error);
            if (!region)
                fail(QStringLiteral("has a region that cannot be read: %1").arg(error));
            request.regions.push_back(*region);
        }
    }

    DecodedSerie decoded;
    decoded.pointUids = a.array(a.uidValue(v[Points], "array"), "a series' points");
    auto serie = std::make_unique<Controller>();
    // The flag is set before the other setters run and is still on when the series is returned.
    serie->setLoadingFromFile(true);
    serie->setSnapshot(s);
    serie->setImage(std::move(icon));
    serie->setTitle(title);
    serie->changeColumnNames(titles);
    serie->setCurveRequest(std::move(request));
    decoded.serie = std::move(serie);
    return decoded;
}

} // namespace ControllerArchive
