// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostileTemplates.h"
#include "CliRun.h"
#include "TestSupport.h"
#include "document/DocumentFile.h"
#include "document/MyDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the real corvane-cli as a child process on crafted PDF templates and judges it from
// outside, by its exit, time, memory, standard error and output file. The parameterised test
// accepts either a drawing or a refusal for each template, while the last test pins the exact
// outcome for one template stored in a document. Both build the document in this process with
// MyDocument, write it to a temporary folder and pass its path to the tool.
class HostileTemplateInTheTool : public testing::TestWithParam<HostileTemplates::Template>
{
};

// corvane-cli draws each crafted template into every output, given as a template file and
// stored in a document: each run ends within 12 s, by itself, with a drawing or a message, the
// tool and its helper within 1 GiB together.
TEST_P(HostileTemplateInTheTool, EndsInTimeWithADrawingOrAMessage)
{
    QTemporaryDir dir;
    const QByteArray bytes = GetParam().pdf();
    const QString pdf = TestSupport::writeFile(dir, "template.pdf", bytes);
    MyDocument saved;
    // The same bytes go into the document, so the file route and the stored route meet the same
    // template.
    saved.plotWindowArray() = TemplateRecord{"Hostile", "Not in the library", bytes};
    const QString document = TestSupport::writeFile(
        dir, "stored.corvane", saved.dataRepresentationOfType(DocumentFile::kTypeName));
    // One empty configuration folder serves all six runs and keeps the user's own preferences out
    // of them.
    QTemporaryDir config;
    for (const QString type : {"png", "pdf", "svg"}) {
        const QString output = dir.filePath("plot." + type);
        for (const QStringList &args : {QStringList{"render", "--template-file", pdf, "-o", output,
                                                    kExamples + "basalts.txt"},
                                        QStringList{"render", "-o", output, document}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            // Both argument lists write to the same path, so a drawing left by the first run would
            // mislead the checks on the second.
            QFile::remove(output);
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_CONFIG_HOME", config.path());
            env.insert("QT_QPA_PLATFORM", "offscreen");
            process.setProcessEnvironment(env);
            QElapsedTimer clock;
            // Started before the process, so the 12 s include its start-up.
            clock.start();
            process.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"), args);
            ASSERT_TRUE(process.waitForStarted());
            // Needs a process id, which exists only once the start has succeeded.
            HostileTemplates::PeakMemory memory(process.processId());
            // The wait is longer than the 12 s allowed, so a run of 20 s still finishes and fails
            // on its measured time; one beyond 30 s ends this test at once.
            ASSERT_TRUE(process.waitForFinished(30000));
            const qint64 peak = memory.stop();
            EXPECT_LT(clock.elapsed(), 12000);
            EXPECT_LT(peak, qint64(1) << 30);
            // Comes before the exit code is used, because that code means nothing after a crash.
            ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << "killed by a signal";
            // Reading empties the channel, so the text is kept for both the message check and the
            // line check.
            const QString err = QString::fromUtf8(process.readAllStandardError());
            // Success does not require a silent standard error: a refused stored template may be
            // replaced by the plain triangle, with a line saying so.
            if (process.exitCode() == 0) {
                EXPECT_GT(QFileInfo(output).size(), 0);
            } else {
                EXPECT_TRUE(err.startsWith("corvane-cli render: cannot use ")) << err.toStdString();
                // A refusal must not leave a partial or empty drawing behind.
                EXPECT_FALSE(QFile::exists(output));
            }
            // Every line is the tool's own.
            for (const QString &line : err.split('\n', Qt::SkipEmptyParts))
                EXPECT_TRUE(line.startsWith("corvane-cli render: ")) << line.toStdString();
        }
    }
}

// Each template is a case of its own and starts six processes: three formats, each by two routes.
INSTANTIATE_TEST_SUITE_P(HostileTemplates, HostileTemplateInTheTool,
                         testing::ValuesIn(HostileTemplates::all()), TestSupport::CaseName());

TEST(HostileTemplates, ADocumentWhoseTemplateIsRefusedIsDrawnOverThePlainTriangleAndSaysWhy)
{
    QTemporaryDir dir;
    MyDocument saved;
    saved.plotWindowArray() =
        TemplateRecord{"Hostile", "Not in the library", HostileTemplates::nestedForms()};
    const QString document = TestSupport::writeFile(
        dir, "stored.corvane", saved.dataRepresentationOfType(DocumentFile::kTypeName));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"),
                  {"render", "-o", dir.filePath("plot.png"), document});
    ASSERT_TRUE(process.waitForFinished(30000));
    // The refusal costs only the template, not the drawing, so the run still counts as a success.
    EXPECT_EQ(process.exitCode(), 0);
    // Compared whole, so an extra line from the tool or a library fails the test too.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "corvane-cli render: the template stored in " + document +
                  " cannot be used: its forms nest more than 16 deep; the plain triangle is "
                  "drawn instead\n");
    // Loading the image proves that it decodes, which a check of the file's size would not.
    EXPECT_FALSE(QImage(dir.filePath("plot.png")).isNull());
}

} // namespace
