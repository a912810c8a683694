// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliRun.h"
#include "CorvaneCli.h"
#include "RenderCommand.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include <algorithm>

namespace {

// Runs the classify command inside the test process, on example templates and on template files
// written on the spot, and checks the exact table it prints or the message it fails with. The
// fixture points the library setting at the built share folder before a test body runs. run()
// collects the status and both streams of a call; classify() builds on it for calls that must
// succeed, saving the table to a file first. The last test lists the templates and checks a
// rendered page by its pixels.
const QString kLibrary = TestSupport::buildShare() + QStringLiteral("/Earth Sciences");

class ClassifyCommand : public testing::Test
{
protected:
    ClassifyCommand()
    {
        TestSupport::freshPreferences();
        // The value comes first and the key second. It is set after freshPreferences(), so this
        // library is the one that names such as "Igneous/AFM" are looked up in.
        UserDefaults::standardUserDefaults().setObject(kLibrary, QStringLiteral("libString"));
    }

    CliRun run(QStringList args)
    {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const int status = CorvaneCli(outStream, errStream).run(args);
        outStream.flush();
        errStream.flush();
        return CliRun{status, out, err};
    }
    // Puts the options before the table's path. The status check is an EXPECT because gtest's
    // ASSERT macros need a function returning void; after a failure the caller still compares
    // whatever was printed.
    QString classify(const QStringList &options, const QByteArray &table)
    {
        const CliRun r = run(QStringList{"classify"} + options +
                             QStringList{TestSupport::writeFile(dir, "table.txt", table)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return r.out;
    }

    QTemporaryDir dir;
};

// Soil analyses in whole percent, several exactly on the limits; rows stay sorted by depth.
const QByteArray kSoils = "Horizon\tDepth\tClay\tSand\tSilt\r\n"
                          "Ap\t10\t27\t40\t33\r\n"
                          "Bt\t40\t40\t0\t60\r\n"
                          "C\t90\t7\t52\t41\r\n"
                          "A\t5\t3\t92\t5\r\n"
                          "Bw\t25\t0.6\t0.0\t0.4\r\n";

// Input lines end in CR LF and output lines in CR alone. Depths 10, 40, 90, 5, 25 come out as 5,
// 10, 25, 40, 90. Bw sums to 1 and not to 100: 0.6, 0.0, 0.4 counts as 60 % clay and 40 % silt,
// hence Clay, yet the row keeps its own numbers, with 0.0 shortened to 0.
TEST_F(ClassifyCommand, AddsTheFieldOfEverySample)
{
    const QStringList usda{"--template", "Soils and sediments/USDA soil texture"};
    EXPECT_EQ(classify(usda, kSoils), "Horizon\tDepth\tClay\tSand\tSilt\tField\r"
                                      "A\t5\t3\t92\t5\tSand\r"
                                      "Ap\t10\t27\t40\t33\tClay loam\r"
                                      "Bw\t25\t0.6\t0\t0.4\tClay\r"
                                      "Bt\t40\t40\t0\t60\tSilty clay\r"
                                      "C\t90\t7\t52\t41\tLoam\r");
    // With --code the same fields are found and just the text of the last column changes; its
    // heading stays Field.
    EXPECT_EQ(classify(usda + QStringList{"--code"}, kSoils),
              "Horizon\tDepth\tClay\tSand\tSilt\tField\r"
              "A\t5\t3\t92\t5\tS\r"
              "Ap\t10\t27\t40\t33\tCL\r"
              "Bw\t25\t0.6\t0\t0.4\tC\r"
              "Bt\t40\t40\t0\t60\tSiC\r"
              "C\t90\t7\t52\t41\tL\r");
}

// A sample outside the fields is no error: f1 keeps its row and ends in a tab with nothing after
// it, so the column count stays the same, and the status is still 0.
TEST_F(ClassifyCommand, LeavesTheFieldEmptyWhereNoneHoldsTheSample)
{
    EXPECT_EQ(classify({"--template", "Minerals/Feldspar"},
                       "S\tH\tOr\tAb\tAn\nf1\t1\t30\t40\t30\nf2\t2\t2\t60\t38\n"),
              "S\tH\tOr\tAb\tAn\tField\rf1\t1\t30\t40\t30\t\rf2\t2\t2\t60\t38\tAndesine\r");
}

// The fallback keeps the column filled when --code is given. In the QAP diagram g1 has P 10 of A +
// P 70, about 14 %, and gets 3a; g2 has 70 of 90, about 78 %, and gets 9*.
TEST_F(ClassifyCommand, CodesFallBackToNamesWhereADiagramHasNone)
{
    EXPECT_EQ(
        classify({"--template", "Igneous/AFM", "--code"}, "S\tH\tF\tA\tM\nb1\t1\t60\t20\t20\n"),
        "S\tH\tF\tA\tM\tField\rb1\t1\t60\t20\t20\tTholeiitic series\r");
    EXPECT_EQ(classify({"--template", "Igneous/QAP plutonic", "--code"},
                       "S\tH\tQ\tA\tP\ng1\t1\t30\t60\t10\ng2\t2\t10\t20\t70\n"),
              "S\tH\tQ\tA\tP\tField\rg1\t1\t30\t60\t10\t3a\rg2\t2\t10\t20\t70\t9*\r");
}

// A user's own template: a PDF with its fields file beside it, or the fields file alone.
TEST_F(ClassifyCommand, TakesAUsersOwnTemplateAndFields)
{
    // Polygon corners are given as top, left, right in percent: [0, 100, 0] is the left corner and
    // [0, 50, 50] the middle of the base. Right half has no code, to exercise the fallback to the
    // name.
    const QByteArray fields = R"({"name": "halves", "apices": {"top": "A", "left": "B",
        "right": "C"}, "fields": [
        {"name": "Left half", "code": "LH", "polygon": [[0, 100, 0], [0, 50, 50], [100, 0, 0]]},
        {"name": "Right half", "polygon": [[0, 50, 50], [0, 0, 100], [100, 0, 0]]}]})";
    TestSupport::writeFile(dir, "Halves.json", fields);
    QFile::copy(kLibrary + "/Blank/Blank.pdf", dir.filePath("Halves.pdf"));
    // Sample s has B 60 over C 30 and falls left, t has 30 under 60 and falls right. Sample u,
    // with 25 and 25, lies on the shared edge and is expected in Left half, the field listed
    // first.
    const QByteArray table =
        "S\tH\tA\tB\tC\ns\t1\t10\t60\t30\nt\t2\t10\t30\t60\nu\t3\t50\t25\t25\n";
    const QString expected = "S\tH\tA\tB\tC\tField\rs\t1\t10\t60\t30\tLH\rt\t2\t10\t30\t60\tRight "
                             "half\ru\t3\t50\t25\t25\tLH\r";
    for (const QString &path : {dir.filePath("Halves.pdf"), dir.filePath("Halves.json")})
        EXPECT_EQ(classify({"--template-file", path, "--code"}, table), expected);
}

TEST_F(ClassifyCommand, RefusesTemplatesWithoutFieldsClearly)
{
    const QString table = TestSupport::writeFile(dir, "t.txt", "s\t1\t1\t1\t1\r\n");
    TestSupport::writeFile(dir, "Empty.json", R"({"name": "e", "fields": []})");
    // The first corner adds up to 150, which is what the "does not sum to 100" case relies on.
    TestSupport::writeFile(dir, "Broken.json", R"({"name": "b", "fields": [{"name": "x",
        "polygon": [[50, 50, 50], [0, 100, 0], [0, 0, 100]]}]})");
    // Each message is a fragment looked for in the error text. The first case names no template
    // and so ends at the default one, Blank/Blank. "../Igneous/AFM" checks that a name cannot
    // climb out of the library folder.
    const struct
    {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"classify", table}, "the template \"Blank/Blank\" has no fields to classify by"},
        {{"classify", "--template", "Blank/Blank", table}, "no file"},
        {{"classify", "--template", "Igneous/QAPF", table}, "unknown template \"Igneous/QAPF\""},
        {{"classify", "--template", "../Igneous/AFM", table}, "unknown template"},
        {{"classify", "--template-file", dir.filePath("none.pdf"), table}, "cannot read"},
        {{"classify", "--template-file", dir.filePath("Empty.json"), table}, "holds no fields"},
        {{"classify", "--template-file", dir.filePath("Broken.json"), table},
         "does not sum to 100"},
        {{"classify", "--template", "Igneous/AFM", "--template-file", "x.pdf", table},
         "only one of"},
        {{"classify", "--template", "Igneous/AFM", dir.filePath("missing.txt")}, "no such file"},
        {{"classify", "--template", "Igneous/AFM", "--colour", table}, "unknown option"},
        {{"classify", "--template", "Igneous/AFM"}, "give one TABLE"},
    };
    for (const auto &c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        // A refused run must leave standard output empty, so that a script reading it gets no
        // partial table.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message)))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

TEST_F(ClassifyCommand, TemplatesListsEveryDiagramOnceAndRenderDrawsOverThem)
{
    const CliRun listed = run({"templates"});
    ASSERT_EQ(listed.status, 0);
    const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    for (const char *name :
         {"Soils and sediments/USDA soil texture", "Soils and sediments/Folk gravel-sand-mud",
          "Soils and sediments/Folk sand-silt-clay", "Soils and sediments/Shepard sand-silt-clay",
          "Sandstones/Folk sandstone QFR", "Igneous/QAP plutonic", "Igneous/AFM",
          "Igneous/Pyroclastic", "Minerals/Feldspar", "Blank/Blank"})
        EXPECT_EQ(lines.count(QLatin1String(name)), 1) << name;
    // Together with the ten names found once each above, a total of ten lines means that nothing
    // else is listed.
    EXPECT_EQ(lines.size(), 10);

    const QString out = dir.filePath("soils.pdf");
    const QString table = TestSupport::writeFile(dir, "soils.txt", kSoils);
    const CliRun rendered =
        run({"render", "--template", "Soils and sediments/USDA soil texture", "-o", out, table});
    ASSERT_EQ(rendered.status, 0) << rendered.err.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto document = Poppler::Document::loadFromData(file.readAll());
    ASSERT_TRUE(document);
    // The plot draws the template's limits: the clay 40 % line of the clay loams, at clay 40,
    // sand 32.5, silt 27.5 (page x 42 + 121.0 x (0.4 + 0.55), y 97 + 209.58 x 0.4).
    document->setRenderHint(Poppler::Document::IgnorePaperColor);
    // 288 dots per inch make 4 pixels a point. As the paper colour is ignored, unpainted pixels
    // stay transparent and alpha measures the ink.
    const QImage image = document->page(0)->renderToImage(288, 288);
    const QPointF onLimit(42.0 + 209.58 / 1.732 * 0.95, 97.0 + 209.58 * 0.4);
    int ink = 0;
    // The point (156.95, 180.83) becomes column 627 and row 636, the subtraction from 340 turning
    // the upward page axis into downward rows. Three rows either way, 0.75 points, absorb rounding
    // and the line's soft edge.
    for (int dy = -3; dy <= 3; ++dy)
        ink = std::max(
            ink, qAlpha(image.pixel(int(onLimit.x() * 4), int((340 - onLimit.y()) * 4) + dy)));
    EXPECT_GT(ink, 128);
}

} // namespace
