// SPDX-License-Identifier: GPL-3.0-or-later
#include "RichText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace {

/// Windows-1252 in 0x80..0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Only 0x80 to 0x9F need the table, as the other bytes equal their Latin-1 code points. Byte 0x93
// reads entry 19 and gives U+201C; byte 0x81 finds 0 there and gives U+FFFD.
QChar fromCodePage(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kCp1252High[byte - 0x80] ? QChar(kCp1252High[byte - 0x80]) : QChar(0xFFFD);
    return QChar(byte);
}

/// Groups whose contents are not text.
bool isSkippedDestination(const QByteArray &word)
{
    static const char *const skipped[] = {
        "fonttbl",
        "colortbl",
        "stylesheet",
        "info",
        "pict",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "fldinst",
        "listtable",
        "listoverridetable",
        "rsidtbl",
        "generator",
        "xmlnstbl",
        "themedata",
        "colorschememapping",
        "datastore",
        "latentstyles",
        "filetbl",
        "revtbl",
        "object",
        "objdata",
        "bkmkstart",
        "bkmkend",
        "private",
        "pgdsctbl",
        "operator",
        "author",
        "title",
        "subject",
        "keywords",
        "comment",
        "doccomm",
        "company",
        "nonshppict",
        "shppict",
        "blipuid",
        "template",
        "userprops",
    };
    for (const char *name : skipped)
        if (word == name)
            return true;
    return false;
}

// An empty result tells the caller that the word shows nothing, so unknown and pure formatting
// words need no list of their own.
QString textForWord(const QByteArray &word)
{
    if (word == "par" || word == "line" || word == "sect" || word == "row" || word == "page")
        return QStringLiteral("\n");
    if (word == "tab" || word == "cell")
        return QStringLiteral("\t");
    if (word == "emdash")
        return QString(QChar(0x2014));
    if (word == "endash")
        return QString(QChar(0x2013));
    if (word == "bullet")
        return QString(QChar(0x2022));
    if (word == "lquote")
        return QString(QChar(0x2018));
    if (word == "rquote")
        return QString(QChar(0x2019));
    if (word == "ldblquote")
        return QString(QChar(0x201C));
    if (word == "rdblquote")
        return QString(QChar(0x201D));
    if (word == "emspace" || word == "enspace" || word == "qmspace")
        return QStringLiteral(" ");
    return QString();
}

// Settings that last until the group closes: '{' pushes a copy of the enclosing state and '}'
// drops it.
struct GroupState
{
    // Nested groups inherit this, and no word clears it, so everything inside a skipped group
    // stays hidden.
    bool skipped = false;
    int unicodeSkip = 1;
};

} // namespace

namespace RichText {

// One pass over the bytes: each turn of the loop takes a brace, a plain byte, a control symbol or
// a control word with its parameter. Malformed or cut-off input yields whatever text was found;
// there is no error result.
QString plainTextFromRTF(const QByteArray &rtf)
{
    QString text;
    // An explicit stack: deeply nested input cannot exhaust the call stack.
    std::vector<GroupState> groups{GroupState{}};
    // Characters still to drop after a \u word (its plain-text stand-in).
    int pendingSkip = 0;
    // Whether the next control word opens a group (for destinations and "\*").
    bool atGroupStart = false;
    const char *p = rtf.constData();
    const char *const end = p + rtf.size();

    // For text that comes from control words: unlike emitChar, it does not count against
    // pendingSkip.
    auto append = [&](const QString &s) {
        if (!groups.back().skipped)
            text += s;
    };
    // The skip is counted before the group is checked, so a dropped character uses up its place in
    // hidden groups too.
    auto emitChar = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().skipped)
            text += c;
    };

    while (p < end) {
        const char c = *p++;
        if (c == '{') {
            groups.push_back(groups.back());
            atGroupStart = true;
            pendingSkip = 0;
            continue;
        }
        if (c == '}') {
            // The bottom state stays even when there are too many '}', because groups.back() is
            // read throughout and needs an element.
            if (groups.size() > 1)
                groups.pop_back();
            atGroupStart = false;
            pendingSkip = 0;
            continue;
        }
        const bool opensGroup = atGroupStart;
        atGroupStart = false;
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            emitChar(fromCodePage(static_cast<unsigned char>(c)));
            continue;
        }
        if (p >= end)
            break;
        const char s = *p;
        if (!std::isalpha(static_cast<unsigned char>(s))) {
            ++p;
            switch (s) {
            case '\\':
            case '{':
            case '}':
                emitChar(QChar::fromLatin1(s));
                break;
            case '~':
                emitChar(QChar(0x00A0));
                break;
            case '_':
                emitChar(QChar(0x2011));
                break;
            case '\'': {
                // With fewer than two bytes left, p stays put and the rest is read as plain text.
                // Two bytes that are not hex are consumed and show nothing.
                if (end - p >= 2) {
                    bool ok = false;
                    const int byte = QByteArray(p, 2).toInt(&ok, 16);
                    p += 2;
                    if (ok)
                        emitChar(fromCodePage(static_cast<unsigned char>(byte)));
                }
                break;
            }
            case '*':
                // "\*" marks a destination that readers may ignore, so the whole group is hidden
                // whatever word follows.
                if (opensGroup)
                    groups.back().skipped = true;
                break;
            case '\r':
            case '\n':
                // A backslash before a line break means the same as \par.
                if (pendingSkip == 0)
                    append(QStringLiteral("\n"));
                break;
            default: // "\-" (optional hyphen) and unknown symbols show nothing
                break;
            }
            continue;
        }
        const char *wordStart = p;
        while (p < end && std::isalpha(static_cast<unsigned char>(*p)))
            ++p;
        // No known word is longer; a longer one is consumed whole and matches none.
        const QByteArray word(wordStart, int(std::min<std::ptrdiff_t>(p - wordStart, 32)));
        bool hasParameter = false;
        long long parameter = 0;
        const bool negative = p < end && *p == '-';
        if (negative)
            ++p;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
            hasParameter = true;
            // The value stops growing once it has nine digits, so it cannot overflow, while the
            // remaining digits are still consumed.
            if (parameter < 100000000)
                parameter = parameter * 10 + (*p - '0');
            ++p;
        }
        if (negative)
            parameter = -parameter;
        // One space ends the word and belongs to it; a second one is text.
        if (p < end && *p == ' ')
            ++p;

        if (word == "bin" && hasParameter) {
            // Binary data may hold braces and backslashes, so it is jumped over unread. The clamp
            // keeps p between here and end for negative or oversized lengths.
            p += std::min<long long>(std::max<long long>(parameter, 0), end - p);
            continue;
        }
        if (opensGroup && isSkippedDestination(word)) {
            groups.back().skipped = true;
            continue;
        }
        if (word == "uc" && hasParameter) {
            groups.back().unicodeSkip = int(std::clamp<long long>(parameter, 0, 8));
            continue;
        }
        if (word == "u" && hasParameter) {
            // A signed 16-bit unit; characters beyond it come as two surrogate units.
            const long long code = parameter < 0 ? parameter + 65536 : parameter;
            pendingSkip = 0;
            if (code > 0 && code <= 0xFFFF)
                emitChar(QChar(char16_t(code)));
            pendingSkip = groups.back().unicodeSkip;
            continue;
        }
        const QString shown = textForWord(word);
        if (!shown.isEmpty()) {
            // Text from a word ends a pending skip; words that show nothing leave it running.
            pendingSkip = 0;
            append(shown);
        }
    }
    return text;
}

std::optional<QString> readRTFFile(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The extra byte reveals a file over the limit: with maxBytes 1000, a longer file returns 1001
    // bytes and is refused instead of being cut short, while one of exactly 1000 passes.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes)
        return std::nullopt;
    return plainTextFromRTF(bytes);
}

} // namespace RichText
