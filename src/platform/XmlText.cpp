// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmlText.h"

namespace XmlText {

// Goes by UTF-16 units. A high surrogate followed by a low one is copied as a pair and both are
// stepped over, so a surrogate that reaches the range test below is unpaired and gets replaced.
// One unit goes out for each that comes in, which makes the reserved size exact.
QString safe(QStringView text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            result.append(text[i]);
            result.append(text[i + 1]);
            ++i;
            continue;
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) ||
                             (c > 0xDFFF && c < 0xFFFE);
        result.append(allowed ? QChar(c) : QChar(QChar::ReplacementCharacter));
    }
    return result;
}

QByteArray escaped(QStringView text)
{
    // Escaping can go byte by byte: the characters looked for are ASCII, and in UTF-8 the bytes of
    // a longer character are all 0x80 or above.
    const QByteArray utf8 = safe(text).toUtf8();
    QByteArray result;
    // An eighth extra is only a guess; append grows the array when there is more to escape.
    result.reserve(utf8.size() + utf8.size() / 8);
    for (const char c : utf8) {
        switch (c) {
        case '&':
            result.append("&amp;");
            break;
        case '<':
            result.append("&lt;");
            break;
        case '>':
            result.append("&gt;");
            break;
        case '"':
            result.append("&quot;");
            break;
        case '\'':
            result.append("&apos;");
            break;
        case '\t':
            result.append("&#9;");
            break;
        case '\n':
            result.append("&#10;");
            break;
        case '\r':
            result.append("&#13;");
            break;
        default:
            result.append(c);
        }
    }
    return result;
}

} // namespace XmlText
