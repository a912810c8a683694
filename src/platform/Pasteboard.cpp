// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pasteboard.h"

#include "Services.h"

#include <QUrl>

// Looks up the installed pasteboard on each call, so a change made by the setter shows at the next
// call; the in-memory one is a static and keeps its contents meanwhile.
Pasteboard &Pasteboard::generalPasteboard()
{
    static Pasteboard inMemory;
    Pasteboard *installed = Services::installed().generalPasteboard;
    return installed ? *installed : inMemory;
}

// The pointer is stored as it is: the pasteboard must stay alive while installed.
void Pasteboard::setGeneralPasteboard(Pasteboard *pasteboard)
{
    Services::installed().generalPasteboard = pasteboard;
}

Pasteboard &Pasteboard::dragPasteboard()
{
    static Pasteboard inMemory;
    Pasteboard *installed = Services::installed().dragPasteboard;
    return installed ? *installed : inMemory;
}

void Pasteboard::setDragPasteboard(Pasteboard *pasteboard)
{
    Services::installed().dragPasteboard = pasteboard;
}

void Pasteboard::declareTypes(const QStringList &types, const void *owner)
{
    m_types = types;
    m_types.removeDuplicates();
    // Data under the old types goes too, so a newly declared type reads as empty until setData().
    m_data.clear();
    m_owner = owner;
}

bool Pasteboard::setData(const QByteArray &data, const QString &type)
{
    if (!m_types.contains(type))
        return false;
    m_data[type] = data;
    return true;
}

QByteArray Pasteboard::dataForType(const QString &type) const
{
    const auto found = m_data.find(type);
    return found == m_data.end() ? QByteArray() : found->second;
}

QString Pasteboard::stringForType(const QString &type) const
{
    // Asks the virtual types(), so a subclass's current contents decide, not the list kept here.
    if (!types().contains(type))
        return QString();
    return QString::fromUtf8(dataForType(type));
}

bool Pasteboard::setPropertyList(const QStringList &paths, const QString &type)
{
    // As a URI list, so that every path survives, line breaks included.
    QByteArray list;
    // Encoding turns a line break in a path into %0A, so CRLF can only end an entry.
    for (const QString &path : paths)
        list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    return setData(list, type);
}

QStringList Pasteboard::propertyListForType(const QString &type) const
{
    QStringList paths;
    for (const QByteArray &line : dataForType(type).split('\n')) {
        // Trimming takes off the CR that splitting at LF leaves; '#' starts a comment line in a
        // URI list.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(entry);
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QString Pasteboard::availableTypeFromArray(const QStringList &types) const
{
    const QStringList held = this->types();
    // The caller's order decides, so callers list the type they prefer first.
    for (const QString &type : types)
        if (held.contains(type))
            return type;
    return QString();
}
