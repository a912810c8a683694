// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RichText.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Feeds RTF to the reader and compares the plain text that comes out. A table covers groups,
// escapes and character codes, then come inputs of extreme size, then reading from disk, where
// failure is told by an empty result rather than by text.
TEST(RichText, KeepsTheTextAndDropsTheFormatting)
{
    const struct
    {
        const char *rtf;
        QString text;
    } cases[] = {
        {R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Helvetica;}}\f0\fs24 {\b Corvane} \par
Ternary.\par
})",
         "Corvane \nTernary.\n"},
        {R"({\rtf1 a\par b\line c\tab d})", "a\nb\nc\td"},
        {R"({\rtf1 braces \{ \} and \\ backslash})", "braces { } and \\ backslash"},
        {R"({\rtf1 caf\'e9 \'80 \'93q\'94})", u"café € “q”"_qs},
        {R"({\rtf1 \u8364?\u233? \uc0\u8211 \uc2\u8212 xy!})", u"€é –—!"_qs},
        {R"({\rtf1 \u-3913 ?})", QString(QChar(0xF0B7))},
        {R"({\rtf1 {\*\generator Writer 1.0;}{\colortbl;\red255\green0\blue0;}text})", "text"},
        {R"({\rtf1 {\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}}body})", "body"},
        {R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt site}} end})", "site end"},
        {R"({\rtf1 pic{\pict\pngblip 89504e47}ture})", "picture"},
        {R"({\rtf1 non\~break soft\-hyphen \emdash\bullet})", u"non\u00A0break softhyphen —•"_qs},
        {R"({\rtf1 raw\bin3 {}\end})", "rawend"},
        {"{\\rtf1 line\\\nbreak\r\nnot a break}", "line\nbreaknot a break"},
        {R"(}}}stray{{ text)", "stray text"},
        {R"({\rtf1 \unknownword123 kept})", "kept"},
        {R"({\rtf1 cut at the end\)", "cut at the end"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RichText::plainTextFromRTF(QByteArray(c.rtf)), c.text) << c.rtf;
}

TEST(RichText, DeepNestingAndLongWordsDoNotBreakTheReader)
{
    // A reader that called itself for each open brace could run out of stack here.
    QByteArray deep(200000, '{');
    deep += "deep";
    deep += QByteArray(200000, '}');
    EXPECT_EQ(RichText::plainTextFromRTF(deep), "deep");
    // The number has twenty digits and does not fit in 64 bits. It belongs to the control word, so
    // its digits must not turn up as text.
    const QByteArray longWord = "\\" + QByteArray(100000, 'a') + "99999999999999999999 x";
    EXPECT_FALSE(RichText::plainTextFromRTF(longWord).contains("99999"));
}

TEST(RichText, ReadsFilesAndRefusesWhatItCannotRead)
{
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir, "credits.rtf", R"({\rtf1 Thanks\par})");
    EXPECT_EQ(RichText::readRTFFile(path), QString("Thanks\n"));
    EXPECT_FALSE(RichText::readRTFFile(dir.filePath("missing.rtf")));
    // A directory exists but cannot be read as a file.
    EXPECT_FALSE(RichText::readRTFFile(dir.path()));
    // The same file was read above; it is longer than 4 bytes, and with this second argument it is
    // refused.
    EXPECT_FALSE(RichText::readRTFFile(path, 4));
}

} // namespace
