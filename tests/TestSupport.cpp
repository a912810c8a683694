// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace TestSupport {

void freshPreferences()
{
    static QTemporaryDir *current = nullptr;
    delete current;
    current = new QTemporaryDir();
    qputenv("XDG_CONFIG_HOME", current->path().toLocal8Bit());
    // QSettings reads XDG_CONFIG_HOME once per process; point it at the new folder itself.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, current->path());
    UserDefaults::standardUserDefaults().setReadOnly(false);
    UserDefaults::standardUserDefaults().reset();
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

} // namespace TestSupport
