// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

/// A pasteboard: declared types, an owner, and data per type. The desktop application puts a
/// clipboard behind the general pasteboard; without one (tests, the command-line tool) it keeps
/// its contents in memory.
class Pasteboard
{
public:
    /// The type of PDF data, the one type the plot canvas declares.
    static inline const QString PDFType = QStringLiteral("application/pdf");
    /// Plain text, UTF-8: copy, paste and the text service.
    static inline const QString StringType = QStringLiteral("text/plain");
    /// A list of file paths (as a URI list of local files): files dragged in.
    static inline const QString FilenamesType = QStringLiteral("text/uri-list");

    virtual ~Pasteboard() = default;

    static Pasteboard &generalPasteboard();
    /// The application hands in its clipboard; nullptr restores the in-memory one.
    static void setGeneralPasteboard(Pasteboard *pasteboard);
    /// The pasteboard a drag carries its data on; in memory unless the application hands in one.
    static Pasteboard &dragPasteboard();
    static void setDragPasteboard(Pasteboard *pasteboard);

    /// Clears the contents and declares types, all of them owned by owner (not owned here).
    virtual void declareTypes(const QStringList &types, const void *owner);
    /// Ignored for a type that was not declared; returns whether the data was taken.
    virtual bool setData(const QByteArray &data, const QString &type);

    /// What the pasteboard holds now: the application's clipboard may have been taken by
    /// another program since the last declareTypes.
    virtual QStringList types() const { return m_types; }
    virtual const void *owner() const { return m_owner; }
    /// Empty when the type holds nothing.
    virtual QByteArray dataForType(const QString &type) const;

    bool setString(const QString &text, const QString &type)
    {
        return setData(text.toUtf8(), type);
    }
    /// The text of type, or nothing when the type is not declared.
    QString stringForType(const QString &type) const;
    /// Stores paths as a URI list of local files.
    bool setPropertyList(const QStringList &paths, const QString &type);
    /// The local paths of a URI list; other URLs are left out.
    QStringList propertyListForType(const QString &type) const;
    /// The first of types that the pasteboard declares, or nothing.
    QString availableTypeFromArray(const QStringList &types) const;

private:
    QStringList m_types;
    std::map<QString, QByteArray> m_data;
    const void *m_owner = nullptr;
};
