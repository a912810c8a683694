// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Diagram.h"
#include "FieldLocator.h"
#include "platform/DecimalNumber.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class DataPoint;

/// The field of a diagram each point of a series falls in, as `corvane-cli classify` gives it,
/// and the series text with that field as a sixth column.
namespace SeriesFields {

/// A point's three components, copied so that a worker thread can classify them while the
/// points change.
struct Components
{
    DecimalNumber top, left, right;
};
std::vector<Components> componentsOf(const std::vector<DataPoint *> &points);
/// Appends those of points[first, last) to out.
void appendComponents(const std::vector<DataPoint *> &points, std::size_t first, std::size_t last,
                      std::vector<Components> &out);

/// The field index of each composition (-1 for none), on every core.
std::vector<int> classify(const FieldLocator &locator, const std::vector<Components> &values);

/// The label of field (its name, or its code when code is set and it has one); empty for -1.
QString label(const Diagram &diagram, int field, bool code = false);

/// The diagram of a template's fields file, when the template has one that lists fields.
std::optional<Diagram> diagramForTemplate(const QString &templatePath);

/// seriesText (a header line and one line per point, each ended by a carriage return) with a
/// tab and the field's label before each line's end: "Field" for the header, fields[i] for
/// point i.
QByteArray textWithFields(const QByteArray &seriesText, const std::vector<int> &fields,
                          const std::vector<QByteArray> &labels);

} // namespace SeriesFields
