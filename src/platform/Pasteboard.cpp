#include "Pasteboard.h"

namespace {
Pasteboard *&installed()
{
    static Pasteboard *pasteboard = nullptr;
    return pasteboard;
}
Pasteboard *&installedDrag()
{
    static Pasteboard *pasteboard = nullptr;
    return pasteboard;
}
} // namespace

Pasteboard &Pasteboard::generalPasteboard()
{
    static Pasteboard inMemory;
    return installed() ? *installed() : inMemory;
}

void Pasteboard::setGeneralPasteboard(Pasteboard *pasteboard)
{
    installed() = pasteboard;
}

Pasteboard &Pasteboard::dragPasteboard()
{
    static Pasteboard inMemory;
    return installedDrag() ? *installedDrag() : inMemory;
}

void Pasteboard::setDragPasteboard(Pasteboard *pasteboard)
{
    installedDrag() = pasteboard;
}

void Pasteboard::declareTypes(const QStringList &types, const void *owner)
{
    m_types = types;
    m_types.removeDuplicates();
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
