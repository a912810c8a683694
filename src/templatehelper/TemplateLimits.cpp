// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemplateLimits.h"

#include <QHash>
#include <QList>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <utility>

using TemplateWire::Outcome;

namespace {

// All streams together are inflated no further: beyond it the time limit holds.
constexpr qint64 kMostScanned = qint64(512) << 20;
// How far before its stream a dictionary may begin.
constexpr qsizetype kMostDictionary = 1 << 16;

bool isDelimiter(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '/' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '%';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

/// Where the value after the next key at or after from begins, its spaces skipped, or -1; from
/// moves past that key. A key is a whole name: "/Width" is not in "/WidthX".
qsizetype valueAfter(const QByteArray &dictionary, const QByteArray &key, qsizetype &from)
{
    for (qsizetype at = dictionary.indexOf(key, from); at >= 0;
         at = dictionary.indexOf(key, at + 1)) {
        qsizetype i = at + key.size();
        if (i < dictionary.size() && !isDelimiter(dictionary[i]))
            continue;
        from = at + 1;
        while (i < dictionary.size() && isSpace(dictionary[i]))
            ++i;
        return i;
    }
    from = dictionary.size();
    return -1;
}

/// Whether the dictionary holds the name key followed by the name value: "/Subtype /Image".
bool hasEntry(const QByteArray &dictionary, const char *key, const char *value)
{
    const QByteArray k(key), v(value);
    qsizetype from = 0;
    for (qsizetype i; (i = valueAfter(dictionary, k, from)) >= 0;) {
        if (dictionary.mid(i, v.size()) == v &&
            (i + v.size() == dictionary.size() || isDelimiter(dictionary[i + v.size()])))
            return true;
    }
    return false;
}

/// The direct integer after the key ("/Width 640"), or -1.
qint64 integerEntry(const QByteArray &dictionary, const char *key)
{
    const QByteArray k(key);
    qsizetype from = 0;
    for (qsizetype i; (i = valueAfter(dictionary, k, from)) >= 0;) {
        qint64 value = 0;
        qsizetype digits = 0;
        while (i < dictionary.size() && dictionary[i] >= '0' && dictionary[i] <= '9' &&
               digits < 12) {
            value = value * 10 + (dictionary[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0)
            continue;
        // "/Width 12 0 R" names another object: not a width this look can read.
        qsizetype j = i;
        while (j < dictionary.size() && isSpace(dictionary[j]))
            ++j;
        while (j < dictionary.size() && dictionary[j] >= '0' && dictionary[j] <= '9')
            ++j;
        while (j < dictionary.size() && isSpace(dictionary[j]))
            ++j;
        if (j > i && j < dictionary.size() && dictionary[j] == 'R')
            continue;
        return value;
    }
    return -1;
}

/// The object numbers that the dictionary's /XObject entry names ("/Fm1 7 0 R").
QList<qint64> xobjectReferences(const QByteArray &dictionary)
{
    QList<qint64> references;
    const qsizetype at = dictionary.indexOf("/XObject");
    if (at < 0)
        return references;
    const qsizetype open = dictionary.indexOf("<<", at);
    const qsizetype close = dictionary.indexOf(">>", open);
    if (open < 0 || close < 0)
        return references;
    const QList<QByteArray> words =
        dictionary.mid(open + 2, close - open - 2).simplified().split(' ');
    for (qsizetype i = 0; i + 2 < words.size(); ++i) {
        bool number = false, generation = false;
        const qint64 object = words[i].toLongLong(&number);
        words[i + 1].toLongLong(&generation);
        if (number && generation && words[i + 2] == "R")
            references.append(object);
    }
    return references;
}

/// The object number of "N G obj" that begins at or before `at`, and where its text begins.
std::pair<qint64, qsizetype> objectBefore(const QByteArray &pdf, qsizetype at)
{
    const qsizetype from = std::max<qsizetype>(0, at - kMostDictionary);
    qsizetype obj = pdf.lastIndexOf(" obj", at);
    if (obj < from)
        return {-1, from};
    // Back over the generation and the number.
    qsizetype i = obj;
    for (int word = 0; word < 2; ++word) {
        while (i > 0 && isSpace(pdf[i - 1]))
            --i;
        while (i > 0 && pdf[i - 1] >= '0' && pdf[i - 1] <= '9')
            --i;
    }
    bool ok = false;
    const qint64 number = pdf.mid(i, obj - i).simplified().split(' ').value(0).toLongLong(&ok);
    return {ok ? number : -1, obj + 4};
}

/// How many bytes a zlib stream starting at data inflates to, counted up to limit + 1; -1 when
/// it is no zlib stream.
qint64 inflatedSize(const char *data, qsizetype size, qint64 limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return -1;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(std::min<qsizetype>(size, qsizetype(1) << 30));
    static thread_local QByteArray scratch(1 << 16, Qt::Uninitialized);
    qint64 total = 0;
    int status = Z_OK;
    while (status == Z_OK && total <= limit) {
        z.next_out = reinterpret_cast<Bytef *>(scratch.data());
        z.avail_out = uInt(scratch.size());
        status = inflate(&z, Z_NO_FLUSH);
        total += scratch.size() - qint64(z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    if (total == 0 && status != Z_STREAM_END && status != Z_OK)
        return -1;
    return total;
}

} // namespace

std::optional<Outcome> TemplateLimits::check(const QByteArray &pdf)
{
    QHash<qint64, QList<qint64>> forms; // form object → the objects its resources name
    qint64 scanned = 0;
    for (qsizetype at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at + 6)) {
        if (at >= 3 && pdf.mid(at - 3, 3) == "end")
            continue;
        qsizetype data = at + 6;
        if (data < pdf.size() && pdf[data] == '\r')
            ++data;
        if (data >= pdf.size() || pdf[data] != '\n')
            continue;
        ++data;
        const auto [object, begin] = objectBefore(pdf, at);
        const QByteArray dictionary = pdf.mid(begin, at - begin);
        if (hasEntry(dictionary, "/Subtype", "/Image")) {
            const qint64 width = integerEntry(dictionary, "/Width");
            const qint64 height = integerEntry(dictionary, "/Height");
            if (width > 0 && height > 0 && width > kMostPixels / height)
                return Outcome::TooManyPixels;
        }
        if (hasEntry(dictionary, "/Subtype", "/Form") && object >= 0)
            forms.insert(object, xobjectReferences(dictionary));
        if (scanned <= kMostScanned && dictionary.contains("/FlateDecode")) {
            const qint64 inflated =
                inflatedSize(pdf.constData() + data, pdf.size() - data, kMostInflated);
            if (inflated > kMostInflated)
                return Outcome::InflatesTooMuch;
            scanned += std::max<qint64>(inflated, 0);
        }
    }

    // The longest chain of forms, each naming the next; a cycle is endless.
    QHash<qint64, int> depth;
    constexpr int kVisiting = -1;
    const int endless = kMostNesting + 1;
    std::function<int(qint64, int)> depthOf = [&](qint64 form, int level) -> int {
        if (level > kMostNesting)
            return endless;
        const auto known = depth.constFind(form);
        if (known != depth.constEnd())
            return *known == kVisiting ? endless : *known;
        depth.insert(form, kVisiting);
        int deepest = 0;
        for (const qint64 next : forms.value(form))
            if (forms.contains(next))
                deepest = std::max(deepest, depthOf(next, level + 1));
        const int result = std::min(endless, deepest + 1);
        depth.insert(form, result);
        return result;
    };
    for (auto it = forms.constBegin(); it != forms.constEnd(); ++it)
        if (depthOf(it.key(), 1) > kMostNesting)
            return Outcome::NestsTooDeep;
    return std::nullopt;
}
