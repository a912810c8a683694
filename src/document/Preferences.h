// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Color.h"

#include <QString>
#include <QVariantList>

#include <array>

class UserDefaults;

/// One entry of "colors and Shapes": what the next new series takes.
struct ColorShapeEntry
{
    Color color;
    Color gcolor;
    int shape = 0;
};

/// The preference keys, their factory values, and readers that never fail: whatever cannot be
/// read from the store (missing, undecodable, out of range) reads as its factory value, and the
/// store is left as it is.
namespace Preferences {

inline const QString kVersionKey = QStringLiteral("version");
inline const QString kLibStringKey = QStringLiteral("libString");
inline const QString kCreditsKey = QStringLiteral("credits");
inline const QString kColorsAndShapesKey = QStringLiteral("colors and Shapes");
inline const QString kFolderKey = QStringLiteral("folder");
inline const QString kPlotKey = QStringLiteral("plot");
inline const QString kZerosKey = QStringLiteral("zeros");
inline const QString kVersion = QStringLiteral("version 1.1");
inline const QString kFirstRunNotification = QStringLiteral("firstRun");
constexpr int kEntryCount = 7;

/// The symbol images of the shape pop-ups, by shape index: "1square.pdf" to "8time.pdf".
const std::array<QString, 8> &symbolImageNames();

/// The folder beside the application's data folder: <prefix>/share/corvane/Earth Sciences.
QString factoryLibString();
QString factoryCredits();
ColorShapeEntry factoryEntry(int index);
QVariantList factoryColorsAndShapes();

/// Writes the factory values of the six keys (not "zeros").
void initDefaultPreferences(UserDefaults &defaults);
/// Unless "version" is exactly this release's, writes the factory values and posts
/// "firstRun". Returns whether it did.
bool checkVersion(UserDefaults &defaults);

/// Entry index (0 to 6) of "colors and Shapes", field by field from the store or the factory.
ColorShapeEntry colorShapeEntry(const UserDefaults &defaults, int index);
QString libString(const UserDefaults &defaults);
QString folder(const UserDefaults &defaults);
QString plot(const UserDefaults &defaults);
QString credits(const UserDefaults &defaults);

} // namespace Preferences
