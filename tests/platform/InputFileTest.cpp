// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "platform/InputFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that input is either delivered whole or refused with a reason, whether it is read from a
// path, mapped, or taken from an open descriptor. One table of cases serves both the reading and
// the mapping test: each case prepares its input in a fresh temporary folder, then names the
// expected bytes or part of the refusal. Further tests cover a pipe fed by a thread and a file of
// more than 48 MiB. The small limit here keeps the border cases cheap.
constexpr qint64 kLimit = 1000;

struct InputCase
{
    const char *name;
    std::function<QString(const QTemporaryDir &dir)> prepare;
    /// The bytes read, or nothing for a refusal.
    std::optional<QByteArray> bytes;
    /// Part of the refusal.
    const char *reason;
};

// Makes a named pipe and returns its path while a thread supplies the bytes. Opening a FIFO for
// writing waits for a reader, so doing it on the calling thread would hang before the test could
// read.
QString fifoWith(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("fifo"));
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Path and bytes are captured by value because the detached thread can outlive this call.
    std::thread([path, bytes] {
        QFile fifo(path);
        if (fifo.open(QIODevice::WriteOnly))
            fifo.write(bytes);
    }).detach();
    return path;
}

const InputCase kInputCases[] = {
    {"RegularFile",
     [](const QTemporaryDir &dir) { return TestSupport::writeFile(dir, "t.txt", "a\tb\tc\r"); },
     QByteArray("a\tb\tc\r"), ""},
    {"EmptyFile", [](const QTemporaryDir &dir) { return TestSupport::writeFile(dir, "e.txt", ""); },
     QByteArray(), ""},
    {"AtTheLimit",
     [](const QTemporaryDir &dir) {
         // The limit is inclusive: exactly 1000 bytes are accepted, and the next case, with 1001,
         // is refused.
         return TestSupport::writeFile(dir, "l.txt", QByteArray(kLimit, 'x'));
     },
     QByteArray(kLimit, 'x'), ""},
    {"BeyondTheLimit",
     [](const QTemporaryDir &dir) {
         return TestSupport::writeFile(dir, "b.txt", QByteArray(kLimit + 1, 'x'));
     },
     std::nullopt, "it is larger than 1000 bytes, the most a table may hold"},
    {"FifoWithAWriter", [](const QTemporaryDir &dir) { return fifoWith(dir, "1\t2\t3\r"); },
     QByteArray("1\t2\t3\r"), ""},
    {"FifoBeyondTheLimit",
     [](const QTemporaryDir &dir) { return fifoWith(dir, QByteArray(3 * kLimit, 'x')); },
     std::nullopt, "larger than 1000 bytes"},
    {"Folder", [](const QTemporaryDir &dir) { return dir.path(); }, std::nullopt,
     "it is a folder, not a file"},
    {"Missing", [](const QTemporaryDir &dir) { return dir.filePath("missing.txt"); }, std::nullopt,
     "no such file"},
    {"EndlessDevice", [](const QTemporaryDir &) { return QStringLiteral("/dev/zero"); },
     std::nullopt, "it is a device, not a file or a pipe"},
    {"LinkToADevice",
     [](const QTemporaryDir &dir) {
         // The name looks like an ordinary text file, so the refusal has to come from what the
         // link leads to.
         const QString link = dir.filePath("zero.txt");
         EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
         return link;
     },
     std::nullopt, "it is a device"},
};

class InputCases : public testing::TestWithParam<InputCase>
{
};

TEST_P(InputCases, ReadWholeOrRefuseWithAReason)
{
    const InputCase &c = GetParam();
    // The folder is deleted with this object, so it must live until the reading is over.
    QTemporaryDir dir;
    const QString path = c.prepare(dir);
    QString error;
    const std::optional<QByteArray> bytes =
        InputFile::read(path, kLimit, QStringLiteral("table"), &error);
    // An empty file and a refusal stay distinct: the first gives an empty array, the second no
    // value at all.
    EXPECT_EQ(bytes, c.bytes) << error.toStdString();
    if (!c.bytes) {
        EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read the table \"%1\": ").arg(path)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
    }
}

TEST_P(InputCases, MapWholeOrRefuseWithAReason)
{
    const InputCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = c.prepare(dir);
    QString error;
    std::optional<InputFile::Contents> contents =
        InputFile::map(path, kLimit, QStringLiteral("document"), &error);
    ASSERT_EQ(contents.has_value(), c.bytes.has_value()) << error.toStdString();
    if (contents) {
        // Moved, the bytes stay where they are and the old holder lets them go.
        InputFile::Contents moved = std::move(*contents);
        // The old holder goes before the bytes are looked at. If it still owned them, the moved
        // contents would be left with memory already released.
        contents.reset();
        EXPECT_EQ(moved.bytes(), *c.bytes);
    } else {
        EXPECT_TRUE(error.startsWith(QStringLiteral("cannot read the document \"%1\": ").arg(path)))
            << error.toStdString();
        // The table's reasons are worded for a table, and this test reads a document: "the most a
        // table may hold" is looked for as "the most a document may hold".
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason).replace("table", "document")))
            << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(InputFile, InputCases, testing::ValuesIn(kInputCases),
                         TestSupport::CaseName());

TEST(InputFile, PipeIsReadInStepsUpToTheLimit)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // More than one step, written in small pieces.
    const QByteArray text = QByteArray(3 << 20, 'a');
    // 3 MiB is far more than a pipe normally buffers, so writing needs its own thread; on this one
    // it would block before any reading began. Closing the write end afterwards tells the reader
    // that the text is complete.
    std::thread writer([&] {
        for (qsizetype at = 0; at < text.size(); at += 4096)
            if (::write(ends[1], text.constData() + at, 4096) != 4096)
                break;
        ::close(ends[1]);
    });
    QString error;
    const auto bytes = InputFile::readDescriptor(ends[0], QStringLiteral("the pipe"),
                                                 InputFile::kTableLimit, "table", &error);
    // Joined before the read end is closed, so the writer does not lose its reader midway, and
    // before the ASSERT below, since leaving the test with a joinable thread would end the
    // program.
    writer.join();
    ::close(ends[0]);
    ASSERT_TRUE(bytes) << error.toStdString();
    EXPECT_EQ(*bytes, text);
}

TEST(InputFile, LargeFileIsReadInPartsByteForByte)
{
    // Beyond the size read in parts on every core, not a whole number of parts; every byte
    // differs from its neighbours', so that a part read into the wrong place shows.
    QByteArray text(qsizetype(48 << 20) + 12345, Qt::Uninitialized);
    std::uint32_t state = 1;
    for (char &c : text) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after a short
        // period, which could hide a misplaced part.
        c = char(state >> 24);
    }
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir, "large.bin", text);
    QString error;
    const std::optional<QByteArray> read =
        InputFile::read(path, InputFile::kDocumentLimit, QStringLiteral("document"), &error);
    ASSERT_TRUE(read) << error.toStdString();
    // Compared inside EXPECT_TRUE so that a failure does not print tens of megabytes.
    EXPECT_TRUE(*read == text);
    const std::optional<InputFile::Contents> mapped =
        InputFile::map(path, InputFile::kDocumentLimit, QStringLiteral("document"), &error);
    ASSERT_TRUE(mapped) << error.toStdString();
    EXPECT_TRUE(mapped->bytes() == QByteArrayView(text));
    // At the limit it is read; a byte beyond, refused.
    EXPECT_TRUE(InputFile::read(path, text.size(), QStringLiteral("document"), &error));
    // The limit is the only thing that differs from the successful read above, so the refusal
    // comes from the size alone.
    EXPECT_FALSE(InputFile::read(path, text.size() - 1, QStringLiteral("document"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("it is larger than"))) << error.toStdString();
}

TEST(InputFile, LimitsReadAsPeopleSayThem)
{
    // 4 GiB is 2 to the 32nd bytes, one more than an unsigned 32-bit number can hold, so limits
    // must be carried in 64 bits.
    EXPECT_EQ(InputFile::sizeText(InputFile::kTableLimit), "4 GiB");
    EXPECT_EQ(InputFile::sizeText(InputFile::kTemplateLimit), "256 MiB");
}

} // namespace
