// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class DataPoint;

/// The data set a new series is made from: its points (handed over with ownership), its name
/// and the titles of the sample, height, top, left and right columns.
struct DataSet
{
    std::vector<DataPoint *> points;
    QString title;
    QStringList columnNames;
    /// Rows of the text left out for a component beyond the single-precision range.
    std::size_t rowsBeyondRange = 0;
};
