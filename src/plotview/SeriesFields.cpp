// SPDX-License-Identifier: GPL-3.0-or-later
#include "SeriesFields.h"

#include "platform/Parallel.h"
#include "points/DataPoint.h"

#include <QFileInfo>

#include <cstring>

namespace SeriesFields {

std::vector<Components> componentsOf(const std::vector<DataPoint *> &points)
{
    std::vector<Components> values(points.size());
    // The points lie all over the heap: each core fetches its part.
    Parallel::forParts(points.size(), 65536, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            values[i] = Components{points[i]->top(), points[i]->left(), points[i]->right()};
    });
    return values;
}

void appendComponents(const std::vector<DataPoint *> &points, std::size_t first, std::size_t last,
                      std::vector<Components> &out)
{
    for (std::size_t i = first; i < last && i < points.size(); ++i)
        out.push_back(Components{points[i]->top(), points[i]->left(), points[i]->right()});
}

std::vector<int> classify(const FieldLocator &locator, const std::vector<Components> &values)
{
    std::vector<int> fields(values.size());
    // Reading the decimal values costs more than finding the field: on every core.
    Parallel::forParts(values.size(), 65536, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            fields[i] = locator.fieldAt(values[i].top.doubleValue(), values[i].left.doubleValue(),
                                        values[i].right.doubleValue());
    });
    return fields;
}

QString label(const Diagram &diagram, int field, bool code)
{
    if (field < 0 || std::size_t(field) >= diagram.fields.size())
        return QString();
    const DiagramField &f = diagram.fields[std::size_t(field)];
    return code && !f.code.isEmpty() ? f.code : f.name;
}

std::optional<Diagram> diagramForTemplate(const QString &templatePath)
{
    if (templatePath.isEmpty())
        return std::nullopt;
    const QString fieldsPath = Diagram::fieldsPathForTemplate(templatePath);
    if (!QFileInfo(fieldsPath).isFile())
        return std::nullopt;
    std::optional<Diagram> diagram = Diagram::fromFile(fieldsPath);
    if (diagram && diagram->fields.empty())
        return std::nullopt;
    return diagram;
}

QByteArray textWithFields(const QByteArray &text, const std::vector<int> &fields,
                          const std::vector<QByteArray> &labels)
{
    // The series text ends every line with a carriage return, which no value holds: the field
    // goes before each. Sized first, then copied, since small appends cost more than the rest.
    const char *const begin = text.constData(), *const end = begin + text.size();
    std::vector<const char *> lineEnds;
    lineEnds.reserve(fields.size() + 1);
    for (const char *from = begin; from < end;) {
        const char *cr =
            static_cast<const char *>(std::memchr(from, '\r', std::size_t(end - from)));
        if (!cr)
            break;
        lineEnds.push_back(cr);
        from = cr + 1;
    }
    const auto labelOf = [&](std::size_t line) -> QByteArrayView {
        if (line == 0)
            return "Field";
        if (line - 1 < fields.size() && fields[line - 1] >= 0 &&
            std::size_t(fields[line - 1]) < labels.size())
            return labels[std::size_t(fields[line - 1])];
        return {};
    };
    qsizetype size = text.size();
    for (std::size_t line = 0; line < lineEnds.size(); ++line)
        size += 1 + labelOf(line).size();
    QByteArray result(size, Qt::Uninitialized);
    char *to = result.data();
    const char *from = begin;
    for (std::size_t line = 0; line < lineEnds.size(); ++line) {
        const std::size_t length = std::size_t(lineEnds[line] - from);
        std::memcpy(to, from, length);
        to += length;
        *to++ = '\t';
        const QByteArrayView label = labelOf(line);
        // An empty label may have no data at all, which memcpy must not be given.
        if (!label.isEmpty())
            std::memcpy(to, label.data(), std::size_t(label.size()));
        to += label.size();
        *to++ = '\r';
        from = lineEnds[line] + 1;
    }
    result.truncate(to - result.data());
    return result;
}

} // namespace SeriesFields
