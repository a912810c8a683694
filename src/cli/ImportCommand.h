// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "series/DataSet.h"

class Controller;

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

/// The options every command that imports text takes: --no-header, --zeros 0|1|2,
/// --columns S,H,T,L,R and --yes.
struct ImportOptions
{
    bool firstRowNames = true;
    /// -1: the stored "zeros" mode (0 when none is stored).
    int zeros = -1;
    /// 0-based column per assignment (sample, height, top, left, right); -1 is "None".
    std::optional<std::array<int, 5>> columns;
    bool yes = false;
};

/// Either a data set, or the message to print (title and message of the refusal, or a clear
/// message naming an unreadable file).
struct ImportOutcome
{
    std::optional<DataSet> dataSet;
    QString error;
    /// What the reading rules did to the table, one line each (TXTReader::Notices).
    QStringList notices = {};
};

namespace ImportCommand {
/// Takes the import options out of args, leaving the rest; returns an error message, or an
/// empty string when the options are good.
QString takeOptions(QStringList &args, ImportOptions &options);
/// Reads path ("-" for standard input) exactly as the import does, with options.
ImportOutcome importFile(const QString &path, const ImportOptions &options);
/// The data set as a series of no document, titled and with its column names, as the import
/// makes it; owner keeps it. The series takes the points: the data set is left without them.
Controller &serieOf(DataSet &dataSet, std::unique_ptr<Controller> &owner);
/// How messages name an input: "PATH" in quotes, or standard input.
QString inputName(const QString &path);
/// What the command line says, as a notice, of an input that gave no points.
QString noPointsNotice(const QString &path);
/// The line telling that rows were left out for a component beyond the single-precision range.
QString rowsBeyondRangeNotice(const QString &path, std::size_t rows);
} // namespace ImportCommand
