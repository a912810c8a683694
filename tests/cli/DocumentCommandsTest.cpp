// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvaneCli.h"
#include "TestSupport.h"
#include "document/Preferences.h"
#include "platform/UserDefaults.h"

#include "CliRun.h"
#include "document/DocumentFile.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

/// A run whose output is kept as bytes: documents and images go to standard output.
struct CliBytesRun
{
    int status;
    QByteArray out;
    QString err;
};

// Runs the tool inside the test process, so it sees the preferences the fixture has set. Standard
// output is kept undecoded, which lets whole outputs be compared byte by byte.
CliBytesRun runCliBytes(const QStringList &args)
{
    QByteArray out;
    QString err;
    QTextStream outStream(&out), errStream(&err);
    const int status = CorvaneCli(outStream, errStream).run(args);
    // A stream onto a byte array holds text back in a buffer. Without the flush the end of the
    // output could be missing from the result, which is built before the streams are destroyed.
    outStream.flush();
    errStream.flush();
    return CliBytesRun{status, out, err};
}

class DocumentCommands : public testing::Test
{
protected:
    DocumentCommands()
    {
        TestSupport::freshPreferences();
        // Set after freshPreferences(), so that templates are looked up in the example library of
        // the build.
        UserDefaults::standardUserDefaults().setObject(TestSupport::buildShare() +
                                                           QStringLiteral("/Earth Sciences"),
                                                       Preferences::kLibStringKey);
        // Just a path at this point; the file appears when a test runs the new command on it.
        document = dir.filePath("rocks.corvane");
    }

    /// A document of the two example tables.
    void makeDocument()
    {
        // The order of the tables sets the series numbers the tests use: basalts is 0 and
        // sediments is 1.
        const CliBytesRun made = runCliBytes(
            {"new", "-o", document, kExamples + "basalts.txt", kExamples + "sediments.txt"});
        ASSERT_EQ(made.status, 0) << made.err.toStdString();
        // On success the new command prints the path of the document and a line end, and nothing
        // more.
        ASSERT_EQ(made.out, (document + "\n").toUtf8());
    }

    QTemporaryDir dir;
    QString document;
};

TEST_F(DocumentCommands, NewMakesADocumentThatInspectDescribes)
{
    makeDocument();
    const CliBytesRun text = runCliBytes({"inspect", document});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("series: 2\n")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("series 0: basalts\n")) << text.out.toStdString();
    // Two series have taken entries 0 and 1, so 2 is the one a further series would get.
    EXPECT_TRUE(text.out.contains("next colour entry: 2\n"));
    // The frame of a new plot window: its title bar on the screen.
    EXPECT_TRUE(text.out.contains("frame: 20 20 540 660\n")) << text.out.toStdString();

    const CliBytesRun json = runCliBytes({"inspect", "--json", "--points", document});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(root["nextColorEntry"].toInt(), 2);
    EXPECT_FALSE(root["template"].toObject()["folder"].toString().isEmpty());
    // The document carries the bytes of its template page and not just the names, which is what
    // lets it be drawn without the library.
    EXPECT_GT(root["template"].toObject()["pageBytes"].toInt(), 0);
    EXPECT_EQ(root["frame"].toObject()["width"].toDouble(), 540.0);
    const QJsonArray series = root["series"].toArray();
    ASSERT_EQ(series.size(), 2);
    const QJsonObject first = series[0].toObject();
    EXPECT_EQ(first["index"].toInt(), 0);
    EXPECT_EQ(first["name"].toString(), QStringLiteral("basalts"));
    EXPECT_EQ(first["visible"].toBool(), true);
    // A default QJsonValue is null, while a missing key reads as undefined, and the two are
    // unequal. The key must therefore be written, with null for a series that has no gradient.
    EXPECT_EQ(first["gradient"], QJsonValue());
    EXPECT_EQ(first["titles"].toArray().size(), 5);
    const QJsonArray points = first["points"].toArray();
    EXPECT_EQ(first["pointCount"].toInt(), points.size());
    ASSERT_FALSE(points.isEmpty());
    // The height is kept as text in the JSON, so a reader must not expect a number there.
    EXPECT_TRUE(points[0].toObject()["height"].isString());
}

// Exporting a series must give the same bytes as importing the table it came from, so storing a
// table in a document and taking it out again changes nothing. The last check fixes series 0 as
// the default.
TEST_F(DocumentCommands, ExportWritesWhatTheImportReadsSeriesBySeries)
{
    makeDocument();
    for (const auto &[index, table] : {std::pair{"0", "basalts.txt"}, {"1", "sediments.txt"}}) {
        const CliBytesRun exported = runCliBytes({"export", "--series", index, document});
        ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
        const CliBytesRun imported = runCliBytes({"import", kExamples + table});
        ASSERT_EQ(imported.status, 0);
        EXPECT_EQ(exported.out, imported.out) << index;
    }
    EXPECT_EQ(runCliBytes({"export", document}).out,
              runCliBytes({"export", "--series", "0", document}).out);
}

TEST_F(DocumentCommands, RefusedInputsGiveOneLineAndStatusOne)
{
    makeDocument();
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Half of a real document: it begins correctly, so the reader has to notice that the rest is
    // missing.
    const QString truncated =
        TestSupport::writeFile(dir, "cut.corvane", bytes.left(bytes.size() / 2));
    const QString text = kExamples + "basalts.txt";
    struct Case
    {
        QStringList args;
        const char *message;
    };
    // The devices must be turned down before they are read: /dev/zero has no end, so a run that
    // tried to read it whole would not finish. With two series the number 2 is the first one out
    // of range, and the message gives the valid numbers.
    for (const Case &c : std::initializer_list<Case>{
             {{"inspect", truncated}, "truncated"},
             {{"inspect", text}, "not a Corvane document"},
             {{"inspect", dir.filePath("missing.corvane")}, "no such file"},
             {{"inspect", dir.path()}, "it is a folder, not a file"},
             {{"inspect", "/dev/zero"}, "cannot read the document \"/dev/zero\": it is a device"},
             {{"export", "/dev/null"}, "it is a device, not a file or a pipe"},
             {{"export", "--series", "2", document}, "2 series, numbered 0 to 1"},
             {{"export", "--series", "x", document}, "--series takes"},
             {{"render", "-o", dir.filePath("p.pdf"), truncated}, "truncated"},
             {{"new", "-o", dir.filePath("n.corvane"), dir.filePath("missing.txt")},
              "no such file"},
             {{"new", text}, "-o OUT.corvane"},
             {{"new", "-o", text, text}, ""}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliBytesRun r = runCliBytes(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        // One line end means one line of message, with no usage text added.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    // The table named as the output is left alone.
    QFile table(text);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // The last case names the same table as input and output; its heading must still be there
    // afterwards.
    EXPECT_TRUE(table.readAll().startsWith("Sample"));
}

// Tries to write a document over the template being read, by its own path, through a symbolic link
// and through a hard link. The three must be refused with the page unchanged.
TEST_F(DocumentCommands, NewLeavesTheTemplateInUseAlone)
{
    // A copy of the factory library, so that a failure spoils no one else's.
    const QString factory = TestSupport::buildShare() + QStringLiteral("/Earth Sciences");
    const QString library = dir.filePath("library");
    QDirIterator it(factory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // Cutting off the length of the factory path leaves the part below it with its slash, such
        // as /Blank/Blank.pdf, which is then put behind the new library's path.
        const QString to = library + from.mid(factory.size());
        // QFile::copy does not create folders, so the target's folder has to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(from, to));
    }
    const QString templateFile = library + "/Blank/Blank.pdf";
    QFile original(templateFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray page = original.readAll();
    ASSERT_TRUE(QFile::link(templateFile, dir.filePath("link.pdf")));
    // A hard link is a second name for the same file, and resolving paths does not reveal it. This
    // case passes only if the files themselves are compared.
    ASSERT_EQ(::link(QFile::encodeName(templateFile), QFile::encodeName(dir.filePath("hard.pdf"))),
              0);
    // After the first run's factory settings, which would name the factory library again.
    Preferences::checkVersion(UserDefaults::standardUserDefaults());
    UserDefaults::standardUserDefaults().setObject(library, Preferences::kLibStringKey);
    for (const QString &output :
         {templateFile, dir.filePath("link.pdf"), dir.filePath("hard.pdf")}) {
        SCOPED_TRACE(output.toStdString());
        const CliBytesRun r = runCliBytes(
            {"new", "--template", "Blank/Blank", "-o", output, kExamples + "basalts.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.startsWith("corvane-cli new: cannot write"));
        // The message names the template's own path even when the output was given as a link to
        // it.
        EXPECT_TRUE(r.err.contains("same file as the input \"" + templateFile + "\""))
            << r.err.toStdString();
        QFile kept(templateFile);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), page);
    }
    // The same command with another output succeeds, which shows that the refusals above come from
    // the output and not from the template or the table.
    EXPECT_EQ(
        runCliBytes({"new", "--template", "Blank/Blank", "-o", document, kExamples + "basalts.txt"})
            .status,
        0);
}

TEST_F(DocumentCommands, RenderDrawsADocumentWithItsStoredTemplateAndContinuesItsColours)
{
    // Without --template: the library lacks nothing here, then lacks everything.
    const CliBytesRun made = runCliBytes({"new", "-o", document, kExamples + "basalts.txt"});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString svg = dir.filePath("plot.svg");
    ASSERT_EQ(runCliBytes({"render", "-o", svg, document, kExamples + "sediments.txt"}).status, 0);
    QFile out(svg);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray drawn = out.readAll();
    // The table after the document takes entry 1, not entry 0 again.
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The colour is looked up in the preferences and written as #rrggbb, the form searched for in
    // the SVG text.
    const QByteArray second =
        Preferences::colorShapeEntry(defaults, 1).color.toQColor().name().toLatin1();
    EXPECT_TRUE(drawn.contains(second)) << second.toStdString();

    // From here on the library is a folder that does not exist, so the page can come from nowhere
    // but the document. The last check makes sure that drawing does not create the folder either.
    UserDefaults::standardUserDefaults().setObject(dir.filePath("no library"),
                                                   Preferences::kLibStringKey);
    const QString pdf = dir.filePath("plot.pdf");
    const CliBytesRun stored = runCliBytes({"render", "--canvas", "680", "-o", pdf, document});
    ASSERT_EQ(stored.status, 0) << stored.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("no library")));
}

TEST_F(DocumentCommands, TheProgramWritesNeitherPreferencesNorTheLibrary)
{
    // A document whose template the factory library lacks: opening it in the application
    // would write the page back; the command-line tool never does.
    const QString library = TestSupport::buildShare() + QStringLiteral("/Earth Sciences");
    MyDocument saved;
    QFile page(library + "/Blank/Blank.pdf");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The record pairs a real page with a name the library does not have, the case in which a
    // program could be tempted to add the page to it.
    saved.plotWindowArray() = TemplateRecord{"Blank", "Missing from the library", page.readAll()};
    const QString file = TestSupport::writeFile(
        dir, "stored.corvane", saved.dataRepresentationOfType(DocumentFile::kTypeName));
    // Collects the paths of files and folders, hidden ones too. They are sorted because
    // QDirIterator promises no order, and the lists from before and after are compared directly.
    const auto listing = [&library]() {
        QStringList entries;
        QDirIterator it(library, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(it.next());
        entries.sort();
        return entries;
    };
    const QStringList before = listing();
    QTemporaryDir config;
    // The order matters: the export at the end reads the document that the new command before it
    // has written.
    for (const QStringList &args :
         {QStringList{"inspect", file}, QStringList{"render", "-o", dir.filePath("p.png"), file},
          QStringList{"new", "-o", dir.filePath("n.corvane"), kExamples + "basalts.txt"},
          QStringList{"export", dir.filePath("n.corvane")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // The installed program runs as a process of its own, so it starts with its own settings
        // and not with the preferences held by this test.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Moves the user's configuration folder to an empty temporary one. Anything found there
        // after the four runs was written by the tool.
        env.insert("XDG_CONFIG_HOME", config.path());
        // Lets the program draw on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(TestSupport::binDir() + QStringLiteral("/corvane-cli"), args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(
        QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(listing(), before);
}

} // namespace

// Another program cuts the document short at some moment of the reading: the reading ends
// with a message, never with a signal.
TEST_F(DocumentCommands, ADocumentTruncatedWhileItIsReadGivesAMessage)
{
    // A hundred thousand rows make the reading last long enough for a cut to fall into it. The 1 +
    // keeps the three parts above zero, so no row is an empty composition.
    QByteArray table = "name\theight\ttop\tleft\tright\n";
    for (int i = 0; i < 100000; ++i)
        table += "s" + QByteArray::number(i) + "\t" + QByteArray::number(i % 97) + "\t" +
                 QByteArray::number(1 + i % 7) + "\t" + QByteArray::number(1 + i % 11) + "\t" +
                 QByteArray::number(1 + i % 13) + "\n";
    const QString tablePath = TestSupport::writeFile(dir, QStringLiteral("big.txt"), table);
    ASSERT_EQ(runCliBytes({"new", "--no-template", "-o", document, tablePath}).status, 0);
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();

    int cut = 0;
    // Sixteen rounds, with the cut after 0, 4 and so on up to 60 ms, spread the moment of the cut
    // over the reading and beyond it.
    for (int delayMs = 0; delayMs <= 60; delayMs += 4) {
        // The round before may have left a third of the file, so the whole document is written
        // back and closed before the next cut is timed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole);
        file.close();
        // The thread uses the loop's variables by reference, so it must be joined within the
        // round. Nothing between its start and join() may leave the test early: destroying a
        // thread that is still joinable ends the process.
        std::thread cutter([&]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::truncate(QFile::encodeName(document).constData(), whole.size() / 3);
        });
        // The command runs in this very process, so a signal raised by reading past the shortened
        // end would stop the test program itself.
        const CliBytesRun r = runCliBytes({"inspect", document});
        cutter.join();
        // Status 0 is a valid outcome, as the cut may come after the reading is done. A failed
        // round must give status 1 and a message from the inspect command.
        if (r.status != 0) {
            ++cut;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("corvane-cli inspect: cannot ")))
                << r.err.toStdString();
        }
    }
    // The earliest cuts come before the reading ends.
    EXPECT_GT(cut, 0);
}
