// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/SeriesCurves.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

class CliProcess;

/// The curve options render and density take (--contours, --region, --bandwidth), and
/// `corvane-cli density`: the density contours and confidence regions of a table as
/// tab-separated text for other tools.
namespace DensityCommand {

/// Takes the curve options out of args, leaving the rest, into request; returns an error
/// message, or an empty string when the options are good. given tells whether any was there.
QString takeOptions(QStringList &args, CurveRequest &request, bool *given = nullptr);
/// The curves as text: "level\tcurve\ttop\tleft\tright", then one line per vertex in percent.
QByteArray curvesText(const SeriesCurves &curves);
/// What is said on standard error of the samples left out, or empty when none was.
QString leftOutNotice(const SeriesCurves &curves);
int run(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process = nullptr);

} // namespace DensityCommand
