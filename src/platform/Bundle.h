// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The application's data folder, which stands in for the application bundle:
/// <prefix>/share/corvane/Corvane, found from the folder of the running executable
/// (<prefix>/bin), so that a moved installation and the build tree (build/bin,
/// build/share/corvane/Corvane) find their own.
namespace Bundle {
QString mainBundlePath();
/// Tests and embedders point the bundle elsewhere; an empty path restores the default.
void setMainBundlePath(const QString &path);
} // namespace Bundle
