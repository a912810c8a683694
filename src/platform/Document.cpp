#include "Document.h"

#include <QFileInfo>

QString Document::displayName() const
{
    if (m_fileName.isEmpty())
        return m_untitledNumber > 1 ? QStringLiteral("Untitled %1").arg(m_untitledNumber)
                                    : QStringLiteral("Untitled");
    return QFileInfo(m_fileName).fileName();
}

void Document::updateChangeCount(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Done:
        ++m_changeCount;
        break;
    case ChangeKind::Undone:
        --m_changeCount;
        break;
    case ChangeKind::Cleared:
        m_changeCount = 0;
        break;
    }
}
