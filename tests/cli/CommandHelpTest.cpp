// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandHelp.h"
#include "CliRun.h"
#include "CorvaneCli.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Checks that the tool's help texts, its usage text and its manual page agree, and that they go to
// the right stream. Two of the tests walk CommandHelp::commands(), so a command added there is
// checked without a change here. run() calls the tool inside the test process. manualSections()
// cuts the manual's source into one text per command, and optionsIn() pulls option names out of a
// help text or a manual section, so that the two can be compared as sets.
CliRun run(const QStringList &args)
{
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int status = CorvaneCli(outStream, errStream).run(args);
    outStream.flush();
    errStream.flush();
    return CliRun{status, out, err};
}

/// The manual page's text, section by command: what follows ".SS COMMAND" up to the next
/// subsection or section, without roff's font changes and with plain hyphens.
QMap<QString, QString> manualSections()
{
    // A manual that cannot be opened gives an empty map, and the test that uses it then stops at
    // its first missing section.
    QFile file(QStringLiteral(CORVANE_CLI_MANUAL));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << CORVANE_CLI_MANUAL;
    QMap<QString, QString> sections;
    // Null while the lines belong to no command. It is set anew whenever an entry is added, so it
    // does not rely on an older place in the map.
    QString *current = nullptr;
    static const QRegularExpression fonts(QStringLiteral(R"(\\f[BIRP])"));
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Both replacements must come before the text is stored, since the option patterns expect
        // plain text: \fB\-\-json\fR becomes --json.
        line.replace(QLatin1String("\\-"), QLatin1String("-")).remove(fonts);
        if (line.startsWith(QLatin1String(".SH"))) {
            current = nullptr;
        } else if (line.startsWith(QLatin1String(".SS "))) {
            // Takes the first word after the four characters of ".SS ", so ".SS new [OPTION]"
            // opens the section "new". The entry exists even if no text follows.
            current = &sections[line.mid(4).section(QLatin1Char(' '), 0, 0)];
        } else if (current) {
            current->append(line + QLatin1Char('\n'));
        }
    }
    return sections;
}

QSet<QString> optionsIn(const QString &text, const QRegularExpression &pattern)
{
    QSet<QString> options;
    for (const QRegularExpressionMatch &m : pattern.globalMatch(text))
        options.insert(m.captured(1));
    return options;
}

// An option anywhere in a text; an option the short help lists (an indented first word);
// an option the manual page lists (the first word after .TP).
const QRegularExpression kMentioned(QStringLiteral(R"((?<![\w-])(--?[a-z][a-z-]*))"));
// Exactly two spaces must precede the option, so deeper indented text does not count. Of a line "
// -h, --help" just -h is taken.
const QRegularExpression kHelpItem(QStringLiteral(R"(^  (--?[a-z][a-z-]*))"),
                                   QRegularExpression::MultilineOption);
// The match spans two lines, the .TP and the font macro after it, which is why manualSections()
// keeps macro lines and line ends.
const QRegularExpression kManualItem(QStringLiteral(R"(^\.TP\n\.[BIR]+ (--?[a-z][a-z-]*))"),
                                     QRegularExpression::MultilineOption);

TEST(CommandHelp, EveryCommandAnswersHelpWithItsOwnText)
{
    for (const CommandHelp::Command &command : CommandHelp::commands()) {
        SCOPED_TRACE(command.name.toStdString());
        EXPECT_TRUE(command.help.startsWith("Usage: corvane-cli " + command.name));
        for (const QStringList &args :
             {QStringList{command.name, "--help"}, QStringList{command.name, "-h"},
              QStringList{"help", command.name}}) {
            const CliRun r = run(args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, command.help);
            EXPECT_TRUE(r.err.isEmpty());
        }
        // The space after the name keeps a command from passing because a longer name starts with
        // it.
        EXPECT_TRUE(CommandHelp::usage().contains("  " + command.name + " "));
    }
}

TEST(CommandHelp, HelpOfAnUnknownCommandFails)
{
    const CliRun r = run({"help", "plot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("unknown command \"plot\""));
    EXPECT_TRUE(r.err.contains(CommandHelp::usage()));
}

TEST(CommandHelp, UsageGoesToStandardOutputOnlyWhenAskedFor)
{
    const CliRun asked = run({"--help"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, CommandHelp::usage());
    const CliRun missing = run({});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(missing.err, CommandHelp::usage());
}

TEST(CommandHelp, TheManualPageDescribesTheCommandsAndOptionsOfTheHelp)
{
    const QMap<QString, QString> manual = manualSections();
    QSet<QString> names;
    for (const CommandHelp::Command &command : CommandHelp::commands()) {
        names.insert(command.name);
        SCOPED_TRACE(command.name.toStdString());
        ASSERT_TRUE(manual.contains(command.name))
            << "corvane-cli.1 has no \".SS " << command.name.toStdString() << "\"";
        // Indexing a const QMap returns a copy; binding it to a const reference keeps that copy
        // alive for the rest of the loop body.
        const QString &section = manual[command.name];
        for (const QString &option : optionsIn(command.help, kHelpItem))
            EXPECT_TRUE(optionsIn(section, kMentioned).contains(option))
                << "corvane-cli.1 does not describe " << option.toStdString();
        // The way back looks just at items after .TP, so the manual's prose may mention another
        // command's option without failing here.
        for (const QString &option : optionsIn(section, kManualItem))
            EXPECT_TRUE(optionsIn(command.help, kHelpItem).contains(option))
                << "the help does not list " << option.toStdString();
    }
    for (const QString &section : manual.keys())
        EXPECT_TRUE(names.contains(section))
            << "corvane-cli.1 describes a command that does not exist: " << section.toStdString();
}

} // namespace
