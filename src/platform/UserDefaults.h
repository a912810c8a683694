// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

/// The per-user defaults store, over QSettings in the standard XDG location
/// ($XDG_CONFIG_HOME/Corvane/Corvane.conf). A read-only store (the command-line tool) keeps its
/// writes in memory and never touches the file.
class UserDefaults
{
public:
    static UserDefaults &standardUserDefaults();

    QVariant objectForKey(const QString &key) const;
    /// Nothing when the key is absent or does not hold text.
    QString stringForKey(const QString &key) const;
    bool hasKey(const QString &key) const;
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    void synchronize();

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    /// Forgets the open store so that the next use reads the file again (tests change
    /// XDG_CONFIG_HOME between cases).
    void reset();

private:
    UserDefaults();
    ~UserDefaults();
    QSettings &settings() const;

    mutable std::unique_ptr<QSettings> m_settings;
    QVariantMap m_overlay;
    QStringList m_removed;
    bool m_readOnly = false;
};
