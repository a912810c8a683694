// SPDX-License-Identifier: GPL-3.0-or-later
#include "Preferences.h"

#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QVariantMap>

namespace Preferences {

namespace {

// Two colours as cyan, magenta, yellow and black parts; cmyk adds full opacity.
struct FactoryEntry
{
    float color[4];
    float gcolor[4];
};

// Rows are addressed by entry index. A larger kEntryCount without new rows would compile and leave
// the extra entries zero.
constexpr FactoryEntry kFactory[kEntryCount] = {
    {{0.0f, 1.0f, 0.96f, 0.02f}, {0.0f, 0.0f, 0.96f, 0.02f}},
    {{1.0f, 1.0f, 0.0f, 0.0f}, {0.24f, 0.02f, 0.2f, 0.0f}},
    {{0.55f, 0.02f, 0.69f, 0.69f}, {0.52f, 0.02f, 0.02f, 0.11f}},
    {{0.36f, 0.85f, 0.49f, 0.0f}, {0.11f, 0.06f, 0.28f, 0.0f}},
    {{1.0f, 0.5f, 1.0f, 0.0f}, {0.21f, 0.24f, 0.04f, 0.0f}},
    {{1.0f, 0.4f, 0.11f, 0.0f}, {0.02f, 0.0f, 0.32f, 0.0f}},
    {{0.02f, 0.0f, 0.67f, 0.0f}, {0.37f, 0.43f, 0.0f, 0.21f}},
};

Color cmyk(const float (&c)[4])
{
    return Color::deviceCMYK(c[0], c[1], c[2], c[3], 1.0f);
}

// A stored empty string is kept; the fallback is for a missing value or one of another type.
QString textOr(const UserDefaults &defaults, const QString &key, const QString &fallback)
{
    const QVariant value = defaults.objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

const std::array<QString, 8> &symbolImageNames()
{
    static const std::array<QString, 8> names = {
        QStringLiteral("1square.pdf"),   QStringLiteral("2circle.pdf"),
        QStringLiteral("3triangle.pdf"), QStringLiteral("4diamond.pdf"),
        QStringLiteral("5diamondL.pdf"), QStringLiteral("6diamondR.pdf"),
        QStringLiteral("7plus.pdf"),     QStringLiteral("8time.pdf")};
    return names;
}

// For a bundle at /Apps/Plot.app this gives /Apps/Earth Sciences.
QString factoryLibString()
{
    // The folder beside the bundle, by plain concatenation.
    const QString bundle = Bundle::mainBundlePath();
    QString parent = bundle.left(bundle.lastIndexOf(QLatin1Char('/')));
    return parent + QStringLiteral("/Earth Sciences");
}

QString factoryCredits()
{
    return Bundle::mainBundlePath() + QStringLiteral("/Contents/Resources/credits.rtf");
}

// Clamps the index, so -3 gives the first entry and too large a number the last. The default shape
// is the clamped index itself.
ColorShapeEntry factoryEntry(int index)
{
    const FactoryEntry &e = kFactory[std::clamp(index, 0, kEntryCount - 1)];
    return ColorShapeEntry{cmyk(e.color), cmyk(e.gcolor), std::clamp(index, 0, kEntryCount - 1)};
}

// Writes the same map keys that colorShapeEntry reads, so the two must change together.
QVariantList factoryColorsAndShapes()
{
    QVariantList list;
    for (int i = 0; i < kEntryCount; ++i) {
        const ColorShapeEntry entry = factoryEntry(i);
        QVariantMap map;
        map.insert(QStringLiteral("color"), ColorArchive::archivedDataWithRootObject(entry.color));
        map.insert(QStringLiteral("gcolor"),
                   ColorArchive::archivedDataWithRootObject(entry.gcolor));
        map.insert(QStringLiteral("shape"), i);
        list.append(map);
    }
    return list;
}

// Overwrites whatever these keys held. The undo bounds are not written here; wholeNumber supplies
// their factory values while they are unset.
void initDefaultPreferences(UserDefaults &defaults)
{
    defaults.setObject(kVersion, kVersionKey);
    defaults.setObject(factoryLibString(), kLibStringKey);
    defaults.setObject(factoryCredits(), kCreditsKey);
    defaults.setObject(factoryColorsAndShapes(), kColorsAndShapesKey);
    defaults.setObject(QStringLiteral("Blank"), kFolderKey);
    defaults.setObject(QStringLiteral("Blank"), kPlotKey);
}

// Any difference in the stored version, older or newer, resets the preferences. The reset stores
// the current version, so the next call returns false.
bool checkVersion(UserDefaults &defaults)
{
    if (defaults.stringForKey(kVersionKey) == kVersion)
        return false;
    initDefaultPreferences(defaults);
    // Posted after the defaults are written, so observers read the new values.
    NotificationCenter::defaultCenter().postNotificationName(kFirstRunNotification, nullptr);
    return true;
}

// Starts from the factory entry and replaces one field at a time, so a damaged colour does not
// cost the entry its other stored values.
ColorShapeEntry colorShapeEntry(const UserDefaults &defaults, int index)
{
    ColorShapeEntry entry = factoryEntry(index);
    if (index < 0 || index >= kEntryCount)
        return entry;
    const QVariantList list = defaults.objectForKey(kColorsAndShapesKey).toList();
    // A stored list may be shorter than the factory table; the missing entries come from the
    // factory.
    if (index >= list.size())
        return entry;
    const QVariant item = list.at(index);
    if (item.typeId() != QMetaType::QVariantMap)
        return entry;
    const QVariantMap map = item.toMap();
    if (const auto c = ColorArchive::unarchiveObjectWithData(map.value("color").toByteArray()))
        entry.color = *c;
    if (const auto c = ColorArchive::unarchiveObjectWithData(map.value("gcolor").toByteArray()))
        entry.gcolor = *c;
    bool ok = false;
    const int shape = map.value("shape").toInt(&ok);
    // Text that is not a number, or a shape outside 0 to 7, leaves the factory shape in place.
    if (ok && shape >= 0 && shape <= 7)
        entry.shape = shape;
    return entry;
}

// A stored 0 is accepted as a real choice; a missing, unreadable or negative value gives the
// factory number. Callers can therefore convert the result to an unsigned type, as long as the
// factory number is not negative.
qint64 wholeNumber(const UserDefaults &defaults, const WholeNumber &preference)
{
    bool ok = false;
    const qlonglong value = defaults.objectForKey(preference.key).toLongLong(&ok);
    return ok && value >= 0 ? value : preference.factory;
}

// The fallback is worked out on each call, so without a stored path the folder follows the bundle
// when it is moved.
QString libString(const UserDefaults &defaults)
{
    return textOr(defaults, kLibStringKey, factoryLibString());
}

QString folder(const UserDefaults &defaults)
{
    return textOr(defaults, kFolderKey, QStringLiteral("Blank"));
}

QString plot(const UserDefaults &defaults)
{
    return textOr(defaults, kPlotKey, QStringLiteral("Blank"));
}

QString credits(const UserDefaults &defaults)
{
    return textOr(defaults, kCreditsKey, factoryCredits());
}

} // namespace Preferences
