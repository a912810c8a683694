// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvaneCli.h"
#include "FailingAllocations.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Allocations this large or larger fail: the table's text, its point lists, the canvas's list
// and the picture, not the small blocks Qt lives on.
constexpr std::size_t kLarge = 64 * 1024;

struct CommandCase
{
    const char *name;
    QStringList args; // before -o OUT TABLE
    const char *output;
};

class CliOutOfMemory : public testing::TestWithParam<CommandCase>
{
protected:
    CliOutOfMemory()
    {
        TestSupport::freshPreferences();
        QByteArray text = "Sample\tDepth\tA\tB\tC\n";
        for (int i = 0; i < 20000; ++i)
            text += "s" + QByteArray::number(i) + "\t" + QByteArray::number(i) + "\t1\t2\t3\n";
        table = TestSupport::writeFile(dir, "large.txt", text);
        output = dir.filePath(QString::fromLatin1(GetParam().output));
    }

    int run(QString *errors)
    {
        QByteArray out;
        QString err;
        QTextStream outStream(&out), errStream(&err);
        const int status = CorvaneCli(outStream, errStream)
                               .run(GetParam().args + QStringList{"-o", output, table});
        errStream.flush();
        *errors = err;
        return status;
    }

    QTemporaryDir dir;
    QString table;
    QString output;
};

TEST_P(CliOutOfMemory, EveryFailedAllocationIsAnErrorThatWritesNothing)
{
    const QString command = GetParam().args.first();
    // Every large allocation the command makes fails in turn, until it needs no more.
    std::size_t after = 0;
    for (;; ++after) {
        QString errors;
        int status = 0;
        {
            FailingAllocations failing(kLarge, after);
            status = run(&errors);
        }
        if (status == 0)
            break;
        ASSERT_EQ(status, 1) << "failing after " << after;
        // Reading the table says so in its own words; any later step in the tool's.
        EXPECT_TRUE(errors.startsWith("corvane-cli " + command + ": ") &&
                    errors.contains("not enough memory", Qt::CaseInsensitive))
            << "failing after " << after << ": " << errors.toStdString();
        EXPECT_FALSE(QFile::exists(output)) << "failing after " << after;
    }
    // The table's text, its points, the styling and the canvas at least.
    EXPECT_GE(after, 4u);
    EXPECT_TRUE(QFile::exists(output));
}

INSTANTIATE_TEST_SUITE_P(CorvaneCli, CliOutOfMemory,
                         testing::ValuesIn(std::vector<CommandCase>{
                             CommandCase{"New", {"new", "--no-template"}, "large.corvane"},
                             CommandCase{"Render", {"render", "--no-template"}, "large.png"}}),
                         TestSupport::CaseName());

} // namespace
