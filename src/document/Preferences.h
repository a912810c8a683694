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

/// The bounds of each document's undo history and the autosave delay: whole numbers, each
/// with the range the preferences panel takes.
struct WholeNumber
{
    QString key;
    int factory;
    int lowest;
    int highest;
};
inline const WholeNumber kUndoSteps{QStringLiteral("undoSteps"), 100, 1, 10000};
inline const WholeNumber kUndoMemoryMiB{QStringLiteral("undoMemoryMiB"), 1024, 16, 1048576};
/// Seconds after a document's last change; 0 turns autosave off.
inline const WholeNumber kAutosaveDelay{QStringLiteral("autosaveDelay"), 30, 0, 86400};
/// Posted when the undo bounds were changed: open documents read them again.
inline const QString kUndoLimitsNotification = QStringLiteral("undoLimits");
/// The stored number when it is a whole number of at least 0 (one edited in the file beyond
/// the panel's range is taken as it is), else the factory value.
qint64 wholeNumber(const UserDefaults &defaults, const WholeNumber &preference);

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
