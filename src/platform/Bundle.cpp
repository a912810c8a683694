// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bundle.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// Gives the data folder's path, where a non-empty override beats the one derived from the
// executable.
QString &overridePath()
{
    static QString path;
    return path;
}
} // namespace

QString Bundle::mainBundlePath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    // Without an application object, the current folder stands in for the executable's.
    const QString binDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir::cleanPath(binDir + QStringLiteral("/../share/corvane/Corvane"));
}

void Bundle::setMainBundlePath(const QString &path)
{
    overridePath() = path;
}
