// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderCommand.h"

#include "CliProcess.h"
#include "DensityCommand.h"
#include "DocumentCommands.h"
#include "HeapTuning.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"
#include "document/MyDocumentWindows.h"
#include "document/Preferences.h"
#include "platform/Controls.h"
#include "platform/OutputFile.h"
#include "platform/UserDefaults.h"
#include "plotview/CurveLayer.h"
#include "plotview/PDFImageRep.h"
#include "plotview/PDFView.h"
#include "plotview/PlotLibrary.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// Draws inputs as one plot in a document that has no windows on screen, and writes the result as
// PDF, SVG or PNG. The run command reads the options, sorts inputs into documents and tables,
// prepares a session, adds each input in the order given, writes the file and then reports
// notices; render takes the same path for data sets already in memory. A session has to be
// prepared successfully before series are added or the plot is written, because preparing creates
// the document and settles the output type. Errors travel as strings in which empty means success,
// and run turns them into exit status 1.
enum class OutputType
{
    PDF,
    SVG,
    PNG
};

// A given format wins over the file name. Only the name's last suffix counts, and it is
// lowercased, so "plot.v2.PDF" gives PDF. The path "-" has no suffix and gives nothing unless a
// format is given.
std::optional<OutputType> outputTypeOf(const QString &path, const QString &format)
{
    const QString suffix = format.isEmpty() ? QFileInfo(path).suffix().toLower() : format;
    if (suffix == QLatin1String("pdf"))
        return OutputType::PDF;
    if (suffix == QLatin1String("svg"))
        return OutputType::SVG;
    if (suffix == QLatin1String("png"))
        return OutputType::PNG;
    return std::nullopt;
}

// The points are raw pointers that the sets own until a session takes them over, so this is for
// sets that never reached one. Clearing the vector leaves no set holding deleted pointers.
void deleteDataSets(std::vector<DataSet> &dataSets)
{
    for (DataSet &set : dataSets)
        for (DataPoint *point : set.points)
            delete point;
    dataSets.clear();
}

/// A document without windows on screen, set up as a new one, its canvas sized and its template
/// chosen; series are added as the document adds imported ones.
class RenderSession
{
public:
    explicit RenderSession(CliProcess *process = nullptr) : m_process(process) {}
    RenderSession(const RenderSession &) = delete;
    RenderSession &operator=(const RenderSession &) = delete;
    ~RenderSession()
    {
        // Without a process the document is destroyed with the session. When prepare returned
        // before creating the document, the pointer passed here is still null.
        if (m_process)
            m_process->keep(m_document);
    }

    // The checks that need only the options come first, so a bad output name or canvas size is
    // reported before a document is built. The other methods dereference the document and the
    // output type unchecked, and so rely on this having returned an empty string.
    QString prepare(const RenderOptions &options)
    {
        m_options = options;
        m_type = outputTypeOf(options.output, options.format);
        if (options.output.isEmpty())
            return QStringLiteral("give the output file with -o OUT.pdf, OUT.svg or OUT.png");
        // Standard output has no extension to go by, so it gets a message about --format instead
        // of the general one below.
        if (!m_type && options.output == QLatin1String("-"))
            return QStringLiteral("-o - writes to standard output: give its type with --format "
                                  "pdf, svg or png");
        if (!m_type)
            return QStringLiteral("cannot tell the output type of \"%1\": use .pdf, .svg or .png")
                .arg(options.output);
        // The first of two checks: the inputs are known already, while the template's path is
        // known only after chooseTemplate and is checked then.
        if (const QString refused = OutputFile::refusal(options.output, options.inputs);
            !refused.isEmpty())
            return refused;
        // Repeats the range check of takeOptions, because render accepts options that were not
        // necessarily read from a command line.
        if (options.canvas < 1 || options.canvas > 20000)
            return QStringLiteral("the canvas must be a whole number from 1 to 20000");

        m_document = std::make_unique<MyDocument>();
        m_document->makeWindowControllers();
        // Drawn once: an undo history would only copy every series' state at each edit.
        m_document->stopRecordingUndo();
        PDFView &canvas = *m_document->plotView();
        canvas.setFrameSize(Size{float(options.canvas), float(options.canvas)});
        canvas.setKeepsDrawnPoints(false); // drawn once

        if (const QString error = chooseTemplate(); !error.isEmpty())
            return error;
        // Writing into the template would bake this plot into every later one.
        m_protected = options.inputs;
        // The path stays empty with --no-template and when a document's own template is to be
        // drawn; in the latter case the document is already protected as an input.
        if (!m_templatePath.isEmpty())
            m_protected.append(m_templatePath);
        if (const QString refused = OutputFile::refusal(options.output, m_protected);
            !refused.isEmpty())
            return refused;

        // The plot window's switches, set and sent as a user would.
        MyDocumentWindows &w = *m_document->windows();
        // Only departures from the defaults are sent: grid on, a grid colour, legend off. Setting
        // a control's state and sending its action are separate steps, and both are needed for the
        // plot to follow.
        if (options.grid) {
            w.gridMatrix.selectCellWithTag(1);
            w.gridMatrix.sendAction();
        }
        if (options.gridColor) {
            w.gridColorWell.setColor(Color::fromQColor(*options.gridColor));
            w.gridColorWell.sendAction();
        }
        if (!options.legend) {
            w.legendButton.setState(Button::OffState);
            w.legendButton.sendAction();
        }
        return QString();
    }

    void addDataSet(DataSet dataSet)
    {
        MyDocument &document = *m_document;
        document.performAddFiles(std::move(dataSet));
        // The series just added is the last in the array. Without curve options its request is
        // left as the document set it.
        if (m_options.curvesGiven)
            document.fileArray().back()->setCurveRequest(m_options.curves);
        // This tests whether --gradient was given, not its value: "--gradient position" stores
        // false in the optional, yet still goes on to set the controls.
        if (!m_options.link && !m_options.gradientByHeight)
            return;
        // The new series is the selected one: its style controls restyle it, set as a user
        // would set them; one action applies them all.
        document.isLinkedButton()->setState(m_options.link ? Button::OnState : Button::OffState);
        if (m_options.gradientByHeight) {
            document.gradientButton()->setState(Button::OnState);
            document.gradientTypeButton()->setState(*m_options.gradientByHeight ? Button::OnState
                                                                                : Button::OffState);
        }
        document.isLinkedButton()->sendAction();
    }

    /// The series of a document file, drawn as its plot window shows them at this canvas's
    /// size; the first document's template when no template option was given. Tables added
    /// after it take the next colour entries from its counter. Returns why the document's stored
    /// template, drawn as the plain triangle, cannot be used; empty otherwise.
    QString addDocument(DocumentContents &contents)
    {
        MyDocument &document = *m_document;
        // Taken before the series are added, so that the loop below reaches only this document's
        // own. With 2 series present and 3 added, it covers indexes 2 to 4.
        const std::size_t first = document.fileArray().size();
        document.takeSeries(contents.fileArray);
        // Curve options given here replace the document's own.
        if (m_options.curvesGiven)
            for (std::size_t i = first; i < document.fileArray().size(); ++i)
                document.fileArray()[i]->setCurveRequest(m_options.curves);
        // With several documents each call replaces the counter, so a table takes its colour from
        // the document added most recently before it.
        document.setCurrentColor(contents.currentColor);
        if (m_options.templateFromDocument && !m_documentTemplateShown) {
            // Set before the template is tried, so a first document whose template cannot be used
            // still counts, and a later document's template is not drawn in its place.
            m_documentTemplateShown = true;
            return document.showTemplateRecord(contents.plotWindowArray);
        }
        return QString();
    }

    // The order is open, draw, then commit or cancel. The protected paths are handed over before
    // opening, so the output file knows them when it opens.
    QString write()
    {
        PDFView &canvas = *m_document->plotView();
        OutputFile file(m_options.output);
        file.setInputs(m_protected);
        if (!file.open())
            return file.errorString();
        // PDF and SVG go to the file as they are drawn, never whole in memory.
        bool written = false;
        switch (*m_type) {
        case OutputType::PDF: {
            // The guard lasts until the end of this case's block and so covers the whole drawing.
            // The braces are required: without them the later case labels would jump over its
            // initialisation. A session without a process passes false.
            const HeapTuning::LargeBlocksMapped mapped(m_process &&
                                                       m_process->heapTunedForOneShotRun);
            written = canvas.writePlotPDF(file);
            break;
        }
        case OutputType::SVG:
            written = canvas.writePlotSVG(file);
            break;
        case OutputType::PNG:
            // Unlike the other two types, the image is built whole in memory, one pixel per canvas
            // unit each way, before it is encoded.
            written =
                canvas.plotImage(QSize(m_options.canvas, m_options.canvas)).save(&file, "PNG");
            break;
        }
        // A drawing that failed never replaces the file that was there.
        if (!written)
            file.cancelWriting();
        // The commit is attempted only after a successful drawing. A drawing can fail without the
        // file having an error of its own, hence the general message as a fallback.
        if (!written || !file.commit())
            return file.errorString().isEmpty()
                       ? QStringLiteral("cannot write \"%1\"").arg(m_options.output)
                       : file.errorString();
        return QString();
    }

    /// What the curves drawn (made once, kept by the canvas) left out or could not show, one
    /// line per series that has something to say.
    QStringList curveNotices()
    {
        QStringList notices;
        PDFView &canvas = *m_document->plotView();
        for (Controller *serie : m_document->fileArray()) {
            // A series that is not drawn, or for which no curves were requested, has nothing to
            // report.
            if (serie->isDrawned() != 1 || serie->curveRequest().isEmpty())
                continue;
            const std::shared_ptr<const SeriesCurves> curves =
                canvas.curveLayer().curvesFor(*serie);
            if (!curves)
                continue;
            // The title is put in front of each message, since notices of several series are
            // printed together. Both checks below can add a line, so one series may give two.
            const QString name = QLatin1Char('"') + serie->title() + QStringLiteral("\": ");
            if (const QString leftOut = DensityCommand::leftOutNotice(*curves); !leftOut.isEmpty())
                notices.append(name + leftOut);
            if (!curves->problem.isEmpty())
                notices.append(name + curves->problem);
        }
        return notices;
    }

private:
    QString chooseTemplate()
    {
        if (m_options.templateFromDocument)
            return QString(); // the first document's, once it is read
        // The path comes back through the last argument and is what prepare then protects from
        // being overwritten.
        return RenderCommand::chooseTemplate(*m_document, m_options, m_templatePath);
    }

    // A copy, so the session does not depend on how long the caller's options live.
    RenderOptions m_options;
    std::optional<OutputType> m_type;
    QString m_templatePath;
    bool m_documentTemplateShown = false;
    // What the output must not be: the tables and the template.
    QStringList m_protected;
    std::unique_ptr<MyDocument> m_document;
    // Not owned; null when the session is made by render, which turns off both the keeping of the
    // document and the heap setting used for PDF.
    CliProcess *m_process = nullptr;
};

// Moves the index onto the value, so the caller's loop then steps past it: for "-o a.pdf t.txt"
// with the index at 0, it returns "a.pdf", leaves 1, and the loop goes on at 2. The value may
// begin with a dash, which is what lets "-o -" work. On failure the index and the value are
// unchanged.
bool takeValue(const QStringList &args, int &i, QString &value, QString &error)
{
    if (i + 1 >= args.size()) {
        error = QStringLiteral("%1 needs a value").arg(args[i]);
        return false;
    }
    value = args[++i];
    return true;
}

} // namespace

namespace RenderCommand {

// The sources are tried in a fixed order: no template, a template file, a library name, then the
// preferences. The path is left as it was when there is no template, and is set before loading
// otherwise, so it may name a file that failed to load.
QString chooseTemplate(MyDocument &document, const RenderOptions &options, QString &templatePath)
{
    PDFView &canvas = *document.plotView();
    const QString library = Preferences::libString(UserDefaults::standardUserDefaults());
    if (options.noTemplate) {
        canvas.setPDFRepImage(nullptr);
        return QString();
    }
    if (!options.templateFile.isEmpty()) {
        templatePath = options.templateFile;
        QString reason;
        if (canvas.changePDFImage(options.templateFile, &reason) == TemplateChange::Changed)
            return QString();
        return reason;
    }
    QString folder, title;
    if (options.templateName.isEmpty()) {
        folder = Preferences::folder(UserDefaults::standardUserDefaults());
        title = Preferences::plot(UserDefaults::standardUserDefaults());
    } else {
        // The split is at the first slash: "Blank/Blank" has it at index 5, giving the 5
        // characters before it and everything from index 6. Further slashes stay in the title and
        // are left to the name check below.
        const int slash = options.templateName.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return QStringLiteral("--template takes FOLDER/TITLE of the plot library, such as "
                                  "\"Blank/Blank\" (see corvane-cli templates), not \"%1\"")
                .arg(options.templateName);
        folder = options.templateName.left(slash);
        title = options.templateName.mid(slash + 1);
    }
    const QString name = folder + QLatin1Char('/') + title;
    const QString unknown =
        QStringLiteral("unknown template \"%1\" in the plot library %2 (see corvane-cli "
                       "templates, or use --template-file or --no-template)")
            .arg(name, library);
    // Both names must pass the library's name check before they are selected or joined into a
    // path. This also covers names that come from the preferences.
    if (!PlotLibrary::isLibraryName(folder) || !PlotLibrary::isLibraryName(title) ||
        document.folderPopUp()->indexOfItemWithTitle(folder) < 0)
        return unknown;
    document.folderPopUp()->selectItemWithTitle(folder);
    // The folder's action has to run before the title is looked up, so that the plot pop-up lists
    // the titles of this folder and not of the one selected before.
    document.folderPopUp()->sendAction();
    if (document.plotPopUp()->indexOfItemWithTitle(title) < 0)
        return unknown;
    document.plotPopUp()->selectItemWithTitle(title);
    templatePath = PlotLibrary::templatePath(library, folder, title);
    // The plot pop-up's own action, called for the outcome its action leaves unsaid.
    if (document.chooseAPlot(document.plotPopUp()) == TemplateChange::Changed)
        return QString();
    // The library's file is there but is no template: say what is wrong with it.
    QString reason;
    // A file that loads here was not the cause of the failure, so the general message is used.
    // Otherwise the loader has filled in the reason, which the message below passes on.
    if (PDFImageRep::imageRepWithContentsOfFile(templatePath, &reason))
        return unknown;
    return QStringLiteral("the template %1 of the plot library: %2").arg(name, reason);
}

// Works on a copy of the arguments from which the import and curve options are removed first. The
// loop therefore sees only the remaining ones, and can treat an argument with a leading dash that
// it does not know as an error. Conflicts and missing files are checked after the loop, so options
// may come in any order.
QString takeOptions(const QStringList &arguments, RenderOptions &options)
{
    QStringList args = arguments;
    if (const QString error = ImportCommand::takeOptions(args, options.import); !error.isEmpty())
        return error;
    if (const QString error =
            DensityCommand::takeOptions(args, options.curves, &options.curvesGiven);
        !error.isEmpty())
        return error;
    // A bandwidth alone asks for the usual mass contours.
    if (options.curvesGiven && options.curves.isEmpty())
        options.curves.contours = CurveRequest::defaultContours();
    QString error;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        QString value;
        if (arg == QLatin1String("-o")) {
            if (!takeValue(args, i, options.output, error))
                return error;
        } else if (arg == QLatin1String("--format")) {
            if (!takeValue(args, i, options.format, error))
                return error;
            // The comparison is case-sensitive: "--format PDF" is refused, although an output
            // named "plot.PDF" is accepted.
            if (options.format != QLatin1String("pdf") && options.format != QLatin1String("svg") &&
                options.format != QLatin1String("png"))
                return QStringLiteral("--format takes pdf, svg or png, not \"%1\"")
                    .arg(options.format);
        } else if (arg == QLatin1String("--template")) {
            if (!takeValue(args, i, options.templateName, error))
                return error;
        } else if (arg == QLatin1String("--template-file")) {
            if (!takeValue(args, i, options.templateFile, error))
                return error;
        } else if (arg == QLatin1String("--no-template")) {
            options.noTemplate = true;
        } else if (arg == QLatin1String("--grid")) {
            options.grid = true;
        } else if (arg == QLatin1String("--grid-color")) {
            if (!takeValue(args, i, value, error))
                return error;
            const QColor color = QColor::fromString(value);
            // The colour parser also accepts names and other lengths after the "#", so validity
            // alone is not enough: "red" and "#f00" are valid colours but are refused here.
            if (!value.startsWith(QLatin1Char('#')) || value.size() != 7 || !color.isValid())
                return QStringLiteral("--grid-color takes a colour as #RRGGBB, not \"%1\"")
                    .arg(value);
            options.gridColor = color;
        } else if (arg == QLatin1String("--no-legend")) {
            options.legend = false;
        } else if (arg == QLatin1String("--link")) {
            options.link = true;
        } else if (arg == QLatin1String("--gradient")) {
            if (!takeValue(args, i, value, error))
                return error;
            if (value == QLatin1String("height"))
                options.gradientByHeight = true;
            else if (value == QLatin1String("position"))
                options.gradientByHeight = false;
            else
                return QStringLiteral("--gradient takes height or position, not \"%1\"").arg(value);
        } else if (arg == QLatin1String("--canvas")) {
            if (!takeValue(args, i, value, error))
                return error;
            bool ok = false;
            // Text that is not a whole number, such as "3.5", clears the flag. The bounds 1 and
            // 20000 are themselves allowed.
            options.canvas = value.toInt(&ok);
            if (!ok || options.canvas < 1 || options.canvas > 20000)
                return QStringLiteral("--canvas takes a whole number from 1 to 20000, not "
                                      "\"%1\"")
                    .arg(value);
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            // A lone "-" is not an option but the input name for standard input, so it falls
            // through to the inputs.
            return QStringLiteral("unknown option \"%1\"").arg(arg);
        } else {
            options.inputs.append(arg);
        }
    }
    // Counts how many template sources were named; "--no-template --template Blank/Blank" gives 2
    // and is refused. An empty value counts as not given.
    const int sources = int(options.noTemplate) + int(!options.templateName.isEmpty()) +
                        int(!options.templateFile.isEmpty());
    if (sources > 1)
        return QStringLiteral("give only one of --template, --template-file and --no-template");
    if (options.inputs.isEmpty())
        return QStringLiteral("give at least one input file");
    if (options.output.isEmpty())
        return QStringLiteral("give the output file with -o OUT.pdf, OUT.svg or OUT.png");
    return QString();
}

// Takes ownership of the points. If preparing fails no series has received them, so they are
// deleted here; after that each set is moved into the session. The inputs in the options are not
// read, but still protect those files from being overwritten.
QString render(std::vector<DataSet> dataSets, const RenderOptions &options)
{
    RenderSession session;
    if (const QString error = session.prepare(options); !error.isEmpty()) {
        deleteDataSets(dataSets);
        return error;
    }
    for (DataSet &set : dataSets)
        session.addDataSet(std::move(set));
    return session.write();
}

int run(const QStringList &args, QTextStream &out, QTextStream &err, CliProcess *process)
{
    RenderOptions options;
    const auto fail = [&err](const QString &message) {
        err << "corvane-cli render: " << message << "\n";
        err.flush();
        return 1;
    };
    if (const QString error = takeOptions(args, options); !error.isEmpty())
        return fail(error);
    // A file that begins as a binary property list is a document; anything else a table.
    QList<bool> isDocument;
    // Standard input is not probed and is always read as a table. The list runs parallel to the
    // inputs, so index i describes input i in the loop below.
    for (const QString &input : options.inputs)
        isDocument.append(input != QLatin1String("-") && DocumentFile::isDocumentFile(input));
    // Must be settled before prepare, which skips the library template when this is set. Any
    // template option, --no-template included, overrides the document's own.
    options.templateFromDocument = isDocument.contains(true) && !options.noTemplate &&
                                   options.templateName.isEmpty() && options.templateFile.isEmpty();
    RenderSession session(process);
    if (const QString error = session.prepare(options); !error.isEmpty())
        return fail(error);
    // Each table becomes its series as soon as it is read; the session owns it from then on.
    for (qsizetype i = 0; i < options.inputs.size(); ++i) {
        const QString &input = options.inputs[i];
        if (isDocument[i]) {
            DocumentReadResult read = DocumentCommands::readDocumentFile(input);
            if (!read)
                return fail(read.error);
            // An unusable stored template is only a warning: the document's series have already
            // been added, and the plot is still written.
            if (const QString problem = session.addDocument(*read.contents); !problem.isEmpty()) {
                err << "corvane-cli render: the template stored in " << input
                    << " cannot be used: " << problem << "; the plain triangle is drawn instead\n";
                err.flush();
            }
            if (process)
                process->keep(read.contents);
            continue;
        }
        ImportOutcome outcome = ImportCommand::importFile(input, options.import);
        // The output is opened only in write, so an input that fails here, even after others were
        // read, leaves an existing output file untouched.
        if (!outcome.dataSet)
            return fail(outcome.error);
        if (outcome.dataSet->rowsBeyondRange > 0)
            err << "corvane-cli render: "
                << ImportCommand::rowsBeyondRangeNotice(input, outcome.dataSet->rowsBeyondRange)
                << "\n";
        // An empty table is reported but is not an error; its data set is still added and the run
        // goes on.
        if (outcome.dataSet->points.empty()) {
            err << "corvane-cli render: " << ImportCommand::noPointsNotice(input) << "\n";
            err.flush();
        }
        session.addDataSet(std::move(*outcome.dataSet));
    }
    if (const QString error = session.write(); !error.isEmpty())
        return fail(error);
    // Asked for after writing, when the canvas already holds the curves it drew. These notices do
    // not change the exit status.
    for (const QString &notice : session.curveNotices())
        err << "corvane-cli render: " << notice << "\n";
    err.flush();
    // Standard output holds the plot itself then, and nothing else.
    if (options.output != QLatin1String("-")) {
        out << options.output << "\n";
        out.flush();
    }
    return 0;
}

int templates(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (!args.isEmpty()) {
        err << "corvane-cli templates: takes no options, not \"" << args.first() << "\"\n";
        return 1;
    }
    const QString library = Preferences::libString(UserDefaults::standardUserDefaults());
    // A missing library is an error, whereas an existing one without templates prints nothing and
    // returns 0.
    if (!QFileInfo(library).isDir()) {
        err << "corvane-cli templates: the plot library " << library << " does not exist\n";
        return 1;
    }
    for (const QString &folder : PlotLibrary::folders(library))
        for (const QString &title : PlotLibrary::templates(library, folder))
            out << folder << "/" << title << "\n";
    out.flush();
    return 0;
}

} // namespace RenderCommand
