// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserDefaults.h"

#include <QSettings>

// Reads look in memory first and then in a QSettings store opened on first use. In read-only mode
// new values go to m_overlay and removals to m_removed, with a key in at most one of them;
// otherwise changes go straight to QSettings.
UserDefaults::UserDefaults() = default;
UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults;
    return defaults;
}

QSettings &UserDefaults::settings() const
{
    if (!m_settings)
        m_settings =
            std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    return *m_settings;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    if (m_overlay.contains(key))
        return m_overlay.value(key);
    // Hides a value the file still holds.
    if (m_removed.contains(key))
        return QVariant();
    return settings().value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Checked first because toString() would turn a number such as 5 into "5".
    if (value.typeId() != QMetaType::QString)
        return QString();
    return value.toString();
}

bool UserDefaults::hasKey(const QString &key) const
{
    return objectForKey(key).isValid();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (m_readOnly) {
        m_overlay.insert(key, value);
        // A key set again after a removal must no longer count as removed.
        m_removed.removeAll(key);
        return;
    }
    settings().setValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    if (m_readOnly) {
        m_overlay.remove(key);
        if (!m_removed.contains(key))
            m_removed.append(key);
        return;
    }
    settings().remove(key);
}

void UserDefaults::synchronize()
{
    if (!m_readOnly)
        settings().sync();
}

void UserDefaults::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

void UserDefaults::reset()
{
    // The read-only flag is kept; only stored state goes.
    m_settings.reset();
    m_overlay.clear();
    m_removed.clear();
}
