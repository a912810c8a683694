// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include "platform/Parallel.h"
#include "points/DataPoint.h"

#include <cstring>

namespace {

constexpr std::size_t kPointsPerPart = 65536;

// Sample names are nearly always ASCII: their UTF-8 is their characters, narrowed.
bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

std::size_t utf8Length(const QString &text)
{
    return isAscii(text) ? std::size_t(text.size()) : std::size_t(text.toUtf8().size());
}

char *writeUtf8(char *to, const QString &text)
{
    if (isAscii(text)) {
        for (const QChar c : text)
            *to++ = char(c.unicode());
        return to;
    }
    const QByteArray utf8 = text.toUtf8();
    std::memcpy(to, utf8.constData(), std::size_t(utf8.size()));
    return to + utf8.size();
}

} // namespace

QByteArray Controller::extractTXTBytes() const
{
    QByteArray header;
    for (int i = 0; i < 5; ++i) {
        if (i < m_columnsTitles.size())
            header += m_columnsTitles[i].toUtf8();
        header += i < 4 ? '\t' : '\r';
    }
    // Large series are written part by part on all cores, each part straight into its place
    // in the text, once the lengths of all parts are known.
    const std::size_t count = m_tableArray.size();
    const std::size_t partCount = Parallel::partCount(count, kPointsPerPart);
    // Where each part starts; a pass inside another runs as one part, leaving the rest empty.
    std::vector<qsizetype> offsets(partCount + 1, 0);
    offsets[0] = header.size();
    Parallel::forParts(count, kPointsPerPart,
                       [&](std::size_t part, std::size_t first, std::size_t last) {
                           std::size_t length = 0;
                           for (std::size_t i = first; i < last; ++i) {
                               const DataPoint &point = *m_tableArray[i];
                               // Four tabs and the row end.
                               length += utf8Length(point.sample()) + 5 +
                                         point.height().textLength() + point.top().textLength() +
                                         point.left().textLength() + point.right().textLength();
                           }
                           offsets[part + 1] = qsizetype(length);
                       });
    for (std::size_t i = 0; i < partCount; ++i)
        offsets[i + 1] += offsets[i];
    QByteArray text(offsets.back(), Qt::Uninitialized);
    std::memcpy(text.data(), header.constData(), std::size_t(header.size()));
    char *const base = text.data();
    Parallel::forParts(count, kPointsPerPart,
                       [&](std::size_t part, std::size_t first, std::size_t last) {
                           char *to = base + offsets[part];
                           for (std::size_t i = first; i < last; ++i) {
                               const DataPoint &point = *m_tableArray[i];
                               // A number's text may spill over the bytes after it, which
                               // the row and the next (nine bytes at least) then write
                               // over; not in the part's last row, whose next bytes are
                               // another part's.
                               const bool inPart = i + 1 < last;
                               const auto put = [&to, inPart](const DecimalNumber &number) {
                                   to = inPart ? number.writeTextInto(to) : number.writeText(to);
                               };
                               to = writeUtf8(to, point.sample());
                               *to++ = '\t';
                               put(point.height());
                               *to++ = '\t';
                               put(point.top());
                               *to++ = '\t';
                               put(point.left());
                               *to++ = '\t';
                               put(point.right());
                               *to++ = '\r';
                           }
                       });
    return text;
}

QString Controller::extractTXTData() const
{
    return QString::fromUtf8(extractTXTBytes());
}
