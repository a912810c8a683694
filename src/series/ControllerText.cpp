// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller.h"

#include "platform/Parallel.h"
#include "points/DataPoint.h"

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kPointsPerPart = 65536;

void appendUtf8(std::string &out, const QString &text)
{
    // Sample names are nearly always ASCII: copy them without making a UTF-8 copy first.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), std::size_t(utf8.size()));
            return;
        }
    }
    for (const QChar c : text)
        out += char(c.unicode());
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
    // Large series are written part by part on all cores, then joined in order.
    const std::size_t count = m_tableArray.size();
    std::vector<std::string> parts(Parallel::partCount(count, kPointsPerPart));
    Parallel::forParts(count, kPointsPerPart,
                       [&](std::size_t part, std::size_t first, std::size_t last) {
                           // Filled locally: neighbouring parts' strings share cache lines.
                           std::string out;
                           out.reserve((last - first) * 48);
                           for (std::size_t i = first; i < last; ++i) {
                               const DataPoint &point = *m_tableArray[i];
                               appendUtf8(out, point.sample());
                               out += '\t';
                               point.height().appendText(out);
                               out += '\t';
                               point.top().appendText(out);
                               out += '\t';
                               point.left().appendText(out);
                               out += '\t';
                               point.right().appendText(out);
                               out += '\r';
                           }
                           parts[part] = std::move(out);
                       });
    std::vector<qsizetype> offsets(parts.size() + 1, header.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        offsets[i + 1] = offsets[i] + qsizetype(parts[i].size());
    QByteArray text(offsets.back(), Qt::Uninitialized);
    std::memcpy(text.data(), header.constData(), std::size_t(header.size()));
    char *const to = text.data();
    Parallel::forParts(parts.size(), 1, [&](std::size_t, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            std::memcpy(to + offsets[i], parts[i].data(), parts[i].size());
            std::string().swap(parts[i]);
        }
    });
    return text;
}

QString Controller::extractTXTData() const
{
    return QString::fromUtf8(extractTXTBytes());
}
