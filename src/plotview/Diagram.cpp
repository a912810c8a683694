// SPDX-License-Identifier: GPL-3.0-or-later
#include "Diagram.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// A fields file is small; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Counted over one whole parse, field polygons and lines together, not for each list.
constexpr std::size_t kMaxVertices = 1000000;
// The field search numbers fields in 16 bits.
constexpr qsizetype kMaxFields = 65535;

// Carries the state of one parse: the first error and the running count of vertices. The checks
// return false once they have recorded why, so a caller can stop at once without wording a message
// of its own.
struct Reader
{
    QString error;
    std::size_t vertices = 0;

    // Returns false so that a check can record its message and give up in one return statement.
    // The first message stays; later ones are dropped.
    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    // Takes exactly three finite, non-negative numbers that sum to 100 within 1e-6. Three times
    // 33.3333333333 is 99.9999999999, off by 1e-10, and passes; three times 33.333 is 99.999, off
    // by 1e-3, and fails. Values are kept as written, not rescaled to 100.
    bool composition(const QJsonValue &value, const QString &where, Composition &out)
    {
        const QJsonArray triple = value.toArray();
        if (!value.isArray() || triple.size() != 3)
            return fail(QStringLiteral("%1: a vertex is not [top, left, right]").arg(where));
        double v[3];
        for (int i = 0; i < 3; ++i) {
            if (!triple[i].isDouble() || !std::isfinite(triple[i].toDouble()) ||
                triple[i].toDouble() < 0.0)
                return fail(QStringLiteral("%1: a vertex holds a value that is not a number "
                                           "from 0 to 100")
                                .arg(where));
            v[i] = triple[i].toDouble();
        }
        // At most 10 decimals are written, so a third is 33.3333333333: allow that much.
        if (std::fabs(v[0] + v[1] + v[2] - 100.0) > 1e-6)
            return fail(QStringLiteral("%1: the vertex [%2, %3, %4] does not sum to 100")
                            .arg(where)
                            .arg(v[0])
                            .arg(v[1])
                            .arg(v[2]));
        out = Composition{v[0], v[1], v[2]};
        // The millionth vertex still passes; the next one fails the parse.
        return ++vertices <= kMaxVertices || fail(QStringLiteral("too many vertices"));
    }

    // The least count is 3 for a polygon and 2 for a line. After a failure out may be partly
    // filled, so the caller must discard it.
    bool compositions(const QJsonValue &value, const QString &where, std::size_t least,
                      std::vector<Composition> &out)
    {
        if (!value.isArray())
            return fail(QStringLiteral("%1 is not a list of vertices").arg(where));
        const QJsonArray list = value.toArray();
        if (std::size_t(list.size()) < least)
            return fail(QStringLiteral("%1 has fewer than %2 vertices").arg(where).arg(least));
        out.resize(std::size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!composition(list[i], where, out[std::size_t(i)]))
                return false;
        return true;
    }

    // Accepts a single string or a list of them: a lone string gives a list of one, since
    // toArray() of it is empty. Items that are not strings are skipped, and a missing key gives an
    // empty list.
    static QStringList strings(const QJsonValue &value)
    {
        QStringList list;
        if (value.isString())
            list.append(value.toString());
        for (const QJsonValue &item : value.toArray())
            if (item.isString())
                list.append(item.toString());
        return list;
    }
};

// The shoelace sum in plane coordinates; the sign tells the direction of the vertices. The square
// (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0, halved to 1; in reverse order it gives -1.
double signedArea(const std::vector<Composition> &polygon)
{
    double area = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = Diagram::planePoint(polygon[i]);
        // The modulo joins the last vertex to the first, so a polygon need not repeat its first
        // vertex.
        const QPointF b = Diagram::planePoint(polygon[(i + 1) % polygon.size()]);
        area += a.x() * b.y() - b.x() * a.y();
    }
    return area / 2.0;
}

} // namespace

bool Diagram::hasCodes() const
{
    for (const DiagramField &field : fields)
        if (!field.code.isEmpty())
            return true;
    return false;
}

// Stops at the first fault and returns nothing, never a partial diagram. error may be null and is
// written only on failure. Missing names, titles, apices or notes are read as empty.
std::optional<Diagram> Diagram::fromJson(const QByteArray &json, QString *error)
{
    Reader reader;
    // Reads the reader's error when called, so a failure must be recorded before it.
    const auto failed = [&]() -> std::optional<Diagram> {
        if (error)
            *error = reader.error;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        reader.fail(QStringLiteral("not JSON (%1 at byte %2)")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
        return failed();
    }
    if (!document.isObject()) {
        reader.fail(QStringLiteral("not a JSON object"));
        return failed();
    }
    const QJsonObject root = document.object();
    Diagram diagram;
    diagram.name = root.value(QLatin1String("name")).toString();
    diagram.title = root.value(QLatin1String("title")).toString();
    const QJsonObject apices = root.value(QLatin1String("apices")).toObject();
    diagram.topApex = apices.value(QLatin1String("top")).toString();
    diagram.leftApex = apices.value(QLatin1String("left")).toString();
    diagram.rightApex = apices.value(QLatin1String("right")).toString();
    // Counts as true when the key is missing or is not a boolean.
    diagram.partition = root.value(QLatin1String("partition")).toBool(true);
    diagram.source = Reader::strings(root.value(QLatin1String("source")));
    diagram.notes = Reader::strings(root.value(QLatin1String("notes")));

    const QJsonValue fields = root.value(QLatin1String("fields"));
    // The list itself is required, but an empty one passes.
    if (!fields.isArray()) {
        reader.fail(QStringLiteral("no list of \"fields\""));
        return failed();
    }
    if (fields.toArray().size() > kMaxFields) {
        reader.fail(QStringLiteral("more than %1 fields").arg(kMaxFields));
        return failed();
    }
    for (const QJsonValue &value : fields.toArray()) {
        // An item that is not an object becomes an empty one and is refused below for having no
        // name.
        const QJsonObject object = value.toObject();
        DiagramField field;
        field.name = object.value(QLatin1String("name")).toString();
        field.code = object.value(QLatin1String("code")).toString();
        // A field is appended only after passing its checks, so the size plus one is its place in
        // the file, counted from 1.
        const QString where =
            QStringLiteral("field %1 (\"%2\")").arg(diagram.fields.size() + 1).arg(field.name);
        if (field.name.isEmpty()) {
            reader.fail(QStringLiteral("%1 has no name").arg(where));
            return failed();
        }
        if (!reader.compositions(object.value(QLatin1String("polygon")), where, 3, field.polygon))
            return failed();
        // Either direction of the vertices is accepted. Vertices on one line enclose nothing, and
        // the small threshold absorbs the rounding left in their sum.
        if (std::fabs(signedArea(field.polygon)) < 1e-12) {
            reader.fail(QStringLiteral("%1 encloses no area").arg(where));
            return failed();
        }
        diagram.fields.push_back(std::move(field));
    }
    // Lines are optional, and so are their names: a missing list gives none.
    for (const QJsonValue &value : root.value(QLatin1String("lines")).toArray()) {
        const QJsonObject object = value.toObject();
        DiagramLine line;
        line.name = object.value(QLatin1String("name")).toString();
        if (!reader.compositions(object.value(QLatin1String("points")),
                                 QStringLiteral("line %1").arg(diagram.lines.size() + 1), 2,
                                 line.points))
            return failed();
        diagram.lines.push_back(std::move(line));
    }

    // The USDA triangle gives limits to the finer class; a user's file may ask for the same.
    const QString limits = root.value(QLatin1String("limits")).toString();
    // An explicit "first field" wins even for the USDA name and leaves the default rule in place.
    // A value that is not a string reads as empty, as if the key were absent.
    if (limits == QLatin1String("finer side") ||
        (limits.isEmpty() && diagram.name == QLatin1String("usda_soil_texture")))
        diagram.limitRule = LimitRule::FinerSide;
    else if (!limits.isEmpty() && limits != QLatin1String("first field")) {
        reader.fail(QStringLiteral("\"limits\" is \"finer side\" or \"first field\", not "
                                   "\"%1\"")
                        .arg(limits));
        return failed();
    }
    return diagram;
}

std::optional<Diagram> Diagram::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Checked before reading, so an oversized file is not loaded into memory.
    if (file.size() > kMaxFileBytes) {
        if (error)
            *error = QStringLiteral("\"%1\" is too large for a fields file").arg(path);
        return std::nullopt;
    }
    // Kept apart from error, which may be null, so that the path can be put in front of the
    // reason.
    QString reason;
    std::optional<Diagram> diagram = fromJson(file.readAll(), &reason);
    if (!diagram && error)
        *error = QStringLiteral("\"%1\": %2").arg(path, reason);
    return diagram;
}

// Only builds the path; whether such a file exists is not checked. For a PDF the suffix is
// replaced and its dot kept: "soil.PDF" gives "soil.json". Other names are extended: "soil.svg"
// gives "soil.svg.json".
QString Diagram::fieldsPathForTemplate(const QString &templatePath)
{
    const QFileInfo info(templatePath);
    const QString suffix = info.suffix();
    if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        return templatePath.left(templatePath.size() - suffix.size()) + QStringLiteral("json");
    return templatePath + QStringLiteral(".json");
}
