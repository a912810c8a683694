// SPDX-License-Identifier: GPL-3.0-or-later
#include "DensityCommand.h"

#include "CliProcess.h"
#include "CorvaneCli.h"
#include "ImportCommand.h"
#include "plotview/CurveLayer.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <memory>

namespace DensityCommand {

// Options and their values are cut out of args as they are met, so what remains is for the caller
// to judge, unknown options included. With "--bandwidth 2 t.txt", args ends as "t.txt" and
// request.bandwidth as 2. An error returns at once, with args and request changed as far as the
// scan had come.
QString takeOptions(QStringList &args, CurveRequest &request, bool *given)
{
    bool any = false;
    // The loop has no step of its own: after a removal the next argument already stands at i, and
    // stepping on would skip it.
    for (int i = 0; i < args.size();) {
        const QString arg = args[i];
        if (arg != QLatin1String("--contours") && arg != QLatin1String("--region") &&
            arg != QLatin1String("--bandwidth")) {
            ++i;
            continue;
        }
        // The word after an option is its value whatever it looks like: "--bandwidth --region"
        // fails as a bad factor, not as a missing value.
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        const QString value = args[i + 1];
        args.remove(i, 2);
        any = true;
        QString error;
        if (arg == QLatin1String("--contours")) {
            const std::optional<std::vector<double>> shares =
                CurveRequest::contoursFromString(value, &error);
            if (!shares)
                return QStringLiteral("--contours: %1").arg(error);
            // A second --contours replaces the first list, while --region adds to the regions
            // already asked for.
            request.contours = *shares;
        } else if (arg == QLatin1String("--region")) {
            const std::optional<RegionRequest> region = RegionRequest::fromString(value, &error);
            if (!region)
                return QStringLiteral("--region: %1").arg(error);
            if (std::find(request.regions.begin(), request.regions.end(), *region) ==
                request.regions.end())
                request.regions.push_back(*region);
        } else {
            bool ok = false;
            const double factor = value.toDouble(&ok);
            if (!ok || !(factor > 0.0 && factor <= 100.0))
                return QStringLiteral("--bandwidth takes a factor above 0 and at most 100 "
                                      "(Scott's rule without it), not \"%1\"")
                    .arg(value);
            request.bandwidth = factor;
        }
    }
    if (given)
        *given = any;
    return QString();
}

QByteArray curvesText(const SeriesCurves &curves)
{
    QByteArray text("level\tcurve\ttop\tleft\tright\n");
    // Coordinates are held as fractions and written as percent with up to 12 significant digits,
    // so 0.25 becomes "25".
    const auto number = [](double fraction) {
        return QByteArray::number(fraction * 100.0, 'g', 12);
    };
    for (const LevelCurves &level : curves.levels) {
        const QByteArray name = level.name().toUtf8();
        for (std::size_t c = 0; c < level.curves.size(); ++c) {
            // The curve number starts again at 0 for each level, so a curve is identified by level
            // and number together.
            const QByteArray index = QByteArray::number(qulonglong(c));
            for (const Parts &p : level.curves[c])
                text += name + '\t' + index + '\t' + number(p.top) + '\t' + number(p.left) + '\t' +
                        number(p.right) + '\n';
        }
    }
    return text;
}

QString leftOutNotice(const SeriesCurves &curves)
{
    if (curves.leftOut == 0)
        return QString();
    // The total is the samples left out plus those used: 3 and 97 give "3 of 100".
    return QStringLiteral("%1 of %2 samples left out: a component is zero, which has no "
                          "log-ratio")
        .arg(curves.leftOut)
        .arg(curves.leftOut + curves.used);
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err, CliProcess *process)
{
    const auto fail = [&err](const QString &message) {
        err << "corvane-cli density: " << message << "\n";
        err.flush();
        return 1;
    };
    QStringList args = arguments;
    ImportOptions import;
    if (const QString error = ImportCommand::takeOptions(args, import); !error.isEmpty())
        return fail(error);
    // The default contours come in only when both lists are empty, so --bandwidth alone still
    // draws them, with its own factor.
    CurveRequest request;
    if (const QString error = takeOptions(args, request); !error.isEmpty())
        return fail(error);
    // Nothing asked: the usual mass contours.
    if (request.contours.empty() && request.regions.empty())
        request.contours = CurveRequest::defaultContours();
    // Both option readers have taken theirs by now, so a word still starting with a dash is
    // unknown. A lone "-" is standard input.
    for (const QString &arg : args)
        if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-"))
            return fail(QStringLiteral("unknown option \"%1\"").arg(arg));
    if (args.size() != 1)
        return fail(args.isEmpty() ? QStringLiteral("give the table to read")
                                   : QStringLiteral("give one table, not %1").arg(args.size()));

    ImportOutcome outcome = ImportCommand::importFile(args.first(), import);
    if (!outcome.dataSet)
        return fail(outcome.error);
    std::unique_ptr<Controller> owner;
    // The points move out of the data set into the series behind owner. serie is a reference to it
    // and is read again below, so the object must stay alive after it is handed to the process.
    const Controller &serie = ImportCommand::serieOf(*outcome.dataSet, owner);
    if (process)
        process->keep(owner);
    const SeriesCurves curves = Curves::compute(CurveLayer::samplesOf(serie), request);
    // Said before the test for empty levels, so the count of samples left out is shown even when
    // no curve results.
    if (const QString notice = leftOutNotice(curves); !notice.isEmpty())
        err << "corvane-cli density: " << notice << "\n";
    if (curves.levels.empty())
        return fail(curves.problem.isEmpty() ? QStringLiteral("no curves to write")
                                             : curves.problem);
    // With at least one level computed, a problem is only a remark and the exit status stays 0.
    if (!curves.problem.isEmpty())
        err << "corvane-cli density: " << curves.problem << "\n";
    err.flush();
    out << QString::fromUtf8(curvesText(curves));
    out.flush();
    // Tested after the flush, because a buffered write shows its failure only then.
    return out.status() == QTextStream::Ok
               ? 0
               : fail(QStringLiteral("cannot write the curves to standard output"));
}

} // namespace DensityCommand
