// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentCommands.h"

#include "CliProcess.h"
#include "ImportCommand.h"
#include "RenderCommand.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cstdio>
#include <memory>

namespace {

// Indexed by a series' shape number, which has to be 0 to 7, so the order here is the mapping
// itself. The text report uses these names; the JSON one writes the bare number.
const char *const kShapeNames[8] = {"square",       "circle",        "triangle", "diamond",
                                    "left diamond", "right diamond", "plus",     "times"};

/// Bytes straight to the stream's device: a report of a million points is large.
bool writeAll(QTextStream &out, const QByteArray &bytes, QTextStream &err, const char *command)
{
    // The write below goes past the stream's buffer, so text still waiting there has to leave
    // first or it would come out after the bytes.
    out.flush();
    if (QIODevice *device = out.device()) {
        // A short write counts as a failure, as does the -1 of an error.
        if (device->write(bytes) != bytes.size()) {
            err << "corvane-cli " << command
                << ": cannot write the output: " << device->errorString() << "\n";
            return false;
        }
        return true;
    }
    // A stream over a string has no device; the bytes, which are UTF-8, are decoded back to text
    // for it.
    out << QString::fromUtf8(bytes);
    return true;
}

// Returns the exit status 1 so that a command can report and leave in one statement. The flush
// brings the message out before the program ends.
int fail(QTextStream &err, const char *command, const QString &message)
{
    err << "corvane-cli " << command << ": " << message << "\n";
    err.flush();
    return 1;
}

// Adds the surrounding quotes itself and works on the UTF-8 bytes. Characters beyond ASCII pass
// through unescaped, since JSON allows them as they are.
void appendJsonString(std::string &out, const QString &text)
{
    out += '"';
    for (const char c : text.toUtf8().toStdString()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: the bytes of a multi-byte character would be
            // negative there, count as below 0x20 and be escaped one by one.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

QString colorName(const Color &color)
{
    // A colour that is not valid gives an empty name, which shows as a blank in the text report
    // and as "" in the JSON.
    if (!color.isValid())
        return QString();
    const QColor c = color.toQColor();
    // Alpha is written only when it says something: opaque red is "#ff0000", the same red at alpha
    // 128 is "#80ff0000", with alpha in front.
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

std::string number(double value)
{
    char buffer[32];
    // Nine significant digits are enough to bring a single-precision value back exactly, and the
    // longest result, with sign and exponent, fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

/// Hands a document's series to the process to keep, where there is one; else they go with
/// contents.
void finish(std::unique_ptr<DocumentContents> &contents, CliProcess *process)
{
    if (process)
        process->keep(contents);
}

} // namespace

namespace DocumentCommands {

// An error from opening or reading the file is returned as InputFile worded it; one from the
// document's content gets the path put in front. The caller tests the result itself for success.
DocumentReadResult readDocumentFile(const QString &path)
{
    DocumentReadResult result;
    const std::optional<InputFile::Contents> contents =
        InputFile::map(path, InputFile::kDocumentLimit, QStringLiteral("document"), &result.error);
    if (!contents)
        return result;
    // contents ends with this function, so whatever the result keeps of the bytes has to be its
    // own. The assignment replaces the whole result, its error text included.
    result = DocumentFile::read(contents->bytes());
    // Both strings go into one arg call, so a path that holds "%2" is not taken for a placeholder.
    if (!result)
        result.error = QStringLiteral("cannot open \"%1\": %2").arg(path, result.error);
    return result;
}

// Text and JSON are two separate walks over the same contents, the text one returning before the
// JSON starts, so a value added to one has to be added to the other as well. Both build a single
// string, which the caller writes in one piece.
QByteArray report(const DocumentContents &contents, bool json, bool points)
{
    std::string out;
    const TemplateRecord &record = contents.plotWindowArray;
    const Rect &f = contents.plotViewRect;
    if (!json) {
        const auto line = [&out](const QString &text) {
            out += text.toUtf8().toStdString();
            out += '\n';
        };
        // Only a record with both titles empty counts as no template; with one of them missing,
        // the line still shows the slash and the other title.
        if (record.folderTitle.isEmpty() && record.templateTitle.isEmpty())
            line(QStringLiteral("template: none"));
        else
            line(QStringLiteral("template: %1/%2").arg(record.folderTitle, record.templateTitle));
        line(QStringLiteral("stored page: %1 bytes").arg(record.templatePDF.size()));
        line(QStringLiteral("next colour entry: %1").arg(contents.currentColor));
        line(QStringLiteral("shape: %1").arg(contents.currentShape));
        line(QStringLiteral("frame: %1 %2 %3 %4").arg(f.x).arg(f.y).arg(f.width).arg(f.height));
        line(QStringLiteral("series: %1").arg(contents.fileArray.size()));
        for (std::size_t s = 0; s < contents.fileArray.size(); ++s) {
            const Controller &serie = *contents.fileArray[s];
            line(QStringLiteral("series %1: %2").arg(s).arg(serie.title()));
            line(QStringLiteral("  points: %1").arg(serie.dataArray().size()));
            line(QStringLiteral("  colour: %1, gradient colour: %2")
                     .arg(colorName(serie.color()), colorName(serie.gradientColor())));
            // Only the value 1 of isDrawned() reads as visible.
            line(QStringLiteral("  shape: %1 (%2), size: %3, visible: %4, linked: %5")
                     .arg(serie.shape())
                     .arg(QLatin1String(kShapeNames[serie.shape()]))
                     .arg(serie.factor())
                     .arg(serie.isDrawned() == 1 ? "yes" : "no")
                     .arg(serie.isLinked() ? "yes" : "no"));
            // hasGradient() is asked first, because the choice between height and position means
            // something only for a series with a gradient.
            line(QStringLiteral("  gradient: %1, sort: %2")
                     .arg(!serie.hasGradient()           ? "off"
                          : serie.usesIncreasingColumn() ? "by height"
                                                         : "by position")
                     .arg(serie.sorting() == 1 ? "decreasing" : "increasing"));
            line(QStringLiteral("  titles: %1")
                     .arg(serie.columnNames().join(QStringLiteral(" | "))));
            // The points are listed only on request; without it a series takes the same few lines
            // however large its table is.
            if (!points)
                continue;
            const auto &list = serie.dataArray();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const DataPoint &p = *list[i];
                out += "  point " + std::to_string(i) + ": ";
                out += p.sample().toUtf8().toStdString();
                // The order is height, top, left, right, as in the JSON below. appendText writes
                // straight into out, with no temporary string for each number.
                for (const DecimalNumber *d : {&p.height(), &p.top(), &p.left(), &p.right()}) {
                    out += '\t';
                    d->appendText(out);
                }
                // The mark is an extra last column, present only on selected points, so lines can
                // differ in their number of columns.
                if (p.selected())
                    out += "\tselected";
                out += '\n';
            }
        }
        return QByteArray::fromStdString(out);
    }

    // The JSON is put together by hand: strings go through appendJsonString, which adds their
    // quotes, and a comma is written before an element, never after one.
    out += "{\n  \"template\": {\"folder\": ";
    appendJsonString(out, record.folderTitle);
    out += ", \"title\": ";
    appendJsonString(out, record.templateTitle);
    out += ", \"pageBytes\": " + std::to_string(record.templatePDF.size()) + "},\n";
    out += "  \"nextColorEntry\": " + std::to_string(contents.currentColor) + ",\n";
    out += "  \"shape\": " + std::to_string(contents.currentShape) + ",\n";
    out += "  \"frame\": {\"x\": " + number(f.x) + ", \"y\": " + number(f.y) +
           ", \"width\": " + number(f.width) + ", \"height\": " + number(f.height) + "},\n";
    out += "  \"series\": [";
    for (std::size_t s = 0; s < contents.fileArray.size(); ++s) {
        const Controller &serie = *contents.fileArray[s];
        // The first series opens without a comma and the later ones start with it, so none is left
        // hanging at the end of the array.
        out += s ? ",\n    {" : "\n    {";
        out += "\"index\": " + std::to_string(s) + ", \"name\": ";
        appendJsonString(out, serie.title());
        out += ", \"pointCount\": " + std::to_string(serie.dataArray().size());
        out += ", \"color\": ";
        appendJsonString(out, colorName(serie.color()));
        out += ", \"gradientColor\": ";
        appendJsonString(out, colorName(serie.gradientColor()));
        out += ", \"shape\": " + std::to_string(serie.shape());
        out += ", \"size\": " + number(serie.factor());
        out += std::string(", \"visible\": ") + (serie.isDrawned() == 1 ? "true" : "false");
        out += std::string(", \"linked\": ") + (serie.isLinked() ? "true" : "false");
        // The three cases are null without a gradient, "height" and "position"; the last two are
        // strings and so carry their own quotes.
        out += std::string(", \"gradient\": ") + (!serie.hasGradient()           ? "null"
                                                  : serie.usesIncreasingColumn() ? "\"height\""
                                                                                 : "\"position\"");
        // Given as the stored number, where the text report turns 1 into "decreasing" and any
        // other value into "increasing".
        out += ", \"sorting\": " + std::to_string(serie.sorting());
        out += ", \"titles\": [";
        for (qsizetype t = 0; t < serie.columnNames().size(); ++t) {
            if (t)
                out += ", ";
            appendJsonString(out, serie.columnNames()[t]);
        }
        out += "]";
        if (points) {
            out += ",\n     \"points\": [";
            const auto &list = serie.dataArray();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const DataPoint &p = *list[i];
                out += i ? ",\n      {\"sample\": " : "\n      {\"sample\": ";
                appendJsonString(out, p.sample());
                const char *names[4] = {"height", "top", "left", "right"};
                // Runs parallel to names: entry k of one belongs to entry k of the other, so both
                // have to change together.
                const DecimalNumber *values[4] = {&p.height(), &p.top(), &p.left(), &p.right()};
                for (int k = 0; k < 4; ++k) {
                    // The value stands in quotes, as a JSON string, so a reader gets the digits
                    // appendText wrote rather than a number already rounded to floating point.
                    out += std::string(", \"") + names[k] + "\": \"";
                    values[k]->appendText(out);
                    out += '"';
                }
                out += std::string(", \"selected\": ") + (p.selected() ? "true" : "false") + "}";
            }
            out += "]";
        }
        out += "}";
    }
    // With no series the bracket closes on the line that opened it, giving "[]"; otherwise it gets
    // a line of its own.
    out += contents.fileArray.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return QByteArray::fromStdString(out);
}

// Options may stand before or after the file. Any word with a leading dash is taken for an option,
// a lone "-" too, so a document cannot come from standard input here.
int inspect(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process)
{
    bool json = false, points = false;
    QStringList files;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--json"))
            json = true;
        else if (arg == QLatin1String("--points"))
            points = true;
        else if (arg.startsWith(QLatin1Char('-')))
            return fail(err, "inspect", QStringLiteral("unknown option \"%1\"").arg(arg));
        else
            files.append(arg);
    }
    if (files.size() != 1)
        return fail(err, "inspect", QStringLiteral("give one FILE.corvane"));
    DocumentReadResult read = readDocumentFile(files.first());
    if (!read)
        return fail(err, "inspect", read.error);
    // The outcome is held until the contents are handed over, so a failed write takes the same way
    // out. The report has to be built first, as the contents are no longer this function's after
    // that.
    const bool written = writeAll(out, report(*read.contents, json, points), err, "inspect");
    finish(read.contents, process);
    return written ? 0 : 1;
}

int exportSerie(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process)
{
    // Without --series the first series is exported, even when the document holds several.
    int index = 0;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--series")) {
            bool ok = false;
            // Without a following word, ok stays false and index becomes -1, so the check below
            // refuses it like a bad number. The increment steps over the value, which would
            // otherwise be taken for a file.
            index = i + 1 < args.size() ? args[++i].toInt(&ok) : -1;
            if (!ok || index < 0)
                return fail(err, "export", QStringLiteral("--series takes a series number from 0"));
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return fail(err, "export", QStringLiteral("unknown option \"%1\"").arg(arg));
        } else {
            files.append(arg);
        }
    }
    if (files.size() != 1)
        return fail(err, "export", QStringLiteral("give one FILE.corvane"));
    DocumentReadResult read = readDocumentFile(files.first());
    if (!read)
        return fail(err, "export", read.error);
    const std::vector<Controller *> &series = read.contents->fileArray;
    // index is not negative here, so the cast is exact. An empty document ends here too, as even
    // the default 0 is beyond it.
    if (std::size_t(index) >= series.size()) {
        // Three series asked for number 3 give "has 3 series, numbered 0 to 2, no series 3". The
        // subtraction is reached only with a series present, so it cannot wrap around. The text is
        // made before finish, since series belongs to the contents.
        const QString message =
            series.empty() ? QStringLiteral("\"%1\" has no series").arg(files.first())
                           : QStringLiteral("\"%1\" has %2 series, numbered 0 to %3, no series %4")
                                 .arg(files.first())
                                 .arg(series.size())
                                 .arg(series.size() - 1)
                                 .arg(index);
        finish(read.contents, process);
        return fail(err, "export", message);
    }
    // Not const, because the next call changes the series; that touches only the copy in memory,
    // as this command does not write the document back.
    Controller &serie = *series[std::size_t(index)];
    // As the document shows it: missing titles read as the default ones.
    serie.setInterface(InterfaceDictionary());
    const bool written = writeAll(out, serie.extractTXTBytes(), err, "export");
    finish(read.contents, process);
    return written ? 0 : 1;
}

// All options and paths are checked before the first table is read, and the tables are imported
// and added one by one before the single save at the end. An error on the way returns before
// output is written.
int newDocument(const QStringList &arguments, QTextStream &out, QTextStream &err,
                CliProcess *process)
{
    QStringList args = arguments;
    RenderOptions options;
    // Takes the import options out of args first, so the loop below meets only this command's own
    // options and the tables.
    if (const QString error = ImportCommand::takeOptions(args, options.import); !error.isEmpty())
        return fail(err, "new", error);
    QString output;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Both options take a value, and the conditional below picks the string that receives it.
        // Given twice, the later value counts.
        if (arg == QLatin1String("-o") || arg == QLatin1String("--template")) {
            if (i + 1 >= args.size())
                return fail(err, "new", QStringLiteral("%1 needs a value").arg(arg));
            (arg == QLatin1String("-o") ? output : options.templateName) = args[++i];
        } else if (arg == QLatin1String("--no-template")) {
            options.noTemplate = true;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            // A lone "-" is let through as an input: it stands for a table on standard input.
            return fail(err, "new", QStringLiteral("unknown option \"%1\"").arg(arg));
        } else {
            options.inputs.append(arg);
        }
    }
    // The document needs a file of its own, so "-" is refused as output; standard output carries
    // the path of the new document instead.
    if (output.isEmpty() || output == QLatin1String("-"))
        return fail(err, "new", QStringLiteral("give the new document with -o OUT.corvane"));
    if (options.noTemplate && !options.templateName.isEmpty())
        return fail(err, "new", QStringLiteral("give only one of --template and --no-template"));
    if (options.inputs.isEmpty())
        return fail(err, "new", QStringLiteral("give at least one TABLE"));
    // An early test against the tables alone, before any work is done; it is repeated below once
    // the template's path is known.
    if (const QString refused = OutputFile::refusal(output, options.inputs); !refused.isEmpty())
        return fail(err, "new", refused);

    auto document = std::make_unique<MyDocument>();
    // Takes document by reference and is called only after the save, on both its outcomes. The
    // errors before that return without it, and the document is then destroyed with this function.
    const auto keep = [&document, process]() {
        if (process)
            process->keep(document);
    };
    document->makeWindowControllers();
    QString templatePath;
    // Fills templatePath for the check that follows; it may stay empty, and then there is no
    // template file to protect.
    if (const QString error = RenderCommand::chooseTemplate(*document, options, templatePath);
        !error.isEmpty())
        return fail(err, "new", error);
    // The library's page is only read here: a document written over it would spoil the library.
    if (!templatePath.isEmpty()) {
        if (const QString refused =
                OutputFile::refusal(output, QStringList(options.inputs) << templatePath);
            !refused.isEmpty())
            return fail(err, "new", refused);
    }
    for (const QString &input : options.inputs) {
        // A directory is refused here as well, since isFile is false for it. Standard input has no
        // file to look for.
        if (input != QLatin1String("-") && !QFileInfo(input).isFile())
            return fail(err, "new", QStringLiteral("cannot read \"%1\": no such file").arg(input));
        ImportOutcome outcome = ImportCommand::importFile(input, options.import);
        if (!outcome.dataSet)
            return fail(err, "new", outcome.error);
        // Rows left out are a remark, not a failure: the rest of the table still goes in. The
        // count is read before the data set is moved away below.
        if (outcome.dataSet->rowsBeyondRange > 0)
            err << "corvane-cli new: "
                << ImportCommand::rowsBeyondRangeNotice(input, outcome.dataSet->rowsBeyondRange)
                << "\n";
        // Tables are added in the order given on the command line; the data set is moved, so
        // outcome is spent after this.
        document->performAddFiles(std::move(*outcome.dataSet));
    }
    QString error;
    if (!document->writeToFile(output, &error)) {
        // Called on a failed save too, and before fail, whose message needs only error and not the
        // document.
        keep();
        return fail(err, "new", error);
    }
    keep();
    // The path goes to standard output only after a successful save, so a script can take it as
    // the result.
    out << output << "\n";
    out.flush();
    return 0;
}

} // namespace DocumentCommands
