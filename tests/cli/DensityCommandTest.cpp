// SPDX-License-Identifier: GPL-3.0-or-later
#include "DensityCommand.h"
#include "../analysis/LogisticNormal.h"
#include "CliRun.h"
#include "RenderCommand.h"
#include "TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>

namespace {

/// A table of count samples of a logistic-normal population, zeros of them with a zero Right.
QByteArray table(std::size_t count, std::size_t zeros = 0)
{
    QByteArray text("Sample\tAge\tTop\tLeft\tRight\n");
    const std::vector<IlrPoint> points = LogisticNormal{0.2, -0.1, 0.3, 0.1, 0.2}.draw(count, 9);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Parts p = Ilr::inverse(points[i]);
        // The first rows lose their right part while top and left stay as drawn, so those rows no
        // longer add up to 100; it is the zero that matters to the tests.
        const double right = i < zeros ? 0.0 : 100.0 * p.right;
        text += "s" + QByteArray::number(qulonglong(i)) + "\t1\t" +
                QByteArray::number(100.0 * p.top, 'f', 4) + "\t" +
                QByteArray::number(100.0 * p.left, 'f', 4) + "\t" +
                QByteArray::number(right, 'f', 4) + "\n";
    }
    return text;
}

// Calls the command's class directly and not through CorvaneCli, so the arguments start after the
// command's name.
CliRun density(const QStringList &args)
{
    CliRun run;
    QTextStream out(&run.out), err(&run.err);
    run.status = DensityCommand::run(args, out, err);
    return run;
}

// The underscore keeps the fixture's name apart from DensityCommand, the class these tests call.
class DensityCommand_ : public testing::Test
{
protected:
    DensityCommand_() { TestSupport::freshPreferences(); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        return TestSupport::writeFile(dir, name, bytes);
    }
    QTemporaryDir dir;
};

// Seven of the 2000 rows have a zero part, which has no logarithm and so no place in a log-ratio
// density. They are reported on the error stream while the run still succeeds and prints its
// curves.
TEST_F(DensityCommand_, WritesEveryVertexOfEveryCurveAsTabSeparatedPercent)
{
    const QString path = write("rocks.txt", table(2000, 7));
    const CliRun run =
        density({"--contours", "50,90", "--region", "mean:95", "--region", "samples:99", path});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("7 of 2000 samples left out")))
        << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1000);
    EXPECT_EQ(lines[0], QStringLiteral("level\tcurve\ttop\tleft\tright"));
    QStringList levels;
    std::map<QString, int> vertices;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 5) << lines[i].toStdString();
        // A level is noted when it differs from the row before. A level whose rows were split up
        // would appear twice in the list, so the comparison below checks grouping as well as
        // order.
        if (levels.isEmpty() || levels.back() != f[0])
            levels.append(f[0]);
        ++vertices[f[0]];
        EXPECT_EQ(f[1], QStringLiteral("0")) << "one curve a level for one population";
        const double top = f[2].toDouble(), left = f[3].toDouble(), right = f[4].toDouble();
        ASSERT_GT(top, 0.0);
        ASSERT_GT(left, 0.0);
        ASSERT_GT(right, 0.0);
        // The tight tolerance also tests the printed precision: parts rounded to four decimals
        // could miss 100 by about 0.0001.
        ASSERT_NEAR(top + left + right, 100.0, 1e-8);
    }
    EXPECT_EQ(levels, (QStringList{"50", "90", "mean:95", "samples:99"}));
    EXPECT_GE(vertices["mean:95"], 256);
    EXPECT_GE(vertices["samples:99"], 256);
}

// With neither --contours nor --region the levels are 50, 75, 90 and 95 and no region is drawn.
// The table has no zero parts, so the error stream must be empty.
TEST_F(DensityCommand_, WithoutCurveOptionsWritesTheUsualMassContours)
{
    const CliRun run = density({write("rocks.txt", table(500))});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    QStringList levels;
    for (const QString &line : run.out.split('\n', Qt::SkipEmptyParts).mid(1)) {
        const QString level = line.section('\t', 0, 0);
        if (levels.isEmpty() || levels.back() != level)
            levels.append(level);
    }
    EXPECT_EQ(levels, (QStringList{"50", "75", "90", "95"}));
}

struct DensityError
{
    const char *name;
    // TABLE and TINY stand for files that the test writes just before the run; other arguments are
    // passed as they are.
    QStringList args;
    const char *words;
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DensityErrors : public DensityCommand_, public testing::WithParamInterface<DensityError>
{
};

TEST_P(DensityErrors, FailWithAClearMessage)
{
    // The words are replaced in a copy here because the cases are built before a fixture, and with
    // it a temporary folder, exists.
    QStringList args = GetParam().args;
    for (QString &arg : args)
        if (arg == QLatin1String("TABLE"))
            arg = write("rocks.txt", table(50));
        else if (arg == QLatin1String("TINY"))
            arg = write("tiny.txt", table(2));
    const CliRun run = density(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("corvane-cli density: ")));
    EXPECT_TRUE(run.err.contains(QLatin1String(GetParam().words))) << run.err.toStdString();
}

// Bad values are tried at their edges: in "50,120" the message must quote the 120 and not the
// valid 50, and a bandwidth of 0 is refused. TINY holds two samples, too few for a density.
INSTANTIATE_TEST_SUITE_P(
    DensityCommand, DensityErrors,
    testing::ValuesIn(std::vector<DensityError>{
        DensityError{"NoTable", {}, "give the table"},
        DensityError{"TwoTables", {"TABLE", "TABLE"}, "one table"},
        DensityError{"ShareOutOfRange", {"--contours", "50,120", "TABLE"}, "\"120\""},
        DensityError{"ContoursWithoutValue", {"TABLE", "--contours"}, "needs a value"},
        DensityError{"UnknownRegion", {"--region", "median:50", "TABLE"}, "mean:LEVEL"},
        DensityError{"BadBandwidth", {"--bandwidth", "0", "TABLE"}, "--bandwidth"},
        DensityError{"UnknownOption", {"--colour", "TABLE"}, "unknown option"},
        DensityError{"TooFewSamples", {"TINY"}, "too few samples"},
        DensityError{"MissingTable", {"/nonexistent/rocks.txt"}, "rocks.txt"}}),
    TestSupport::CaseName());

TEST_F(DensityCommand_, RenderDrawsTheCurvesAndSaysWhatWasLeftOut)
{
    const QString path = write("rocks.txt", table(300, 4));
    const auto render = [&](QStringList extra, QString *errors) {
        // The number of extra arguments names the picture, plot0.png for the plain run and
        // plot6.png for the one with curves, so the second does not overwrite the first.
        const QString out = dir.filePath(QStringLiteral("plot%1.png").arg(extra.size()));
        QStringList args{"--no-template", "-o", out, path};
        args += extra;
        QString o, e;
        QTextStream os(&o), es(&e);
        EXPECT_EQ(RenderCommand::run(args, os, es), 0) << e.toStdString();
        *errors = e;
        return QImage(out);
    };
    QString plainErrors, curveErrors;
    const QImage plain = render({}, &plainErrors);
    const QImage curves = render(
        {"--contours", "50,90", "--region", "mean:95", "--region", "samples:95"}, &curveErrors);
    // Both runs read the same table with four zero rows. The plain plot says nothing about them;
    // the message belongs to the curves, and it names the series after the file, "rocks".
    EXPECT_TRUE(plainErrors.isEmpty());
    EXPECT_TRUE(curveErrors.contains(QStringLiteral("\"rocks\": 4 of 300 samples left out")))
        << curveErrors.toStdString();
    ASSERT_FALSE(plain.isNull());
    // Equal sizes come first, so that the difference checked next lies in the pixels and not in
    // the dimensions.
    ASSERT_EQ(plain.size(), curves.size());
    EXPECT_NE(plain, curves);

    QString o, e;
    QTextStream os(&o), es(&e);
    // A level of 0 is outside the range for a region, and the render command refuses it with a
    // message naming the option.
    EXPECT_EQ(RenderCommand::run({"--region", "mean:0", "-o", dir.filePath("x.png"), path}, os, es),
              1);
    EXPECT_TRUE(e.contains(QStringLiteral("--region"))) << e.toStdString();
}

} // namespace
