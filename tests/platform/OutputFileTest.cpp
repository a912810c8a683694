// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "platform/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both texts are 13 bytes long, so a size check could not tell them apart; the tests compare whole
// contents.
const QByteArray kOld = "old contents\n";
const QByteArray kNew = "new contents\n";

// Follows symbolic links, so for a link this is the mode of what it points to, file type bits
// included. A path that cannot be examined gives 0, which matches no file type and none of the
// permissions expected below.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Looks at the link itself, so a dangling link counts too.
bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// A file that cannot be opened gives a marker that equals neither kOld nor kNew, so it cannot pass
// for an expected result, as an empty array might pass for an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The mask can be read only by setting another, so it is set to 0 and put back at once. It belongs
// to the whole process: a file made by another thread between the two calls would get its mode
// unmasked.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

/// One output: where it is written, what else is given as inputs, what must come out.
struct OutputSetup
{
    QString output;
    QStringList inputs;
    /// Reads a FIFO while the write goes on; empty when nothing has to.
    std::function<QByteArray()> reader;
};

// One row of the table: prepare fills a fresh folder and names the output, the test body writes
// kNew there, then check looks at what is left on disk.
struct OutputCase
{
    const char *name;
    std::function<OutputSetup(const QTemporaryDir &dir)> prepare;
    // Whether open and commit must both succeed; when false, either of them may be the one that
    // fails.
    bool written;
    /// Part of the message when refused or failed.
    const char *message;
    // May be empty, and is then skipped. It gets the folder as well as the setup because a link's
    // target or an input is often found only by its name in the folder.
    std::function<void(const QTemporaryDir &dir, const OutputSetup &setup)> check;
};

QString fifoIn(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("fifo"));
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

// The path is captured by value because the returned function runs on another thread after this
// one has returned. Opening a FIFO for reading blocks until something opens it for writing, and
// readAll then goes on until the writer closes it.
std::function<QByteArray()> readerOf(const QString &fifo)
{
    return [fifo]() {
        QFile file(fifo);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
}

// The target need not exist, which is how the dangling case is made. The link's name is fixed, so
// a folder can hold one such link.
QString linkTo(const QTemporaryDir &dir, const QString &target)
{
    const QString link = dir.filePath(QStringLiteral("link"));
    EXPECT_TRUE(QFile::link(target, link));
    return link;
}

// The mode is set after the file is written, so the umask has no say in it and a read-only mode
// does not get in the way of writing the old contents.
QString oldFile(const QTemporaryDir &dir, const char *name, mode_t mode = 0644)
{
    const QString path = TestSupport::writeFile(dir, QString::fromLatin1(name), kOld);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

const OutputCase kCases[] = {
    {"NewFile",
     [](const QTemporaryDir &dir) {
         return OutputSetup{dir.filePath(QStringLiteral("new.pdf")), {}, {}};
     },
     true, "",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_EQ(contents(setup.output), kNew);
         // A new file gets what an ordinary creation would give: with a umask of 022, 0666 becomes
         // 0644.
         EXPECT_EQ(modeOf(setup.output) & 0777, 0666 & ~currentUmask());
     }},
    {"ExistingFileKeepsItsPermissions",
     [](const QTemporaryDir &dir) {
         return OutputSetup{oldFile(dir, "plot.pdf", 0640), {}, {}};
     },
     true, "",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_EQ(contents(setup.output), kNew);
         // The mask 07777 takes in the set-id and sticky bits too, so none of them may appear.
         // With a umask of 022 a new file would be 0644, so 0640 shows that the old file's mode
         // was carried over.
         EXPECT_EQ(modeOf(setup.output) & 07777, mode_t(0640));
     }},
    {"SymlinkToFileStaysALink",
     [](const QTemporaryDir &dir) {
         return OutputSetup{linkTo(dir, oldFile(dir, "target.pdf")), {}, {}};
     },
     true, "",
     [](const QTemporaryDir &dir, const OutputSetup &setup) {
         EXPECT_TRUE(isLink(setup.output));
         // The new contents must be found under the target's own name: replacing the link by a
         // file would leave kOld here.
         EXPECT_EQ(contents(dir.filePath(QStringLiteral("target.pdf"))), kNew);
     }},
    {"DanglingSymlinkCreatesItsTarget",
     [](const QTemporaryDir &dir) {
         return OutputSetup{linkTo(dir, dir.filePath(QStringLiteral("later.pdf"))), {}, {}};
     },
     true, "",
     [](const QTemporaryDir &dir, const OutputSetup &setup) {
         EXPECT_TRUE(isLink(setup.output));
         EXPECT_EQ(contents(dir.filePath(QStringLiteral("later.pdf"))), kNew);
     }},
    {"SameFileAsInput",
     [](const QTemporaryDir &dir) {
         const QString table = oldFile(dir, "t.pdf");
         // The matching input comes second, so the comparison has to go past the first, which this
         // case does not create.
         return OutputSetup{table, {QStringLiteral("other"), table}, {}};
     },
     false, "it is the same file as the input",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_EQ(contents(setup.output), kOld);
     }},
    {"SymlinkToInput",
     [](const QTemporaryDir &dir) {
         const QString table = oldFile(dir, "t.txt");
         return OutputSetup{linkTo(dir, table), {table}, {}};
     },
     false, "it is the same file as the input",
     [](const QTemporaryDir &dir, const OutputSetup &) {
         EXPECT_EQ(contents(dir.filePath(QStringLiteral("t.txt"))), kOld);
     }},
    {"HardLinkToInput",
     [](const QTemporaryDir &dir) {
         const QString table = oldFile(dir, "t.txt");
         const QString other = dir.filePath(QStringLiteral("hard.pdf"));
         // Two names of one file, neither of them a link to the other: resolving symbolic links
         // and comparing paths would not show that they are the same.
         EXPECT_EQ(
             ::link(QFile::encodeName(table).constData(), QFile::encodeName(other).constData()), 0);
         return OutputSetup{other, {table}, {}};
     },
     false, "it is the same file as the input",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_EQ(contents(setup.output), kOld);
     }},
    {"Fifo",
     [](const QTemporaryDir &dir) {
         const QString fifo = fifoIn(dir);
         return OutputSetup{fifo, {}, readerOf(fifo)};
     },
     true, "",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         // Still a FIFO: a finished temporary file renamed over the path would have left a regular
         // file. What went through it is compared in the test body.
         EXPECT_TRUE(S_ISFIFO(modeOf(setup.output)));
     }},
    {"SymlinkToFifo",
     [](const QTemporaryDir &dir) {
         const QString fifo = fifoIn(dir);
         return OutputSetup{linkTo(dir, fifo), {}, readerOf(fifo)};
     },
     true, "",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_TRUE(isLink(setup.output));
         EXPECT_TRUE(S_ISFIFO(modeOf(setup.output)));
     }},
    {"SymlinkToDevice",
     [](const QTemporaryDir &dir) {
         return OutputSetup{linkTo(dir, QStringLiteral("/dev/null")), {}, {}};
     },
     true, "",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_TRUE(isLink(setup.output));
         // The device itself must survive; a user who may write /dev could otherwise replace it
         // with a regular file by way of the link.
         EXPECT_TRUE(S_ISCHR(modeOf(QStringLiteral("/dev/null"))));
     }},
    {"ReadOnlyFile",
     [](const QTemporaryDir &dir) {
         // The folder is writable, and renaming over a file needs no write permission on the file
         // itself, so the system alone would not prevent the replacement. The refusal has to come
         // from looking at the file's mode.
         return OutputSetup{oldFile(dir, "locked.pdf", 0444), {}, {}};
     },
     false, "read-only",
     [](const QTemporaryDir &, const OutputSetup &setup) {
         EXPECT_EQ(contents(setup.output), kOld);
         EXPECT_EQ(modeOf(setup.output) & 0777, mode_t(0444));
     }},
    {"FullDisk",
     [](const QTemporaryDir &) {
         // This device opens normally and fails each write with "no space". The test body expects
         // write() to accept the 13 bytes of kNew, so here the failure has to surface in commit().
         return OutputSetup{QStringLiteral("/dev/full"), {}, {}};
     },
     false,
     "the disk is full",
     {}},
    {"Folder",
     [](const QTemporaryDir &dir) {
         return OutputSetup{dir.path(), {}, {}};
     },
     false,
     "it is a folder",
     {}},
    {"MissingFolder",
     [](const QTemporaryDir &dir) {
         return OutputSetup{dir.filePath(QStringLiteral("nowhere/plot.pdf")), {}, {}};
     },
     false, "does not exist",
     [](const QTemporaryDir &dir, const OutputSetup &) {
         // The missing folder must not be created on the way to the refusal.
         EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
     }},
};

class OutputCases : public testing::TestWithParam<OutputCase>
{
};

// Runs one row from start to end: prepare, start the reader if there is one, open, write, commit,
// then compare the outcome, the message and the folder with the row.
TEST_P(OutputCases, FollowTheOutputRule)
{
    const OutputCase &c = GetParam();
    QTemporaryDir dir;
    const OutputSetup setup = c.prepare(dir);
    std::future<QByteArray> read;
    // The reader has to be running before open(), since opening a FIFO for writing can block until
    // someone reads it. It needs its own thread because its own open blocks in the same way.
    if (setup.reader)
        read = std::async(std::launch::async, setup.reader);

    OutputFile file(setup.output);
    file.setInputs(setup.inputs);
    const bool opened = file.open();
    if (opened) {
        EXPECT_EQ(file.write(kNew), kNew.size());
    }
    const bool committed = opened && file.commit();
    if (read.valid()) {
        // Without a writer the reader would stay in its open and get() below would never return.
        // Opening and closing the FIFO lets a waiting reader go on to an end of file; O_NONBLOCK
        // keeps this open from blocking if nobody is reading.
        if (!opened) // the reader waits for a writer
            ::close(::open(QFile::encodeName(setup.output).constData(), O_WRONLY | O_NONBLOCK));
        const QByteArray got = read.get();
        if (c.written) {
            EXPECT_EQ(got, kNew);
        }
    }
    EXPECT_EQ(committed, c.written) << file.errorString().toStdString();
    if (!c.written) {
        EXPECT_TRUE(file.errorString().contains(QString::fromLatin1(c.message)))
            << file.errorString().toStdString();
        // The message names the path as it was given, so for a link it is the link and not its
        // target.
        EXPECT_TRUE(file.errorString().contains(setup.output)) << file.errorString().toStdString();
    }
    if (c.check)
        c.check(dir, setup);
    // No temporary file is left behind, whatever happened.
    const QStringList hidden =
        QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::System);
    // The listing holds visible files as well, so the leading dot is what marks a leftover. System
    // is among the filters so that FIFOs and dangling links are listed too.
    for (const QString &name : hidden)
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(OutputFile, OutputCases, testing::ValuesIn(kCases),
                         TestSupport::CaseName());

// The inner scope ends the object's life before the checks, so they see what its destructor
// leaves. The single entry counted at the end is plot.svg itself, hidden files included in the
// count.
TEST(OutputFile, CancelledWriteLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = oldFile(dir, "plot.svg");
    {
        OutputFile file(path);
        ASSERT_TRUE(file.open());
        EXPECT_EQ(file.kind(), OutputFile::Kind::Atomic);
        file.write(kNew);
        // Not committed: gone with the object.
    }
    EXPECT_EQ(contents(path), kOld);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).size(), 1);
}

// Covers a target that is absent and one that exists with mode 0644. The permissions are set
// before open(), and both must end as 0600, so a mode asked for wins over the one an existing file
// would otherwise keep.
TEST(OutputFile, PrivateFilesAreNeverLeftEmptyAndEndPrivate)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.corvane"));
    const QString shared = oldFile(dir, "shared.corvane", 0644);
    for (const QString &path : {fresh, shared}) {
        {
            OutputFile file(path);
            file.setPermissions(0600);
            ASSERT_TRUE(file.open());
            file.write(kNew);
            // Until commit the target is as it was: absent, or the old file.
            EXPECT_EQ(QFileInfo::exists(path), path == shared);
            ASSERT_TRUE(file.commit());
        }
        EXPECT_EQ(contents(path), kNew);
        EXPECT_EQ(modeOf(path) & 07777, mode_t(0600));
    }
}

// The static check takes the output and the inputs without an OutputFile and returns an empty
// string when there is nothing against writing. "-" passes even with inputs given, while an empty
// path is refused.
TEST(OutputFile, RefusalComesBeforeAnyWork)
{
    QTemporaryDir dir;
    const QString table = oldFile(dir, "t.txt");
    EXPECT_TRUE(OutputFile::refusal(table, {table}).contains(QStringLiteral("same file")));
    EXPECT_TRUE(OutputFile::refusal(dir.filePath(QStringLiteral("fresh.png")), {table}).isEmpty());
    EXPECT_TRUE(OutputFile::refusal(QStringLiteral("-"), {table}).isEmpty());
    EXPECT_FALSE(OutputFile::refusal(QString()).isEmpty());
}

// The counterpart of Kind::Atomic above: the data goes straight to the device, with no temporary
// file to rename.
TEST(OutputFile, DevicesAreWrittenInPlace)
{
    OutputFile file(QStringLiteral("/dev/null"));
    ASSERT_TRUE(file.open());
    EXPECT_EQ(file.kind(), OutputFile::Kind::Direct);
    EXPECT_EQ(file.write(kNew), kNew.size());
    EXPECT_TRUE(file.commit());
}

} // namespace

// Unlike the table's /dev/full case, which fails in commit(), this one writes 1 << 20 = 1,048,576
// bytes, so the error comes back while writing. The 13 bytes after it would fit a buffer and must
// still be refused.
TEST(OutputFile, FullDiskStopsTheWriterAtOnce)
{
    OutputFile file(QStringLiteral("/dev/full"));
    ASSERT_TRUE(file.open());
    // More than is buffered: the failure shows in write() itself, and stays.
    EXPECT_EQ(file.write(QByteArray(1 << 20, 'x')), -1);
    EXPECT_EQ(file.write(kNew), -1);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), QStringLiteral("cannot write \"/dev/full\": the disk is full"));
}

// Opening, writing and committing plot.corvane also clears temporaries of the same target left by
// earlier saves. A name qualifies when it is a dot, the target's name, ".corvane-" and eight
// digits or lower-case letters, and a lock on the file spares it.
TEST(OutputFile, AbandonedTemporariesGoWithTheNextWrite)
{
    QTemporaryDir dir;
    const QString path = oldFile(dir, "plot.corvane");
    const auto temporary = [&dir](const char *name) {
        return TestSupport::writeFile(dir, QString::fromLatin1(name), "left by a killed save");
    };
    const QString abandoned = temporary(".plot.corvane.corvane-0a1b2c3d");
    const QString abandonedToo = temporary(".plot.corvane.corvane-zzzzzzzz");
    // A save that still runs holds a lock on its file.
    const QString live = temporary(".plot.corvane.corvane-11111111");
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    ASSERT_GE(liveFd, 0);
    // The lock belongs to this open descriptor and not to the process, so OutputFile meets it
    // although it runs in the same process. The descriptor stays open until after commit, as
    // closing it would release the lock.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
    // Not the name of a temporary file, or another target's.
    const QStringList kept = {
        temporary(".plot.corvane.bak"), temporary(".plot.corvane.corvane-0a1b2c3"),
        temporary(".plot.corvane.corvane-0A1B2C3D"), temporary(".other.corvane.corvane-0a1b2c3d")};

    OutputFile file(path);
    ASSERT_TRUE(file.open());
    file.write(kNew);
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    ::close(liveFd);

    EXPECT_EQ(contents(path), kNew);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_FALSE(QFileInfo::exists(abandonedToo));
    EXPECT_TRUE(QFileInfo::exists(live));
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(name)) << name.toStdString();
}

// Earlier versions named a temporary file ".NAME." and a random 32-bit number in base 36, and
// took no lock: such a file goes once no save can have written it within the hour, and only
// when its name is one a user's own file is unlikely to have.
TEST(OutputFile, AnEarlierVersionsAbandonedTemporariesGoWhenOld)
{
    QTemporaryDir dir;
    const QString path = oldFile(dir, "plot.pdf");
    // The times are set after the contents are written, since writing would make the file new
    // again. Both the access and the modification time go back by ageSeconds.
    const auto temporary = [&dir](const QString &name, int ageSeconds) {
        const QString file = TestSupport::writeFile(dir, name, "left by a killed save");
        const struct timespec times[2] = {{std::time(nullptr) - ageSeconds, 0},
                                          {std::time(nullptr) - ageSeconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        return file;
    };
    // In this test the name means an age of 7200 seconds, twice the hour that must have passed,
    // and hides the old contents declared at the top.
    constexpr int kOld = 2 * 3600;
    // 1z141z3 is 2^32 - 1 in base 36.
    const QStringList removed = {temporary(".plot.pdf.a1b2c", kOld),
                                 temporary(".plot.pdf.1z141z3", kOld),
                                 temporary(".plot.pdf.9zzzz9", kOld)};
    // Some of the limits: 1z141z4 is 2^32, one more than fits. Eight digits without a leading zero
    // are at least 36^7, about 78 thousand million, far above 2^32. A number is not written with a
    // leading zero, which rules out 0a1b2c, and names all of letters or all of digits stay as
    // well.
    QStringList kept = {
        // Written within the hour: a save of an earlier version may still be writing it.
        temporary(".plot.pdf.a1b2c3", 60),
        // Names a user's file may have, or no 32-bit number's.
        temporary(".plot.pdf.bak", kOld), temporary(".plot.pdf.1", kOld),
        temporary(".plot.pdf.backup", kOld), temporary(".plot.pdf.241219", kOld),
        temporary(".plot.pdf.0a1b2c", kOld), temporary(".plot.pdf.1z141z4", kOld),
        temporary(".plot.pdf.a1b2c3d4", kOld), temporary(".plot.pdf.A1B2C3", kOld),
        temporary(".plot.pdf.a1b2c.txt", kOld), temporary(".other.pdf.a1b2c3", kOld),
        temporary("plot.pdf.a1b2c3", kOld)};
    // A file with a second name is someone's; so is a folder; a link is never followed.
    const QString linked = temporary(".plot.pdf.k2k2k2", kOld);
    // The name and the age both qualify, so the second hard link is the one thing that saves this
    // file.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(dir.filePath("keep-me")).constData()),
              0);
    kept << linked;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".plot.pdf.f0f0f0")));
    kept << dir.filePath(QStringLiteral(".plot.pdf.f0f0f0"));
    const QString target = temporary("elsewhere", kOld);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(dir.filePath(".plot.pdf.s1s1s1")).constData()),
              0);
    // Both the link and the file it points to must remain.
    kept << dir.filePath(QStringLiteral(".plot.pdf.s1s1s1")) << target;
    // An old one that something holds locked is in use.
    const QString locked = temporary(".plot.pdf.l0ck3d", kOld);
    const int lockedFd = ::open(QFile::encodeName(locked).constData(), O_RDONLY);
    ASSERT_GE(lockedFd, 0);
    ASSERT_EQ(::flock(lockedFd, LOCK_EX), 0);
    kept << locked;

    OutputFile file(path);
    ASSERT_TRUE(file.open());
    file.write(kNew);
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    ::close(lockedFd);

    EXPECT_EQ(contents(path), kNew);
    for (const QString &name : removed)
        EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
    // exists() follows links, so the second test lets a link count as kept even if its target were
    // gone; the target is in the list on its own account.
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(name) || QFileInfo(name).isSymLink()) << name.toStdString();
}

// The file itself stays writable and the folder does not, so overwriting in place would work while
// making a temporary file beside it would not. The save must be refused, not fall back to
// overwriting.
TEST(OutputFile, FileInAFolderThatMayNotBeWrittenIsNeverWrittenInPlace)
{
    // Permission bits do not hold the superuser back, so the folder would not be locked for it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes any folder";
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = TestSupport::writeFile(dir, QStringLiteral("locked/plot.pdf"), kOld);
    // Mode 0555 lets the folder be listed and entered, but nothing in it created, renamed or
    // removed. It is set after the file is written, and undone at the end so that the temporary
    // folder can be deleted.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    const QString expected =
        QStringLiteral(
            "cannot save safely: the folder \"%1\" is not writable; choose another place")
            .arg(folder);
    // The check made beforehand and open() must give the same text, so the user reads one message
    // whichever finds the problem.
    EXPECT_EQ(OutputFile::refusal(path), expected);
    OutputFile file(path);
    EXPECT_FALSE(file.open());
    EXPECT_EQ(file.errorString(), expected);
    EXPECT_EQ(contents(path), kOld);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}
