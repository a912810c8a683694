#include "ClassifyCommand.h"
#include "CliProcess.h"

#include "ImportCommand.h"
#include "document/Preferences.h"
#include "platform/Parallel.h"
#include "platform/UserDefaults.h"
#include "plotview/Diagram.h"
#include "plotview/FieldLocator.h"
#include "plotview/PlotLibrary.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QFileInfo>
#include <QIODevice>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ClassifyOptions
{
    ImportOptions import;
    QString templateName, templateFile, input;
    bool code = false;
};

QString takeOptions(const QStringList &arguments, ClassifyOptions &options)
{
    QStringList args = arguments;
    if (const QString error = ImportCommand::takeOptions(args, options.import); !error.isEmpty())
        return error;
    QStringList inputs;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--template") || arg == QLatin1String("--template-file")) {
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
        if (QFileInfo(templatePath).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) ==
            0) {
            std::optional<Diagram> diagram = Diagram::fromFile(templatePath, &error);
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
            const qsizetype slash = options.templateName.indexOf(QLatin1Char('/'));
            folder = options.templateName.left(slash);
            title = slash < 0 ? QString() : options.templateName.mid(slash + 1);
        }
        name = folder + QLatin1Char('/') + title;
        if (!PlotLibrary::isLibraryName(folder) || !PlotLibrary::isLibraryName(title) ||
            !PlotLibrary::templates(library, folder).contains(title)) {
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
            << ImportCommand::rowsBeyondRangeNotice(options.input,
                                                    outcome.dataSet->rowsBeyondRange)
            << "\n";

    std::unique_ptr<Controller> owned;
    const Controller &serie = ImportCommand::serieOf(*outcome.dataSet, owned);
    if (process)
        process->keep(owned);
    const QByteArray text = serie.extractTXTBytes();

    std::vector<QByteArray> labels;
    for (const DiagramField &field : diagram->fields)
        labels.push_back(
            (options.code && !field.code.isEmpty() ? field.code : field.name).toUtf8());
    const FieldLocator locator(*diagram);
    const Controller::PointList &points = serie.dataArray();
    // Reading the decimal values costs more than finding the field: on every core.
    std::vector<int> fields(points.size());
    Parallel::forParts(points.size(), 65536, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            fields[i] =
                locator.fieldAt(points[i]->top().doubleValue(), points[i]->left().doubleValue(),
                                points[i]->right().doubleValue());
    });

    // The series text ends every line with a carriage return, which no value holds: the field
    // goes before each. Sized first, then copied, since small appends cost more than the rest.
    const char *const begin = text.constData(), *const end = begin + text.size();
    std::vector<const char *> lineEnds;
    lineEnds.reserve(points.size() + 1);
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
        if (line - 1 < fields.size() && fields[line - 1] >= 0)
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
    out.flush();
    if (QIODevice *device = out.device()) {
        if (device->write(result) != result.size())
            return fail(QStringLiteral("cannot write the output: %1").arg(device->errorString()));
    } else {
        out << QString::fromUtf8(result);
        out.flush();
    }
    return 0;
}

} // namespace ClassifyCommand
