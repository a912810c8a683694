// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliRun.h"
#include "CorvaneCli.h"
#include "TestSupport.h"
#include "textimport/TXTParser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks the import command at two levels. Most tests call CorvaneCli inside this process through
// run(), which collects the status, standard output and standard error in a CliRun; the derived
// fixtures feed it tables of cases. The tests under CorvaneCliProgram start the built program
// instead, for what needs a real process: standard input, a memory limit, a full disk and the exit
// code. Tables are written into the fixture's temporary folder, and expected texts are mostly
// compared whole, so the order of rows and notices matters.
class ImportCommand : public testing::Test
{
protected:
    // Each test gets a new fixture, so a preference stored by one test does not reach the next.
    ImportCommand() { TestSupport::freshPreferences(); }

    // Takes the arguments by value because it puts the command's name in front of them; callers
    // pass only what follows "import".
    CliRun run(QStringList args)
    {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        args.prepend(QStringLiteral("import"));
        const int status = CorvaneCli(outStream, errStream).run(args);
        // Both streams are flushed before their strings are copied into the result, so no text can
        // stay behind in a stream.
        outStream.flush();
        errStream.flush();
        return CliRun{status, out, err};
    }
    QString writeFile(const QString &name, const QByteArray &text)
    {
        return TestSupport::writeFile(dir, name, text);
    }

    // Lives as long as the fixture, so a path from writeFile() stays usable until the test ends.
    QTemporaryDir dir;
};

// One row for each rule on components. r1 sums to 63.6 and r4 to far more than 100, while r2 and
// r3 sum to exactly 100. The ages are out of order, so the sorting shows as well.
const QByteArray kRocks = "Sample\tAge\tSiO2\tMgO\tFeO\r\n"
                          "r1\t12.5\t45.2\t8.1\t10.3\r\n"
                          "r2\t3\t0\t0\t100\r\n" // two zeros
                          "r3\t7\t50\t0\t50\r\n" // one zero
                          "r4\t1\t0.1\t1e-3\t123456789\r\n"
                          "r5\t7\t-1\t2\t3\r\n"; // negative

TEST_F(ImportCommand, WritesTheImportedSeriesText)
{
    const CliRun r = run({writeFile("rocks.txt", kRocks)});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Kept rows come out by rising age, 1, 7, 12.5, with a bare carriage return after each. r4
    // shows the single-precision rounding: 123456789 is stored as 123456792 and printed with eight
    // significant digits as 123456790.
    EXPECT_EQ(r.out, "Sample\tAge\tSiO2\tMgO\tFeO\r"
                     "r4\t1\t0.1\t0.001\t123456790\r"
                     "r3\t7\t50\t0\t50\r"
                     "r1\t12.5\t45.2\t8.1\t10.3\r");
    // Oxides in weight percent never sum to 100; the rows are still taken in proportion.
    const QString name = "corvane-cli import: \"" + dir.filePath("rocks.txt") + "\": ";
    // The two rows off 100 are r1 and r4. r5 sums to 4 but is counted only as negative, so the sum
    // notice covers just the rows that are kept. r2 is the row with two zeros.
    EXPECT_EQ(r.err, name + "2 rows have components that do not sum to 100\n" + name +
                         "1 row is left out for two or three zero components\n" + name +
                         "1 row is left out for a negative component\n");
}

// The reading rules stay; standard error names what they did to this table.
TEST_F(ImportCommand, NoticesTellDecimalCommasAndWindowsText)
{
    // The bytes 93, 94 and E9 are curly quotes and an accented e in Windows-1252. The literal is
    // split after \x93 because c, a and f are hex digits and would otherwise be read as part of
    // the escape.
    const QString path = writeFile("commas.txt", "Probe\tAlter\tA\tB\tC\r"
                                                 "\x93"
                                                 "caf\xE9\x94\t1,5\t20,5\t30\t49,5\r"
                                                 "b\t2\t20\t30\t50\r");
    const CliRun r = run({path});
    EXPECT_EQ(r.status, 0);
    // The same characters come out as UTF-8. Each number stops at its comma, so 20,5 and 49,5
    // become 20 and 49.
    EXPECT_EQ(r.out, QString::fromUtf8("Probe\tAlter\tA\tB\tC\r"
                                       "\xE2\x80\x9C"
                                       "caf\xC3\xA9\xE2\x80\x9D\t1\t20\t30\t49\r"
                                       "b\t2\t20\t30\t50\r"));
    const QString name = "corvane-cli import: \"" + path + "\": ";
    // The three fields are 1,5 and 20,5 and 49,5. The sum is taken after the cut: 20 + 30 + 49 =
    // 99, so the first row is reported, while the second makes 100.
    EXPECT_EQ(r.err, name + "3 fields look like decimal commas (1,5 is read as 1)\n" + name +
                         "1 row has components that do not sum to 100\n");
}

// One set of options applied to kRocks, with the complete standard output expected from it.
struct OptionCase
{
    const char *name;
    QStringList options;
    QString out;
};

class Options : public ImportCommand, public testing::WithParamInterface<OptionCase>
{
};

TEST_P(Options, ChangeTheImport)
{
    QStringList args = GetParam().options;
    args.append(writeFile("rocks.txt", kRocks));
    const CliRun r = run(args);
    // Standard error is printed only to explain a failure; these cases do not check the notices.
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, GetParam().out);
}

// The five entries of --columns are name, age, top, left and right, counted from 1. Zeros are
// judged on the chosen columns only: with 1,2,3,3,5 and --zeros 1, r3 stays as 50, 50, 50 because
// its zero MgO is not picked. In the --no-header case the names row reads as three zeros and is
// dropped, and with all ages 0 the rows keep their input order.
INSTANTIATE_TEST_SUITE_P(CorvaneCli, Options,
                         testing::ValuesIn(std::vector<OptionCase>{
                             OptionCase{"ZerosTwoKeepsTwoZeros",
                                        {"--zeros", "2"},
                                        "Sample\tAge\tSiO2\tMgO\tFeO\r"
                                        "r4\t1\t0.1\t0.001\t123456790\r"
                                        "r2\t3\t0\t0\t100\r"
                                        "r3\t7\t50\t0\t50\r"
                                        "r1\t12.5\t45.2\t8.1\t10.3\r"},
                             OptionCase{"ZerosOneDropsAnyZero",
                                        {"--zeros", "1"},
                                        "Sample\tAge\tSiO2\tMgO\tFeO\r"
                                        "r4\t1\t0.1\t0.001\t123456790\r"
                                        "r1\t12.5\t45.2\t8.1\t10.3\r"},
                             OptionCase{
                                 "NoHeaderReadsTheNamesRowAsData",
                                 {"--no-header", "--zeros", "1", "--columns", "1,none,3,4,5"},
                                 "Sample Name\tHeight/Age\tTop\tLeft\tRight\r"
                                 "r1\t0\t45.2\t8.1\t10.3\r"
                                 "r4\t0\t0.1\t0.001\t123456790\r"},
                             OptionCase{"ColumnsPickAndReorder",
                                        {"--columns", "none,2,5,4,3", "--zeros", "1"},
                                        "No Name\tAge\tFeO\tMgO\tSiO2\r"
                                        "N/A\t1\t123456790\t0.001\t0.1\r"
                                        "N/A\t12.5\t10.3\t8.1\t45.2\r"},
                             OptionCase{"YesImportsDependentComponents",
                                        {"--columns", "1,2,3,3,5", "--yes", "--zeros", "1"},
                                        "Sample\tAge\tSiO2\tSiO2\tFeO\r"
                                        "r4\t1\t0.1\t0.1\t123456790\r"
                                        "r3\t7\t50\t50\t50\r"
                                        "r1\t12.5\t45.2\t45.2\t10.3\r"}}),
                         TestSupport::CaseName());

// A table and the options for its first import; the expected text is whatever that import prints.
struct RoundTripCase
{
    const char *name;
    QByteArray text;
    QStringList options;
};

class RoundTrip : public ImportCommand, public testing::WithParamInterface<RoundTripCase>
{
};

// Output must be a fixed point: importing it again may not change names, number formatting, row
// order or encoding.
TEST_P(RoundTrip, ImportOfItsOwnOutputGivesTheSameText)
{
    QStringList first = GetParam().options;
    first.append(writeFile("in.txt", GetParam().text));
    const CliRun once = run(first);
    ASSERT_EQ(once.status, 0) << once.err.toStdString();
    QStringList second;
    // Only --zeros is carried over. The output already has its header and its columns in order, so
    // --no-header or --columns would be applied twice; but without --zeros 2, r2 would be kept by
    // the first run and dropped by the second.
    const int zeros = GetParam().options.indexOf("--zeros");
    if (zeros >= 0)
        second << "--zeros" << GetParam().options[zeros + 1];
    // The first input may be Latin-1 text, but what the command prints is always fed back here as
    // UTF-8.
    second.append(writeFile("out.txt", once.out.toUtf8()));
    const CliRun twice = run(second);
    ASSERT_EQ(twice.status, 0) << twice.err.toStdString();
    EXPECT_EQ(twice.out, once.out);
}

// The odd cases matter most. A three-column table gains name and age columns on the first pass and
// must read back as five. The Latin-1 table has empty names and ages, a percent sign, a decimal
// comma, a value near the largest float and no final line end. A header without rows must still
// succeed.
INSTANTIATE_TEST_SUITE_P(
    CorvaneCli, RoundTrip,
    testing::ValuesIn(std::vector<RoundTripCase>{
        RoundTripCase{"Default", kRocks, {}}, RoundTripCase{"ZerosTwo", kRocks, {"--zeros", "2"}},
        RoundTripCase{"NoHeader", kRocks, {"--no-header", "--zeros", "2"}},
        RoundTripCase{"Columns", kRocks, {"--columns", "none,none,3,5,4"}},
        RoundTripCase{"ThreeColumnsDuplicateNames", "x\tx\tx\n1\t2\t3\n0.5\t.25\t1e2\n", {}},
        RoundTripCase{"Latin1AndOddNumbers",
                      "Sample\tAge\tA\tB\tC\rcaf\xE9\t1e-7\t12.5 %\t1,5\t  7\r"
                      "\t-3\t3.4028234e38\t1\t1\rz\t\t1\t1\t1",
                      {}},
        RoundTripCase{"NoRows", "S\tH\tT\tL\tR\r", {}}}),
    TestSupport::CaseName());

// Such rows are dropped, as negative ones are, and said so on the command's line.
TEST_F(ImportCommand, RowsWithAComponentBeyondRangeAreDroppedAndCounted)
{
    // 3.5e38 is a valid double but exceeds the largest float, about 3.4028e38, so row a cannot be
    // held in single precision.
    const QString in =
        // The kept row sums to 100: the import has nothing else to tell of the table.
        writeFile("in.txt", "S\tH\tT\tL\tR\na\t1\t3.5e38\t1\t1\nb\t2\t20\t30\t50\n");
    const CliRun r = run({in});
    EXPECT_EQ(r.status, 0);
    // The whole text is compared, so row a may not be counted under another notice as well.
    EXPECT_EQ(r.err, QStringLiteral("corvane-cli import: 1 row of \"%1\" left out: a component "
                                    "beyond the single-precision range (about 3.4e38)\n")
                         .arg(in));
    EXPECT_TRUE(r.out.contains("b\t2\t20\t30\t50")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("a\t1")) << r.out.toStdString();
}

// The text expected in err starts after the file name; the test adds the command's prefix and the
// path.
struct RefusalCase
{
    const char *name;
    QByteArray text;
    QStringList options;
    /// The one line of standard error.
    QString err;
};

class Refusals : public ImportCommand, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refusals, PrintTheSystemsTitleAndMessage)
{
    QStringList args = GetParam().options;
    args.append(writeFile("in.txt", GetParam().text));
    const CliRun r = run(args);
    // A refusal prints no part of a table, so a script reading standard output gets nothing to
    // mistake for data.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    const QString in = dir.filePath("in.txt");
    // Both values are filled in by one arg() call, so a percent sign in the path cannot be taken
    // for the second placeholder.
    EXPECT_EQ(
        r.err,
        QStringLiteral("corvane-cli import: cannot import \"%1\": %2\n").arg(in, GetParam().err));
}

// The order of the checks is fixed here. The selection 1,2,3,none,3 both lacks a component and
// uses column 3 twice; the missing component is reported, and --yes does not waive it. --yes only
// answers the warning about repeated columns, which without it ends the import as a failure.
INSTANTIATE_TEST_SUITE_P(
    CorvaneCli, Refusals,
    testing::ValuesIn(std::vector<RefusalCase>{
        RefusalCase{"BadDataFile",
                    "a\tb\n1\t2\n",
                    {},
                    "Bad data file! You need at least three numeric columns in your text file, "
                    "seperated by tab"},
        RefusalCase{"BadSelection",
                    kRocks,
                    {"--columns", "1,2,none,4,5"},
                    "Bad selection: You must select values for each component of the triangle"},
        RefusalCase{"BadSelectionComesBeforeWarning",
                    kRocks,
                    {"--columns", "1,2,3,none,3", "--yes"},
                    "Bad selection: You must select values for each component of the triangle"},
        RefusalCase{"WarningWithoutYes",
                    kRocks,
                    {"--columns", "1,2,3,4,3"},
                    "Warning: You selected non-independant parameters for your components. "
                    "Do you really want to continue? (--yes imports them anyway)"}}),
    TestSupport::CaseName());

// A command line that must be refused, where err is only a fragment to be found in the message.
struct UsageCase
{
    const char *name;
    QStringList args;
    const char *err;
};

class UsageErrors : public ImportCommand, public testing::WithParamInterface<UsageCase>
{
};

TEST_P(UsageErrors, FailWithAClearMessage)
{
    QStringList args;
    // The case table is built without a fixture and so cannot know the temporary path; the word
    // FILE stands in for it. With two FILE entries the same path is given twice, which still
    // counts as two files.
    for (const QString &arg : GetParam().args)
        args.append(arg == "FILE" ? writeFile("in.txt", kRocks) : arg);
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(GetParam().err)) << r.err.toStdString();
}

// A --zeros at the end of the line has no value to take, and 3 is just past its range. Column
// numbers start at 1, so 0 is refused. Column 9 can only be judged against the table itself, as
// kRocks has five columns.
INSTANTIATE_TEST_SUITE_P(
    CorvaneCli, UsageErrors,
    testing::ValuesIn(std::vector<UsageCase>{
        UsageCase{"NoFile", {}, "give one FILE"},
        UsageCase{"TwoFiles", {"FILE", "FILE"}, "give one FILE"},
        UsageCase{"UnknownOption", {"--fast", "FILE"}, "unknown option \"--fast\""},
        UsageCase{"ZerosOutOfRange", {"--zeros", "3", "FILE"}, "--zeros takes 0, 1 or 2"},
        UsageCase{"ZerosWithoutValue", {"FILE", "--zeros"}, "--zeros needs a value"},
        UsageCase{"FourColumns", {"--columns", "1,2,3,4", "FILE"}, "five entries"},
        UsageCase{"ColumnZero", {"--columns", "0,2,3,4,5", "FILE"}, "\"0\""},
        UsageCase{"ColumnBeyondTheText",
                  {"--columns", "1,2,3,4,9", "FILE"},
                  "column 9 is beyond the 5 columns"}}),
    TestSupport::CaseName());

TEST_F(ImportCommand, UnreadableFileIsNamed)
{
    // /dev/zero would never reach an end, so it has to be refused for what it is and not after
    // reading it.
    const QList<QPair<QString, QString>> cases = {
        {dir.filePath("missing.txt"), "no such file"},
        {dir.path(), "it is a folder, not a file"},
        {"/dev/zero", "it is a device, not a file or a pipe"},
    };
    for (const auto &[path, reason] : cases) {
        const CliRun r = run({path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "corvane-cli import: cannot read the table \"" + path + "\": " + reason + "\n");
    }
}

// Spreadsheets save "Unicode text" as UTF-16, or UTF-8 with a byte-order mark: each imports as
// the same table in plain UTF-8 does (the bytes as read are let go once decoded).
TEST_F(ImportCommand, Utf16TablesImportLikeUtf8)
{
    // Holds an accented letter and a character outside Latin-1, so a wrong decoding or byte order
    // changes the output. The rows sum to 9 and 21, which also gives standard error something to
    // compare.
    const QString table = QString::fromUtf8("Probe\tAlter\tSiO2\tMgO\tCaO\r"
                                            "caf\xC3\xA9\t1\t2\t3\t4\r"
                                            "\xE6\xB5\xB7\t5\t6\t7\t8\r");
    // The plain UTF-8 run is the reference for both streams; the encodings below are compared with
    // it and not with a written-out text.
    const CliRun utf8 = run({writeFile("utf8.txt", table.toUtf8())});
    ASSERT_EQ(utf8.status, 0);
    const auto encode = [&](QStringConverter::Encoding encoding, bool mark) {
        // With the default flag the encoder adds no byte-order mark, so mark alone decides whether
        // one is written.
        QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom
                                              : QStringConverter::Flag::Default);
        // encode() returns a lazy object; converting it to QByteArray here does the work while the
        // encoder still exists.
        return QByteArray(encoder.encode(table));
    };
    // Without a mark, the reader has only the bytes themselves to tell the two UTF-16 orders
    // apart. In the last entry the mark must not become part of the first column's name.
    const QList<QPair<const char *, QByteArray>> encodings = {
        {"le-mark", encode(QStringConverter::Utf16LE, true)},
        {"be-mark", encode(QStringConverter::Utf16BE, true)},
        {"le", encode(QStringConverter::Utf16LE, false)},
        {"be", encode(QStringConverter::Utf16BE, false)},
        {"utf8-mark", QByteArray("\xEF\xBB\xBF") + table.toUtf8()},
    };
    for (const auto &[name, bytes] : encodings) {
        const CliRun r = run({writeFile(name + QStringLiteral(".txt"), bytes)});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, utf8.out) << name;
        // The notices quote the path, so the file name is swapped before comparing; everything
        // else must match.
        EXPECT_EQ(r.err, QString(utf8.err).replace("utf8.txt", name + QStringLiteral(".txt")))
            << name << r.err.toStdString();
    }
}

TEST_F(ImportCommand, NoPointsIsToldButNoFailure)
{
    const QString path = writeFile("zeros.txt", "a\tb\tc\r0\t0\t0\r");
    const CliRun r = run({path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No Name\tNo Height/Age\ta\tb\tc\r");
    // The dropped row is reported first, then the lack of points, and the status stays 0.
    EXPECT_EQ(r.err, "corvane-cli import: \"" + path +
                         "\": 1 row is left out for two or three zero components\n"
                         "corvane-cli import: no points in \"" +
                         path + "\": no row has usable Top, Left and Right values\n");
}

TEST_F(ImportCommand, UsesTheStoredZerosModeAndNeverStoresOne)
{
    // The command runs in this process, so it reads the same defaults object that the test changes
    // here.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString path = writeFile("rocks.txt", kRocks);
    EXPECT_FALSE(run({path}).out.contains("r2\t"));
    // The default mode was used above, and using it must not write it down as a preference.
    EXPECT_FALSE(defaults.hasKey(TXTParser::kZerosKey));
    defaults.setObject(2, TXTParser::kZerosKey);
    // Mode 2 now comes from the stored value alone, so r2 with its two zeros is kept.
    EXPECT_TRUE(run({path}).out.contains("r2\t"));
    EXPECT_FALSE(run({"--zeros", "0", path}).out.contains("r2\t"));
    // The option applied to that one run; the stored 2 is still there.
    EXPECT_EQ(defaults.objectForKey(TXTParser::kZerosKey).toInt(), 2);
}

// --- The installed program ---

QProcess *startCli(const QStringList &args, const QString &configHome)
{
    // Returned to the caller, who owns it; the tests hold it in a unique_ptr. The start is not
    // awaited here, so callers wait for it before writing to the process.
    auto *process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    process->start(TestSupport::binDir() + QStringLiteral("/corvane-cli"), args);
    return process;
}

TEST(CorvaneCliProgram, ReadsStandardInputAndWritesNoPreferences)
{
    QTemporaryDir config;
    std::unique_ptr<QProcess> process(startCli({"import", "-"}, config.path()));
    ASSERT_TRUE(process->waitForStarted());
    QByteArray text = "Sample\tAge\tA\tB\tC\n";
    QByteArray expected = "Sample\tAge\tA\tB\tC\r";
    // Ages rise with i, so sorting leaves the order alone and expected differs from text only in
    // its line ends. The input comes to more than 900 kB, so it reaches the program in many
    // pieces.
    for (int i = 0; i < 50000; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "s" + n + "\t" + n + "\t1\t2\t3\n";
        expected += "s" + n + "\t" + n + "\t1\t2\t3\r";
    }
    process->write(text);
    // Marks the end of the input, without which the program would go on waiting for more; data
    // still queued is sent first.
    process->closeWriteChannel();
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    EXPECT_EQ(process->readAllStandardOutput(), expected);
    // Hidden entries are counted too, so even a dot file in the configuration folder fails the
    // test.
    EXPECT_TRUE(
        QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(CorvaneCliProgram, EndlessInputEndsWithAMessageAndStatusOne)
{
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A device on standard input is refused at once.
    QProcess device;
    device.setProcessEnvironment(env);
    // Connects the device itself as standard input, with no pipe between, so the program can see
    // what it is.
    device.setStandardInputFile("/dev/zero");
    device.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"), {"import", "-"});
    ASSERT_TRUE(device.waitForFinished(60000));
    EXPECT_EQ(device.exitCode(), 1);
    EXPECT_TRUE(device.readAllStandardError().contains(
        "corvane-cli import: cannot read standard input: it is a device, not a file or a pipe"));
    // An endless pipe under a memory limit runs out of memory, which is told, not thrown.
    if (TestSupport::runsSanitized())
        GTEST_SKIP() << "the address sanitizer's shadow memory needs more than the limit";
    QProcess limited;
    limited.setProcessEnvironment(env);
    // The limit is in KiB, about 410 MB, against 2 GB sent by head. Going through a pipe avoids
    // the refusal of devices checked above. The program's path arrives as $0, so the shell does
    // not split it, and as the last command of the pipeline it supplies the exit status.
    limited.start("/bin/sh",
                  {"-c", "ulimit -v 400000; head -c 2000000000 /dev/zero | \"$0\" import -",
                   TestSupport::binDir() + QStringLiteral("/corvane-cli")});
    ASSERT_TRUE(limited.waitForFinished(60000));
    EXPECT_EQ(limited.exitCode(), 1);
    EXPECT_TRUE(limited.readAllStandardError().contains(
        "corvane-cli import: cannot read standard input: there is not enough memory for it"));
}

// Whatever a command writes to standard output, a full disk there fails the run and says so.
TEST(CorvaneCliProgram, AFullDiskOnStandardOutputIsTold)
{
    QTemporaryDir config;
    // A closed sum: the import has nothing to tell of the table itself.
    const QString table =
        TestSupport::writeFile(config, "t.txt", "S\tA\tx\ty\tz\r1\t2\t30\t40\t30\r");
    // The first word of each list is the command's name, which the expected message below repeats.
    const QList<QStringList> commands = {
        {"import", table},
        {"templates"},
        {"render", "--no-template", "--format", "svg", "-o", "-", table},
    };
    for (const QStringList &args : commands) {
        std::unique_ptr<QProcess> process(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process->setProcessEnvironment(env);
        // Each write to /dev/full fails as if no space were left, so no disk has to be filled.
        process->setStandardOutputFile("/dev/full");
        process->start(TestSupport::binDir() + QStringLiteral("/corvane-cli"), args);
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 1) << args.join(' ').toStdString();
        const QByteArray err = process->readAllStandardError();
        // An exact match: the failed write must be the only thing reported, and under the name of
        // the command that ran.
        EXPECT_EQ(err, "corvane-cli " + args.first().toUtf8() +
                           ": cannot write standard output: the disk is full\n")
            << args.join(' ').toStdString();
    }
}

TEST(CorvaneCliProgram, RefusalExitsWithStatusOne)
{
    QTemporaryDir config;
    std::unique_ptr<QProcess> process(startCli({"import", "-"}, config.path()));
    ASSERT_TRUE(process->waitForStarted());
    // Two columns are too few for a triangle. The refusal is known from the in-process tests; here
    // it must also reach the exit code when the table comes from standard input.
    process->write("a\tb\r");
    process->closeWriteChannel();
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitCode(), 1);
    EXPECT_TRUE(process->readAllStandardError().contains("Bad data file!"));
    EXPECT_TRUE(process->readAllStandardOutput().isEmpty());
}

} // namespace
