// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderCommand.h"
#include "CliRun.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poppler-qt6.h>
#include <vector>

namespace {

/// Fresh preferences whose plot library is the factory one of the build tree.
void freshLibrary()
{
    // The preferences are reset before the library path is set, so the path is written into the
    // fresh set rather than into the old one.
    TestSupport::freshPreferences();
    UserDefaults::standardUserDefaults().setObject(
        TestSupport::buildShare() + QStringLiteral("/Earth Sciences"), QStringLiteral("libString"));
}

// Makes n points whose Top, Left and Right add up to 100: point 2 has 12, 30 and 58, and its
// height is its index, 2. The points are allocated here and leave with the returned set; nothing
// in this function deletes them.
DataSet dataSet(int n)
{
    DataSet set;
    set.title = QStringLiteral("made in the test");
    set.columnNames = {"Sample", "Depth", "Top", "Left", "Right"};
    for (int i = 0; i < n; ++i) {
        auto *point = new DataPoint;
        point->setHeight(DecimalNumber::fromFloat(float(i)));
        point->setTop(DecimalNumber::fromFloat(10.0f + i));
        point->setLeft(DecimalNumber::fromFloat(30.0f));
        point->setRight(DecimalNumber::fromFloat(60.0f - i));
        set.points.push_back(point);
    }
    return set;
}

// Runs the command in this process with strings in place of its two output streams and returns its
// exit status. What it writes to the output stream is dropped. *errors is replaced, not appended
// to, so one string can serve several calls in a row.
int cliStatus(const QStringList &args, QString *errors = nullptr)
{
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int status = RenderCommand::run(args, outStream, errStream);
    if (errors)
        *errors = err;
    return status;
}

// Two input tables have to end up on a single page, and the page is then checked three ways: by
// its raw bytes, by the text Poppler extracts and by the pixels of a rendering.
TEST(RenderCommand, PDFIsOnePageOfTheCanvasWithoutBackgroundTemplateStillVector)
{
    freshLibrary();
    QTemporaryDir dir;
    const QString out = dir.filePath("plot.pdf");
    ASSERT_EQ(
        cliStatus({"--grid", "-o", out, kExamples + "basalts.txt", kExamples + "sediments.txt"}),
        0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    // An embedded bitmap would bring this entry into the file, so its absence shows that the plot
    // was not flattened into an image.
    EXPECT_FALSE(pdf.contains("/Subtype /Image"));
    auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->numPages(), 1);
    EXPECT_EQ(document->page(0)->pageSizeF(), QSizeF(340, 340));
    EXPECT_TRUE(document->page(0)->text(QRectF()).contains("basalts")) << "legend text is text";
    // Poppler otherwise paints the paper colour under the page, which would make the whole raster
    // opaque and hide whether the PDF has a background of its own.
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    // At 72 dpi one pixel is one PDF point, so the 340 by 340 page gives a raster of the same size
    // and page positions can be used as pixel positions.
    const QImage raster = document->page(0)->renderToImage(72, 72);
    // A spot near the bottom right corner, where nothing is drawn, has to stay fully transparent.
    EXPECT_EQ(qAlpha(raster.pixel(330, 330)), 0);
    // Image rows count from the top, so a point 97 above the bottom edge of the page is row 340 -
    // 97 = 243.
    EXPECT_GT(qAlpha(raster.pixel(163, 340 - 97)), 0) << "the template's base";
}

struct OutputCase
{
    const char *name;
    const char *file;
    QStringList options;
    // Left invalid, as QSize() is, for output that is not a bitmap; the test then looks for SVG
    // markup instead of comparing pixels.
    QSize size;
};
class RenderOutputs : public testing::TestWithParam<OutputCase>
{
};

// Calls takeOptions and render one after the other instead of run, so that the plot can be made
// from data sets built in memory while the output type still comes from the file name given to -o.
TEST_P(RenderOutputs, WritesTheOutputByItsExtension)
{
    freshLibrary();
    QTemporaryDir dir;
    RenderOptions options;
    QStringList args = GetParam().options;
    // The input name is there for the option parser; the test creates no such file, and the sets
    // handed to render take its place.
    args << "-o" << dir.filePath(GetParam().file) << "input.txt";
    // Both takeOptions and render return an error text, and an empty one means success.
    ASSERT_EQ(RenderCommand::takeOptions(args, options), QString());
    std::vector<DataSet> sets;
    sets.push_back(dataSet(5));
    sets.push_back(dataSet(3));
    ASSERT_EQ(RenderCommand::render(std::move(sets), options), QString());
    QFile file(dir.filePath(GetParam().file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (GetParam().size.isValid()) {
        const QImage image = QImage::fromData(data, "PNG");
        // Data that could not be decoded gives a null image of size 0 by 0, which fails here as
        // well.
        EXPECT_EQ(image.size(), GetParam().size);
        // Two pixels in from the top right corner, (338, 2) on the 340 canvas, is clear of the
        // plot. A PNG is white there, whereas the PDF test wants its empty areas transparent.
        EXPECT_EQ(image.pixel(image.width() - 2, 2), qRgb(255, 255, 255)) << "the screen's white";
    } else {
        EXPECT_TRUE(data.contains("<svg"));
    }
}

// Without --canvas the bitmap is 340 pixels square, the same as the PDF page in points; --canvas
// 680 doubles both sides. The last argument names the instances.
INSTANTIATE_TEST_SUITE_P(
    RenderCommand, RenderOutputs,
    testing::ValuesIn(std::vector<OutputCase>{
        OutputCase{"Png", "plot.png", {"--no-template"}, QSize(340, 340)},
        OutputCase{"PngCanvas", "plot.png", {"--canvas", "680", "--link"}, QSize(680, 680)},
        OutputCase{"Svg", "plot.svg", {"--gradient", "position"}, QSize()}}),
    TestSupport::CaseName());

struct ErrorCase
{
    const char *name;
    QStringList args;
    // A part of the expected error text, not the whole of it, so a case can be as strict as it
    // needs to be.
    const char *message;
};
class RenderErrors : public testing::TestWithParam<ErrorCase>
{
};

// Goes through the whole command, because both the exit status 1 and the text on the error stream
// are part of what a caller sees.
TEST_P(RenderErrors, FailWithAClearMessage)
{
    freshLibrary();
    QString errors;
    EXPECT_EQ(cliStatus(GetParam().args, &errors), 1);
    EXPECT_TRUE(errors.contains(GetParam().message)) << errors.toStdString();
}

// Apart from the first, the cases name an in.txt that the test does not create and still expect
// another complaint, so bad options, templates and outputs have to be reported ahead of the
// unreadable input. "../Blank" has the FOLDER/TITLE form and is refused as unknown, while "Blank"
// alone is refused for its form.
INSTANTIATE_TEST_SUITE_P(
    RenderCommand, RenderErrors,
    testing::ValuesIn(std::vector<ErrorCase>{
        ErrorCase{"MissingInput", {"-o", "/tmp/x.png", "/nonexistent/in.txt"}, "cannot read"},
        ErrorCase{"UnknownTemplate",
                  {"--template", "Nope/Blank", "-o", "/tmp/x.png", "in.txt"},
                  "unknown template"},
        ErrorCase{"TemplateOutOfTheLibrary",
                  {"--template", "../Blank", "-o", "/tmp/x.png", "in.txt"},
                  "unknown template"},
        ErrorCase{"UnwritableOutput", {"-o", "/nonexistent/x.png", "in.txt"}, "cannot write"},
        ErrorCase{"TemplateWithoutItsFolder",
                  {"--template", "Blank", "-o", "/tmp/x.png", "in.txt"},
                  "corvane-cli render: --template takes FOLDER/TITLE"},
        ErrorCase{"TemplateIsADevice",
                  {"--template-file", "/dev/zero", "-o", "/tmp/x.png", "in.txt"},
                  "corvane-cli render: cannot read the template \"/dev/zero\": it is a device"},
        ErrorCase{"UnknownType", {"-o", "/tmp/x.gif", "in.txt"}, "output type"},
        ErrorCase{"BadGradient",
                  {"--gradient", "age", "-o", "/tmp/x.png", "in.txt"},
                  "height or position"},
        ErrorCase{
            "BadGridColor", {"--grid-color", "red", "-o", "/tmp/x.png", "in.txt"}, "#RRGGBB"}}),
    TestSupport::CaseName());

TEST(RenderCommand, OutputIsNeverOneOfItsInputs)
{
    freshLibrary();
    QTemporaryDir dir;
    const QByteArray table = "S\tA\tx\ty\tz\r1\t2\t3\t4\t5\r";
    // The table is named .pdf so that it can also be given as the output: the refusal then comes
    // from the comparison of files and not from an unsupported output type.
    const QString input = TestSupport::writeFile(dir, "t.pdf", table);
    QFile::copy(TestSupport::buildShare() + QStringLiteral("/Earth Sciences/Blank/Blank.pdf"),
                dir.filePath("template.pdf"));
    const QString templateFile = dir.filePath("template.pdf");
    // Reads the copied template at once, before a command runs, to compare with later. If the copy
    // or the opening failed the result is empty, and the assertion below stops the test.
    const QByteArray templateBytes = [&] {
        QFile file(templateFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(templateBytes.isEmpty());
    // The link has a path of its own but leads to the template, so comparing path names would not
    // be enough to notice that they are one file.
    QFile::link(templateFile, dir.filePath("link.pdf"));
    const QList<QStringList> cases = {
        {"-o", input, input},
        {"--template-file", templateFile, "-o", templateFile, input},
        {"--template-file", templateFile, "-o", dir.filePath("link.pdf"), input},
    };
    for (const QStringList &args : cases) {
        QString errors;
        EXPECT_EQ(cliStatus(args, &errors), 1) << args.join(' ').toStdString();
        EXPECT_TRUE(errors.contains("is the same file as the input")) << errors.toStdString();
    }
    // An error status alone would not show that the files survived; reading them back proves that
    // the output was not opened and emptied before the refusal.
    QFile in(input), tpl(templateFile);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && tpl.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), table);
    EXPECT_EQ(tpl.readAll(), templateBytes);
}

TEST(RenderCommand, TheInputAMessageIsAboutIsNamed)
{
    freshLibrary();
    QTemporaryDir dir;
    const QString good = TestSupport::writeFile(dir, "good.txt", "S\tA\tx\ty\tz\r1\t2\t3\t4\t5\r");
    // A header with three columns and no rows, which makes a readable table without points.
    const QString empty = TestSupport::writeFile(dir, "empty.txt", "x\ty\tz\r");
    const QString out = dir.filePath("plot.png");
    QString errors;
    // The folder stands between two good inputs, so the message has to pick out the right one
    // rather than the first or the last.
    EXPECT_EQ(cliStatus({"--no-template", "-o", out, good, dir.path(), good}, &errors), 1);
    EXPECT_EQ(errors, "corvane-cli render: cannot read the table \"" + dir.path() +
                          "\": it is a folder, not a file\n");
    // Reading /dev/zero would go on without end, so it has to be recognised as a device before its
    // contents are read.
    EXPECT_EQ(cliStatus({"--no-template", "-o", out, good, "/dev/zero"}, &errors), 1);
    EXPECT_TRUE(errors.contains("\"/dev/zero\": it is a device")) << errors.toStdString();
    // A table without points is drawn as an empty series, and said so.
    EXPECT_EQ(cliStatus({"--no-template", "-o", out, good, empty}, &errors), 0);
    EXPECT_EQ(errors, "corvane-cli render: no points in \"" + empty +
                          "\": no row has usable Top, Left and Right values\n");
}

// Runs the real program, since the bytes that reach standard output matter here and a text stream
// inside this process would not show them.
TEST(RenderCommand, StandardOutputHoldsThePlotAlone)
{
    freshLibrary();
    QTemporaryDir dir;
    const QString input = TestSupport::writeFile(dir, "t.txt", "S\tA\tx\ty\tz\r1\t2\t3\t4\t5\r");
    // The bytes that a file of each format begins with.
    const QList<QPair<QString, QByteArray>> formats = {
        {"png", "\x89PNG"}, {"pdf", "%PDF-"}, {"svg", "<?xml"}};
    for (const auto &[format, start] : formats) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child at an empty configuration folder, so the settings of whoever runs the
        // tests do not change the result.
        env.insert("XDG_CONFIG_HOME", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"),
                      {"render", "--no-template", "--format", format, "-o", "-", input});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // Looking at the very start catches a message printed ahead of the plot, which would spoil
        // the file for a program reading the pipe.
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(start)) << format.toStdString();
    }
    QProcess symbols;
    symbols.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"), {"symbols", "-o", "-"});
    ASSERT_TRUE(symbols.waitForFinished(60000));
    EXPECT_EQ(symbols.exitCode(), 0);
    EXPECT_TRUE(symbols.readAllStandardOutput().startsWith("\x89PNG"));
    QString errors;
    // "-" has no extension to tell the type from, so without --format the command has to fail and
    // name the missing option.
    EXPECT_EQ(cliStatus({"-o", "-", input}, &errors), 1);
    EXPECT_TRUE(errors.contains("--format")) << errors.toStdString();
}

TEST(RenderCommand, TemplatesListsTheLibrary)
{
    freshLibrary();
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    EXPECT_EQ(RenderCommand::templates({}, outStream, errStream), 0) << err.toStdString();
    // Split into lines so that the entry must match a whole line; the FOLDER/TITLE form is the one
    // --template takes.
    EXPECT_TRUE(out.split('\n').contains("Blank/Blank"));
}

} // namespace

// The tool never needs a display: a stale one, or a platform that cannot start, is no reason
// to fail.
TEST(RenderCommand, RunsWithoutADisplayWhateverTheEnvironmentSays)
{
    freshLibrary();
    QTemporaryDir dir;
    const QString input = TestSupport::writeFile(dir, "t.txt", "S\tA\tx\ty\tz\n1\t2\t3\t4\t5\n");
    const QString out = dir.filePath("plot.png");
    struct Environment
    {
        const char *name;
        // Settings written as NAME=VALUE, put into the child's environment after the inherited
        // display variables are taken out.
        QStringList set;
    };
    // A display number no server here takes (the X tests run theirs beside this one).
    const Environment environments[] = {
        {"a stale X display", {"DISPLAY=:9471"}},
        {"a stale Wayland display", {"WAYLAND_DISPLAY=corvane-none", "XDG_RUNTIME_DIR=/nowhere"}},
        {"the X platform chosen, its display stale", {"DISPLAY=:9471", "QT_QPA_PLATFORM=xcb"}},
        {"the offscreen platform chosen", {"DISPLAY=:9471", "QT_QPA_PLATFORM=offscreen"}},
    };
    for (const Environment &e : environments) {
        // The file of the previous round would otherwise satisfy the image check at the end even
        // if this round wrote nothing.
        QFile::remove(out);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Cleared first, so that a case without one of these variables really runs without it,
        // whatever the session of the tester has set.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert("XDG_CONFIG_HOME", dir.path());
        // Splits at the first equals sign: "DISPLAY=:9471" gives DISPLAY and ":9471", and a value
        // could itself contain further equals signs.
        for (const QString &setting : e.set)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"),
                      {"render", "--no-template", "-o", out, input});
        ASSERT_TRUE(process.waitForFinished(60000)) << e.name;
        // Checked apart from the exit code, which means nothing after a crash.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << e.name;
        EXPECT_EQ(process.exitCode(), 0) << e.name;
        // Even a warning from the platform plugin counts as a failure, although the plot may have
        // been written.
        EXPECT_EQ(process.readAllStandardError(), QByteArray()) << e.name;
        // When the plot goes to a file, standard output carries the path of that file and a line
        // end.
        EXPECT_EQ(process.readAllStandardOutput(), (out + "\n").toUtf8()) << e.name;
        EXPECT_FALSE(QImage(out).isNull()) << e.name;
    }
}
