// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandHelp.h"

namespace CommandHelp {

namespace {

// Holds the help texts of corvane-cli as one table, which both the command list and the help of a
// single command are read from. makeCommands joins the texts, commands() builds the table on first
// use and keeps it, and usage() and help() read it from there. CorvaneCli prints what they return
// and also uses help() to tell whether a command exists. Option blocks that several commands share
// stand apart as constants, this one for render and density, so that a change of wording reaches
// each of them.
const QString kCurveOptions = QStringLiteral(
    "  --contours P,P...        density contours holding these percentages of the\n"
    "                           samples' mass (each above 0, below 100)\n"
    "  --region mean:L|samples:L\n"
    "                           the L % confidence region of the mean, or the L %\n"
    "                           region of the samples; may be given twice\n"
    "  --bandwidth F            the density's bandwidth factor (default: Scott's rule)\n");

// Appended to the help of render, new, import, classify and density. The text only describes the
// options; ImportCommand::takeOptions reads them, and nothing ties the two together, so a change
// to one has to be carried to the other by hand. Descriptions start after 27 characters, as in the
// other option lists: "  --no-header" takes 13 and is followed by 14 spaces. The block must end in
// a newline, since it closes the help text it is added to.
const QString kImportOptions = QStringLiteral(
    "  --no-header              the first row is data, not column names\n"
    "  --zeros 0|1|2            drop rows with two zero components (0) or with any\n"
    "                           zero component (1), or keep them (2); default: the\n"
    "                           stored mode\n"
    "  --columns S,H,T,L,R      the columns of the sample name, height, Top, Left and\n"
    "                           Right: each a column number from 1, or none\n"
    "  --yes                    import even when two components share one column\n");

// Builds the table in the order in which usage() lists it. A name here must equal the one that
// CorvaneCli::runCommand compares with: an entry without a branch there would be listed and have
// help, yet end as an unknown command when run. The help must not be empty either, because an
// empty text is how help() reports that there is no such command.
std::vector<Command> makeCommands()
{
    // Shared option blocks are added after a command's own text, which therefore has to end with
    // its "Options:" heading or its last own option, newline included. For import and density the
    // shared blocks are the whole option list. The help texts are printed as they are and never go
    // through arg(), so a plain percent sign in them needs no care.
    return {
        {QStringLiteral("render"),
         QStringLiteral("plot tables as series over a template into a PDF, SVG or PNG"),
         QStringLiteral(
             "Usage: corvane-cli render [options] -o OUT INPUT...\n"
             "\n"
             "Plots each INPUT table (a tab-separated text file, or - for standard input)\n"
             "as one series, styled in turn by the colour and shape preferences, over a\n"
             "template of the plot library, and writes the plot to OUT. An INPUT document\n"
             "(.corvane) is drawn as its plot window shows it, its stored template included\n"
             "unless a template option is given; tables after it take the next colours.\n"
             "\n"
             "Options:\n"
             "  -o OUT                   the output file, .pdf, .svg or .png by its extension;\n"
             "                           - for standard output, with --format\n"
             "  --format pdf|svg|png     the output type, whatever the extension\n"
             "  --template FOLDER/TITLE  a template of the plot library (default: the \"folder\"\n"
             "                           and \"plot\" preferences; see corvane-cli templates)\n"
             "  --template-file PATH     the first page of any PDF file as the template\n"
             "  --no-template            the plain triangle, without a template\n"
             "  --grid                   draw the dashed grid of tenths\n"
             "  --grid-color #RRGGBB     the colour of the grid\n"
             "  --no-legend              leave out the legend\n"
             "  --link                   join each series' points in order, with arrowheads\n"
             "  --gradient height|position\n"
             "                           shade each series from its colour to its gradient\n"
             "                           colour, by height or by position\n"
             "  --canvas N               a canvas of N by N units, PDF points or PNG pixels\n"
             "                           (1 to 20000; default 340)\n") +
             kCurveOptions + kImportOptions},
        {QStringLiteral("new"), QStringLiteral("make a document with one series per table"),
         QStringLiteral(
             "Usage: corvane-cli new -o OUT.corvane [options] TABLE...\n"
             "\n"
             "Makes a Corvane document with one series per TABLE (a tab-separated text file,\n"
             "or - for standard input), styled as render styles them, over a template of the\n"
             "plot library, and saves it to OUT.corvane as a new document is saved.\n"
             "\n"
             "Options:\n"
             "  -o OUT.corvane           the new document\n"
             "  --template FOLDER/TITLE  a template of the plot library (default: the \"folder\"\n"
             "                           and \"plot\" preferences)\n"
             "  --no-template            no template: the document shows the plain triangle\n") +
             kImportOptions},
        {QStringLiteral("inspect"), QStringLiteral("show what a document holds"),
         QStringLiteral(
             "Usage: corvane-cli inspect [--json] [--points] FILE.corvane\n"
             "\n"
             "Reads a document, checking all of it, and shows its template's folder and\n"
             "title, its counters, its plot window frame and each series with its number\n"
             "(from 0, as export takes it), name, style, column titles and point count.\n"
             "\n"
             "Options:\n"
             "  --json                   the same as JSON (its keys: docs/file-format.md)\n"
             "  --points                 every point's sample and values as well\n")},
        {QStringLiteral("export"), QStringLiteral("write one series of a document as text"),
         QStringLiteral(
             "Usage: corvane-cli export [--series N] FILE.corvane\n"
             "\n"
             "Writes series N of the document to standard output as the series text, exactly\n"
             "what the text export of the application writes.\n"
             "\n"
             "Options:\n"
             "  --series N               the series number, from 0 (default 0)\n")},
        {QStringLiteral("templates"), QStringLiteral("list the templates of the plot library"),
         QStringLiteral(
             "Usage: corvane-cli templates\n"
             "\n"
             "Lists every template of the plot library (the \"libString\" preference, by\n"
             "default the factory library) as FOLDER/TITLE, one a line: the names\n"
             "render --template takes.\n")},
        {QStringLiteral("symbols"), QStringLiteral("draw the eight point symbols into a PNG"),
         QStringLiteral(
             "Usage: corvane-cli symbols -o OUT.png [--size N]\n"
             "\n"
             "Draws the eight symbol shapes plain, selected and invisible, one row each,\n"
             "into a PNG image.\n"
             "\n"
             "Options:\n"
             "  -o OUT.png               the output file; - for standard output\n"
             "  --size N                 the symbol size, 1 to 1000 (default 55)\n")},
        {QStringLiteral("import"),
         QStringLiteral("read a table as the import does and write the series as text"),
         QStringLiteral(
             "Usage: corvane-cli import [options] FILE|-\n"
             "\n"
             "Reads a tab-separated table (or standard input, for -) exactly as the import of\n"
             "the application does, and writes the imported series to standard output as the\n"
             "series text: a header line and one line per sample, sorted by height.\n"
             "\n"
             "Options:\n") +
             kImportOptions},
        {QStringLiteral("classify"),
         QStringLiteral("name the field of a classification diagram each sample falls in"),
         QStringLiteral(
             "Usage: corvane-cli classify [options] [--template FOLDER/TITLE |\n"
             "                            --template-file PATH] [--code] TABLE|-\n"
             "\n"
             "Reads a tab-separated table (or standard input, for -) as import does and\n"
             "writes the imported series text with one more column, Field: the field of the\n"
             "template's diagram that holds each sample, empty where none does. The fields\n"
             "come from the .json file beside the template (see the README).\n"
             "\n"
             "Options:\n"
             "  --template FOLDER/TITLE  a template of the plot library (default: the \"folder\"\n"
             "                           and \"plot\" preferences; see corvane-cli templates)\n"
             "  --template-file PATH     any template with its fields file beside it, or the\n"
             "                           fields file (.json) itself\n"
             "  --code                   the field's code (USDA SiCL, IUGS 3a) where the\n"
             "                           diagram has codes, instead of its name\n") +
             kImportOptions},
        {QStringLiteral("density"),
         QStringLiteral("write the density contours and confidence regions of a table"),
         QStringLiteral(
             "Usage: corvane-cli density [options] TABLE|-\n"
             "\n"
             "Reads a tab-separated table (or standard input, for -) as import does and\n"
             "writes its density contours and confidence regions, made in log-ratio\n"
             "coordinates, to standard output: a line \"level<TAB>curve<TAB>top<TAB>left<TAB>\n"
             "right\", then one line per vertex in percent. level is the share of mass (90)\n"
             "or the region (mean:95, samples:95); curve numbers the closed curves of a level\n"
             "from 0. Samples with a zero component are left out, and said so. Without\n"
             "curve options, the contours of 50, 75, 90 and 95 %.\n"
             "\n"
             "Options:\n") +
             kCurveOptions + kImportOptions},
        {QStringLiteral("help"), QStringLiteral("show this text, or with COMMAND its help"),
         QStringLiteral("Usage: corvane-cli help [COMMAND]\n"
                        "\n"
                        "Shows the list of commands, or the help of COMMAND.\n")},
    };
}

} // namespace

// Hands out a reference to the one table, so callers read it without copying and cannot change it.
// It stays valid until the static objects are destroyed at exit.
const std::vector<Command> &commands()
{
    // Built on the first call and only once, even if several threads arrive together. Waiting
    // until then also lets the shared option constants above be constructed first, which holds as
    // long as no static initialiser in another source file calls commands().
    static const std::vector<Command> list = makeCommands();
    return list;
}

// Puts the text together anew on each call, from the table, so a command added to makeCommands
// shows up here without further work.
QString usage()
{
    QString text = QStringLiteral("Usage: corvane-cli COMMAND [options]\n"
                                  "       corvane-cli COMMAND --help\n"
                                  "       corvane-cli --version\n"
                                  "\n"
                                  "Commands:\n");
    // The width -11 pads the name on the right to 11 characters, so the summaries line up:
    // "templates" gets 2 spaces and "new" gets 8. A name of 11 characters or more would run
    // straight into its summary. The name is put in first and the second arg() then searches the
    // result, so a name must not contain a place marker such as "%1"; a summary may, as nothing is
    // filled in after it.
    for (const Command &command : commands())
        text += QStringLiteral("  %1%2\n").arg(command.name, -11).arg(command.summary);
    text += QStringLiteral("\nThe manual page corvane-cli(1) tells more.\n");
    return text;
}

// Looks the command up by its exact name, case included, so "Render" finds nothing. Callers
// compare the result with empty to learn whether the command exists.
QString help(const QString &command)
{
    for (const Command &c : commands())
        if (c.name == command)
            return c.help;
    // Reached for options such as --version too, since they are not entries of the table.
    return QString();
}

// Looks at the arguments in any position, so "render a.txt --help" asks for help as much as
// "render --help" does. Only whole arguments match: "--help=x" does not count. Callers that care
// about the position pass just a part of the list, as runCommand does for the help command.
bool asksForHelp(const QStringList &args)
{
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

} // namespace CommandHelp
