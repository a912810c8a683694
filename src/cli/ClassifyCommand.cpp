// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClassifyCommand.h"
#include "CliProcess.h"

#include "ImportCommand.h"
#include "document/Preferences.h"
#include "platform/Parallel.h"
#include "platform/UserDefaults.h"
#include "plotview/Diagram.h"
#include "plotview/FieldLocator.h"
#include "plotview/PlotLibrary.h"
#include "plotview/SeriesFields.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QFileInfo>
#include <QIODevice>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Adds a Field column to the series text of one imported table, naming the diagram field that
// holds each sample. run drives the work: takeOptions sorts the arguments into ClassifyOptions,
// chosenDiagram turns the template options or the stored preferences into a diagram, and only then
// is the table imported and classified. Both helpers report failure as text and print nothing, so
// that run alone writes the message and picks the exit status.
struct ClassifyOptions
{
    ImportOptions import;
    QString templateName, templateFile, input;
    bool code = false;
};

// Returns an empty string on success, otherwise the message for the user. A repeated option
// overwrites its earlier value, and an empty template value counts as not given.
QString takeOptions(const QStringList &arguments, ClassifyOptions &options)
{
    QStringList args = arguments;
    // The import options have to leave the list first: the loop below would refuse --no-header,
    // for one, as unknown.
    if (const QString error = ImportCommand::takeOptions(args, options.import); !error.isEmpty())
        return error;
    QStringList inputs;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--template") || arg == QLatin1String("--template-file")) {
            // Tested before ++i, which would otherwise read past the end: for a lone --template, i
            // is 0 and the size 1, so 1 >= 1 ends here.
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value").arg(arg);
            (arg == QLatin1String("--template") ? options.templateName : options.templateFile) =
                args[++i];
        } else if (arg == QLatin1String("--code")) {
            options.code = true;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            return QStringLiteral("unknown option \"%1\"").arg(arg);
        } else {
            inputs.append(arg);
        }
    }
    // Neither option is fine too: chosenDiagram then falls back to the preferences.
    if (!options.templateName.isEmpty() && !options.templateFile.isEmpty())
        return QStringLiteral("give only one of --template and --template-file");
    if (inputs.size() != 1)
        return QStringLiteral("give one TABLE, or - for standard input");
    options.input = inputs.first();
    return QString();
}

/// The diagram of the chosen template, read from the fields file beside it.
std::optional<Diagram> chosenDiagram(const ClassifyOptions &options, QString &error)
{
    QString templatePath, name;
    if (!options.templateFile.isEmpty()) {
        name = options.templateFile;
        // The fields file itself may be given instead of its template.
        templatePath = options.templateFile;
        // A .json path, in either case of letters, is read directly, with no template needed
        // beside it.
        if (QFileInfo(templatePath).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) ==
            0) {
            std::optional<Diagram> diagram = Diagram::fromFile(templatePath, &error);
            // A diagram without fields is turned into an error, here and at the end, so that run
            // gets either fields to classify by or nullopt.
            if (diagram && diagram->fields.empty()) {
                error = QStringLiteral("\"%1\" holds no fields to classify by").arg(name);
                return std::nullopt;
            }
            return diagram;
        }
        if (!QFileInfo(templatePath).isFile()) {
            error = QStringLiteral("cannot read the template file \"%1\"").arg(name);
            return std::nullopt;
        }
    } else {
        const UserDefaults &defaults = UserDefaults::standardUserDefaults();
        const QString library = Preferences::libString(defaults);
        QString folder = Preferences::folder(defaults), title = Preferences::plot(defaults);
        if (!options.templateName.isEmpty()) {
            // "A/B" gives folder "A" and title "B"; only the first slash splits, so "A/B/C" has
            // the title "B/C". Without a slash the index is -1, for which left() returns the whole
            // string, and the title stays empty.
            const qsizetype slash = options.templateName.indexOf(QLatin1Char('/'));
            folder = options.templateName.left(slash);
            title = slash < 0 ? QString() : options.templateName.mid(slash + 1);
        }
        name = folder + QLatin1Char('/') + title;
        // The order matters: a folder that fails isLibraryName is never passed on to templates().
        if (!PlotLibrary::isLibraryName(folder) || !PlotLibrary::isLibraryName(title) ||
            !PlotLibrary::templates(library, folder).contains(title)) {
            // The two-argument arg() fills both places in one pass, so a "%2" typed within the
            // template name is printed as it stands.
            error = QStringLiteral("unknown template \"%1\" in the plot library %2 (see "
                                   "corvane-cli templates, or use --template-file)")
                        .arg(name, library);
            return std::nullopt;
        }
        templatePath = PlotLibrary::templatePath(library, folder, title);
    }
    const QString fieldsPath = Diagram::fieldsPathForTemplate(templatePath);
    if (!QFileInfo(fieldsPath).isFile()) {
        error = QStringLiteral("the template \"%1\" has no fields to classify by: no file \"%2\" "
                               "beside it")
                    .arg(name, fieldsPath);
        return std::nullopt;
    }
    std::optional<Diagram> diagram = Diagram::fromFile(fieldsPath, &error);
    if (diagram && diagram->fields.empty()) {
        error = QStringLiteral("the template \"%1\" has no fields to classify by: \"%2\" lists "
                               "none")
                    .arg(name, fieldsPath);
        return std::nullopt;
    }
    return diagram;
}

} // namespace

namespace ClassifyCommand {

// Options and diagram are settled before the import, so a mistake there is told without reading
// the table.
int run(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process)
{
    const auto fail = [&err](const QString &message) {
        err << "corvane-cli classify: " << message << "\n";
        err.flush();
        return 1;
    };
    ClassifyOptions options;
    if (const QString error = takeOptions(args, options); !error.isEmpty())
        return fail(error);
    QString error;
    const std::optional<Diagram> diagram = chosenDiagram(options, error);
    if (!diagram)
        return fail(error);
    if (options.input != QLatin1String("-") && !QFileInfo(options.input).isFile())
        return fail(QStringLiteral("cannot read \"%1\": no such file").arg(options.input));
    ImportOutcome outcome = ImportCommand::importFile(options.input, options.import);
    if (!outcome.dataSet)
        return fail(outcome.error);
    if (outcome.dataSet->rowsBeyondRange > 0)
        err << "corvane-cli classify: "
            << ImportCommand::rowsBeyondRangeNotice(options.input, outcome.dataSet->rowsBeyondRange)
            << "\n";

    std::unique_ptr<Controller> owned;
    const Controller &serie = ImportCommand::serieOf(*outcome.dataSet, owned);
    // keep() may empty owned, but the object itself does not move, so serie stays valid below.
    if (process)
        process->keep(owned);
    // Text and components are both taken from serie, so that the fields handed to textWithFields
    // belong to the same series as its lines.
    const QByteArray text = serie.extractTXTBytes();

    // One label per field, in the diagram's order. With --code, a field named "Clay" with code "C"
    // gives "C"; if its code is empty it still gives "Clay".
    std::vector<QByteArray> labels;
    for (const DiagramField &field : diagram->fields)
        labels.push_back(
            (options.code && !field.code.isEmpty() ? field.code : field.name).toUtf8());
    const FieldLocator locator(*diagram);
    const std::vector<int> fields =
        SeriesFields::classify(locator, SeriesFields::componentsOf(serie.dataArray()));
    const QByteArray result = SeriesFields::textWithFields(text, fields, labels);
    // Empties the stream's own buffer first; the bytes written directly to the device would
    // otherwise overtake it.
    out.flush();
    if (QIODevice *device = out.device()) {
        // write() returns -1 on error or the count it took, so a short write fails as well.
        if (device->write(result) != result.size())
            return fail(QStringLiteral("cannot write the output: %1").arg(device->errorString()));
    } else {
        // A stream over a string has no device; the UTF-8 bytes are decoded back for it.
        out << QString::fromUtf8(result);
        out.flush();
    }
    return 0;
}

} // namespace ClassifyCommand
