#pragma once

#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QString>

class QTemporaryDir;

/// Helpers every test program shares.
namespace TestSupport {
/// Points the preferences at a new empty folder; call it at the start of a test that reads or
/// writes preferences.
void freshPreferences();
/// Writes bytes to a file named name in dir; returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);
} // namespace TestSupport
