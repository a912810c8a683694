// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

// Defined by AddressSanitizer's run-time, which the sanitizer build links into every program.
extern "C" void __asan_init() __attribute__((weak));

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

QString binDir()
{
    // Namespace-scope constants of the tests call this before main, without a QCoreApplication.
    static const QString dir = QString::fromStdString(
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
    return dir;
}

QString buildShare()
{
    return QDir::cleanPath(binDir() + QStringLiteral("/../share/corvane"));
}

bool runsSanitized()
{
    return __asan_init != nullptr;
}

} // namespace TestSupport
