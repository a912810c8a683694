// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/// A composition in percent of Top, Left and Right.
struct Composition
{
    double top = 0.0, left = 0.0, right = 0.0;
};

/// One class of a classification diagram: a counter-clockwise polygon of compositions.
struct DiagramField
{
    QString name;
    /// The published abbreviation or field number; empty where the diagram has none.
    QString code;
    std::vector<Composition> polygon;
};

/// A drawn line that classifies nothing (the AFM curves).
struct DiagramLine
{
    QString name;
    std::vector<Composition> points;
};

/// Who owns a composition that lies exactly on a limit.
enum class LimitRule
{
    /// The first field in file order whose closed polygon holds it.
    FirstField,
    /// The field on the finer side (USDA soil texture): the composition moved a tiny step
    /// towards (+1 top, -2 left, +1 right), or along the left = 0 side towards the top.
    FinerSide,
};

/// A ternary classification diagram: its fields as published class limits, read from the
/// `.json` beside a template.
struct Diagram
{
    QString name, title;
    QString topApex, leftApex, rightApex;
    bool partition = true;
    QStringList source, notes;
    std::vector<DiagramField> fields;
    std::vector<DiagramLine> lines;
    LimitRule limitRule = LimitRule::FirstField;

    /// Whether any field carries a code.
    bool hasCodes() const;

    /// The diagram in bytes of its JSON form, or nothing with the reason in error.
    static std::optional<Diagram> fromJson(const QByteArray &json, QString *error = nullptr);
    /// The diagram of the file at path.
    static std::optional<Diagram> fromFile(const QString &path, QString *error = nullptr);
    /// The fields file that goes with a template: the same name with ".json" for ".pdf".
    static QString fieldsPathForTemplate(const QString &templatePath);

    /// The plane in which the fields are polygons: Left apex (0, 0), Right apex (100, 0), Top
    /// apex (50, 86.6...), y up.
    static QPointF planePoint(const Composition &c)
    {
        return QPointF(c.right + c.top / 2.0, c.top * kHalfSqrt3);
    }
    static constexpr double kHalfSqrt3 = 0.86602540378443864676;
};
