// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImportCommand.h"

#include "platform/Alert.h"
#include "platform/InputFile.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "series/Controller.h"
#include "textimport/DataSetReceiver.h"
#include "textimport/TXTParser.h"

#include <QFile>

#include <cstdio>
#include <utility>

namespace {

/// Answers the importer's alerts as the command line asks: the first alert shown is the
/// outcome; "Warning" goes on only with --yes.
class CommandLineAlerts : public AlertPresenter
{
public:
    explicit CommandLineAlerts(bool yes) : m_yes(yes) {}

    // A modal alert and a sheet are answered alike, and before the call returns: there is no
    // window and no one to wait for. Whatever the completion does has thus been done when the
    // importer goes on.
    void runModalAlert(const Alert &alert, Completion completion) override
    {
        answer(alert, completion);
    }
    void beginAlertSheet(const Alert &alert, WindowState &, Completion completion) override
    {
        answer(alert, completion);
    }

    // The first alert that was not passed over by --yes; later ones do not replace it. importFile
    // tests it after each of the parser's two steps, and once it is set the import counts as
    // failed.
    std::optional<Alert> refusal;

private:
    void answer(const Alert &alert, const Completion &completion)
    {
        // The title alone tells an alert that --yes may pass. importFile compares with the same
        // word for its hint, so the two have to stay alike.
        const bool goOn = m_yes && alert.title == QLatin1String("Warning");
        if (!goOn && !refusal)
            refusal = alert;
        // A refusal presses the other button where there is one. An alert without it has just the
        // default button to answer with, so it gets that although refusal is set.
        if (completion)
            completion(goOn                          ? AlertDefaultReturn
                       : alert.otherButton.isEmpty() ? AlertDefaultReturn
                                                     : AlertOtherReturn);
    }

    bool m_yes;
};

// Takes the document's place for the parser and catches the data set it would add. received stays
// empty when the parser never delivers, which importFile reports as nothing imported.
class Receiver : public DataSetReceiver
{
public:
    void performAddFiles(DataSet dataSet) override { received = std::move(dataSet); }
    std::optional<DataSet> received;
};

} // namespace

namespace ImportCommand {

// Words it does not know are collected in rest, in their order, for the calling command to read as
// its own options or files. args is replaced only on success; on an error it is as it was, while
// options may already be partly filled.
QString takeOptions(QStringList &args, ImportOptions &options)
{
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool takesValue =
            arg == QLatin1String("--zeros") || arg == QLatin1String("--columns");
        // Tested ahead of the branches, so that each args[++i] below has an element to read.
        if (takesValue && i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        if (arg == QLatin1String("--no-header")) {
            options.firstRowNames = false;
        } else if (arg == QLatin1String("--yes")) {
            options.yes = true;
        } else if (arg == QLatin1String("--zeros")) {
            const QString value = args[++i];
            // Compared as text, so "01" or "+1" is refused and the conversion below cannot fail.
            if (value != QLatin1String("0") && value != QLatin1String("1") &&
                value != QLatin1String("2"))
                return QStringLiteral("--zeros takes 0, 1 or 2, not \"%1\"").arg(value);
            options.zeros = value.toInt();
        } else if (arg == QLatin1String("--columns")) {
            // The split keeps empty parts: "1,,2,3,4" has five and passes the count, then fails on
            // its second entry.
            const QStringList parts = args[++i].split(QLatin1Char(','));
            if (parts.size() != 5)
                return QStringLiteral("--columns takes five entries (sample, height, top, left, "
                                      "right), each a column number from 1 or \"none\"");
            // Column numbers from 1 become indexes from 0, and "none" becomes -1: "1,none,2,3,4"
            // is stored as 0, -1, 1, 2, 3.
            std::array<int, 5> columns{};
            for (int k = 0; k < 5; ++k) {
                const QString part = parts[k].trimmed();
                bool ok = false;
                const int number = part.toInt(&ok);
                if (part.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
                    columns[std::size_t(k)] = -1;
                else if (ok && number >= 1)
                    columns[std::size_t(k)] = number - 1;
                else
                    return QStringLiteral("--columns: \"%1\" is neither a column number from 1 "
                                          "nor \"none\"")
                        .arg(parts[k]);
            }
            options.columns = columns;
        } else {
            rest.append(arg);
        }
    }
    args = rest;
    return QString();
}

// Works the import sheet without showing it. The settings go in first, getDataFromBytes reads the
// text and fills the column pop-ups, --columns then overrides their selection, and parseTXT does
// what the Import button does. The order matters: the pop-ups have no columns to choose from
// before the text is read.
ImportOutcome importFile(const QString &path, const ImportOptions &options)
{
    QString error;
    std::optional<QByteArray> bytes =
        path == QLatin1String("-")
            ? InputFile::readStandardInput(InputFile::kTableLimit, QStringLiteral("table"), &error)
            : TXTParser::readFile(path, &error);
    if (!bytes)
        return ImportOutcome{std::nullopt, error};

    // The command line never writes preferences: the mode is set here, not stored.
    TXTSheet sheet;
    TXTParser parser(sheet);
    CommandLineAlerts alerts(options.yes);
    Receiver receiver;
    WindowState window;
    parser.setAlertPresenter(&alerts);
    // The rows are counted in the data set instead, where the calling command can word its own
    // notice.
    parser.setReportsRowsBeyondRange(false);
    parser.setDocument(&receiver);
    parser.setDocumentWindow(&window);
    parser.setRowName(options.firstRowNames);
    // A negative value means --zeros was not given, and the stored preference is read in its
    // place.
    parser.setRemoveZeros(options.zeros >= 0
                              ? options.zeros
                              : TXTParser::storedRemoveZeros(UserDefaults::standardUserDefaults()));
    const QString title = path == QLatin1String("-") ? QStringLiteral("New imported data")
                                                     : TXTParser::seriesNameForPath(path);
    parser.getDataFromBytes(*bytes, title);
    // The parser keeps the text as decoded; the bytes as read (a second copy of the table where
    // they were decoded: a byte-order mark, UTF-16, Windows-1252) are not read again.
    bytes.reset();

    // The importer's own alert, its title and message as shown, on the one line of the
    // command's message.
    const auto refused = [&alerts, &path]() {
        // Joins title and message into one sentence: "Warning" becomes "Warning:", while a title
        // that already ends in a mark stays as it is. Called only with refusal set.
        QString title = alerts.refusal->title;
        if (!title.isEmpty() && !title.endsWith(QLatin1Char('!')) &&
            !title.endsWith(QLatin1Char('.')) && !title.endsWith(QLatin1Char('?')))
            title += QLatin1Char(':');
        return ImportOutcome{std::nullopt,
                             QStringLiteral("cannot import %1: %2 %3")
                                 .arg(inputName(path), title, alerts.refusal->message)};
    };
    // Stops before the pop-ups are touched, since text that was refused gives no columns to
    // choose.
    if (alerts.refusal)
        return refused();
    if (options.columns) {
        // The last item of a pop-up is the one for no column, so six items mean five columns,
        // indexes 0 to 4, and index 5 selects none. The Top pop-up's count serves for all five.
        const int count = sheet.topPop.numberOfItems() - 1;
        for (int k = 0; k < 5; ++k) {
            const int column = (*options.columns)[std::size_t(k)];
            if (column >= count)
                return ImportOutcome{
                    std::nullopt,
                    QStringLiteral("--columns: column %1 is beyond the %2 columns of %3")
                        .arg(column + 1)
                        .arg(count)
                        .arg(inputName(path))};
            // k runs in the order of the --columns entries: sample, height, top, left, right.
            parser.pop(k)->selectItemAtIndex(column < 0 ? count : column);
        }
    }
    parser.parseTXT(&sheet.importButton);
    if (alerts.refusal) {
        ImportOutcome outcome = refused();
        // A "Warning" ends up as the refusal only when --yes was not given, so the hint cannot
        // appear to someone who gave it.
        if (alerts.refusal->title == QLatin1String("Warning"))
            outcome.error += QStringLiteral(" (--yes imports them anyway)");
        return outcome;
    }
    if (!receiver.received)
        return ImportOutcome{std::nullopt,
                             QStringLiteral("nothing was imported from %1").arg(inputName(path))};
    // The notices are taken after parseTXT, as they belong to the import just done, and worded for
    // the zero setting in use.
    return ImportOutcome{std::move(receiver.received), QString(),
                         parser.lastNotices().messages(parser.removeZeros())};
}

Controller &serieOf(DataSet &dataSet, std::unique_ptr<Controller> &owner)
{
    // The reference returned lives as long as owner, or whoever owner is handed to, holds the
    // series. The points are taken out of dataSet, so it can be turned into a series only once.
    owner = std::make_unique<Controller>();
    Controller &serie = *owner;
    serie.setInterface(InterfaceDictionary());
    // The import hands its points over sorted by increasing height, as a series of no sort
    // pop-up lists them: no copy of the list, and no look through it.
    serie.receiveData(std::exchange(dataSet.points, {}), 0);
    serie.setTitle(dataSet.title);
    serie.changeColumnNames(dataSet.columnNames);
    return serie;
}

QString inputName(const QString &path)
{
    // Used inside messages: a path is put in quotes, standard input is named in words without
    // them.
    return path == QLatin1String("-") ? QStringLiteral("standard input")
                                      : QLatin1Char('"') + path + QLatin1Char('"');
}

QString rowsBeyondRangeNotice(const QString &path, std::size_t rows)
{
    // Both texts go into one arg call, so a "%1" in a file name is not filled in by mistake. One
    // row gives "1 row", five give "5 rows".
    return QStringLiteral("%1 of %2 left out: a component beyond the single-precision range "
                          "(about 3.4e38)")
        .arg(rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows),
             inputName(path));
}

QString noPointsNotice(const QString &path)
{
    return QStringLiteral("no points in %1: no row has usable Top, Left and Right values")
        .arg(inputName(path));
}

} // namespace ImportCommand
