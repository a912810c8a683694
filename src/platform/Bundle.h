#pragma once

#include <QString>

/// The application's data folder, which stands in for the application bundle:
/// <prefix>/share/corvane beside <prefix>/bin, or build/share/corvane in the build tree.
namespace Bundle {
QString mainBundlePath();
/// Tests and embedders point the bundle elsewhere; an empty path restores the default.
void setMainBundlePath(const QString &path);
} // namespace Bundle
