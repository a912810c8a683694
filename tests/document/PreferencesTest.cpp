// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/Preferences.h"
#include "TestSupport.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Exercises the preference defaults from the first-run write to the lenient read-back. Each test
// starts on the shared defaults store, calls Preferences on it, and compares the stored keys or
// decoded entries with the factory values. An observer counts first-run notifications, so a test
// can tell a reset from a call that left the store alone. The store, the notification center and
// the bundle path outlive a single test, so SetUp and TearDown must stay paired.
class PreferencesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::freshPreferences();
        // The callback captures this, so the token has to be kept and the observer removed before
        // the fixture is destroyed.
        m_token = NotificationCenter::defaultCenter().addObserver(
            Preferences::kFirstRunNotification, nullptr,
            [this](const Notification &) { ++firstRuns; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_token);
        // One test changes the bundle path, and the factory strings are derived from it, so the
        // path must not carry over into the next test.
        Bundle::setMainBundlePath(QString());
    }
    UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

    int firstRuns = 0;

private:
    int m_token = 0;
};

// Checks the six keys a reset writes, including the version that makes the next checkVersion call
// return false.
void expectFactoryValues(const UserDefaults &defaults)
{
    EXPECT_EQ(defaults.stringForKey("version"), "version 1.1");
    EXPECT_EQ(defaults.stringForKey("libString"), Preferences::factoryLibString());
    EXPECT_EQ(defaults.stringForKey("credits"), Preferences::factoryCredits());
    EXPECT_EQ(defaults.stringForKey("folder"), "Blank");
    EXPECT_EQ(defaults.stringForKey("plot"), "Blank");
    EXPECT_EQ(defaults.objectForKey("colors and Shapes").toList(),
              Preferences::factoryColorsAndShapes());
}

TEST_F(PreferencesTest, MissingVersionWritesTheFactoryValuesAndPostsFirstRunOnce)
{
    EXPECT_TRUE(Preferences::checkVersion(defaults()));
    expectFactoryValues(defaults());
    EXPECT_EQ(firstRuns, 1);
    // The first call stored the current version, so the second finds a match, returns false and
    // posts nothing; the count stays at 1.
    EXPECT_FALSE(Preferences::checkVersion(defaults()));
    EXPECT_EQ(firstRuns, 1);
    EXPECT_FALSE(defaults().hasKey("zeros"));

    // The values reach the file and read back as written.
    defaults().synchronize();
    // Dropping the values held in memory makes the second comparison depend on what synchronize()
    // stored.
    defaults().reset();
    expectFactoryValues(defaults());
}

TEST_F(PreferencesTest, AnyOtherVersionResetsEvenTheUsersChoices)
{
    // The version is compared exactly: an older one, one with a trailing space and an empty one
    // each cause a reset, giving three notifications in all.
    for (const char *stored : {"version 1.0", "version 1.1 ", ""}) {
        defaults().setObject(QString::fromLatin1(stored), "version");
        defaults().setObject(QVariantList{QVariantMap{{"shape", 7}}}, "colors and Shapes");
        defaults().setObject(2, "zeros");
        EXPECT_TRUE(Preferences::checkVersion(defaults())) << stored;
        expectFactoryValues(defaults());
        // A reset overwrites its own keys but does not clear the store, so an unrelated key keeps
        // its 2.
        EXPECT_EQ(defaults().objectForKey("zeros").toInt(), 2);
    }
    EXPECT_EQ(firstRuns, 3);
}

TEST_F(PreferencesTest, ThisVersionWritesNothingEvenWithKeysMissing)
{
    defaults().setObject(QStringLiteral("version 1.1"), "version");
    // Only the version decides whether to write. Keys missing beside a matching version stay
    // missing, so readers need their own fallback.
    EXPECT_FALSE(Preferences::checkVersion(defaults()));
    EXPECT_EQ(firstRuns, 0);
    EXPECT_FALSE(defaults().hasKey("colors and Shapes"));
    EXPECT_FALSE(defaults().hasKey("libString"));
}

TEST_F(PreferencesTest, PathsAreBesideAndInsideTheBundle)
{
    Bundle::setMainBundlePath("/Applications/Any.app");
    // The library folder replaces the last component of the bundle path, while the credits path is
    // appended to the whole of it.
    EXPECT_EQ(Preferences::factoryLibString(), "/Applications/Earth Sciences");
    EXPECT_EQ(Preferences::factoryCredits(),
              "/Applications/Any.app/Contents/Resources/credits.rtf");
}

TEST_F(PreferencesTest, SevenFactoryEntriesInDeviceCMYK)
{
    Preferences::initDefaultPreferences(defaults());
    // Row i holds the four components, in the argument order of deviceCMYK, for entry i, whose
    // shape number is also i.
    const float color[7][4] = {{0.0f, 1.0f, 0.96f, 0.02f},   {1.0f, 1.0f, 0.0f, 0.0f},
                               {0.55f, 0.02f, 0.69f, 0.69f}, {0.36f, 0.85f, 0.49f, 0.0f},
                               {1.0f, 0.5f, 1.0f, 0.0f},     {1.0f, 0.4f, 0.11f, 0.0f},
                               {0.02f, 0.0f, 0.67f, 0.0f}};
    const float gcolor[7][4] = {{0.0f, 0.0f, 0.96f, 0.02f},   {0.24f, 0.02f, 0.2f, 0.0f},
                                {0.52f, 0.02f, 0.02f, 0.11f}, {0.11f, 0.06f, 0.28f, 0.0f},
                                {0.21f, 0.24f, 0.04f, 0.0f},  {0.02f, 0.0f, 0.32f, 0.0f},
                                {0.37f, 0.43f, 0.0f, 0.21f}};
    const QVariantList list = defaults().objectForKey("colors and Shapes").toList();
    ASSERT_EQ(list.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const QVariantMap map = list[i].toMap();
        // QVariantMap returns its keys sorted, so this comparison also fails on an extra key.
        EXPECT_EQ(map.keys(), (QStringList{"color", "gcolor", "shape"}));
        EXPECT_EQ(map.value("shape").toInt(), i);
        const ColorShapeEntry entry = Preferences::colorShapeEntry(defaults(), i);
        EXPECT_EQ(entry.color,
                  Color::deviceCMYK(color[i][0], color[i][1], color[i][2], color[i][3]));
        EXPECT_EQ(entry.gcolor,
                  Color::deviceCMYK(gcolor[i][0], gcolor[i][1], gcolor[i][2], gcolor[i][3]));
        EXPECT_EQ(entry.shape, i);
    }
}

TEST_F(PreferencesTest, DamagedEntriesReadAsTheFactoryValueAndStayAsStored)
{
    QVariantList list = Preferences::factoryColorsAndShapes();
    const QByteArray purple =
        ColorArchive::archivedDataWithRootObject(Color::deviceRGB(0.5f, 0.0f, 0.5f, 0.8f));
    // Fields fall back one by one: the unreadable gcolor is replaced, while the valid colour and
    // shape 7 beside it are kept.
    list[0] = QVariantMap{{"color", purple}, {"gcolor", QByteArray("junk")}, {"shape", 7}};
    // Here gcolor is absent and shape 12 is not accepted, so the shape reads as 1, the entry's own
    // index.
    list[1] = QVariantMap{{"color", purple}, {"shape", 12}};
    list[2] = QStringLiteral("not an entry");
    list[3] = QVariantMap{{"shape", "square"}};
    // Index 4 stays intact, while 5 and 6 now lie past the end and must still yield factory
    // entries.
    list = list.mid(0, 5); // shorter than seven
    defaults().setObject(list, "colors and Shapes");

    const ColorShapeEntry e0 = Preferences::colorShapeEntry(defaults(), 0);
    EXPECT_EQ(e0.color, Color::deviceRGB(0.5f, 0.0f, 0.5f, 0.8f))
        << "a user colour keeps its space and alpha";
    EXPECT_EQ(e0.gcolor, Preferences::factoryEntry(0).gcolor);
    EXPECT_EQ(e0.shape, 7);
    const ColorShapeEntry e1 = Preferences::colorShapeEntry(defaults(), 1);
    EXPECT_EQ(e1.color, Color::deviceRGB(0.5f, 0.0f, 0.5f, 0.8f));
    EXPECT_EQ(e1.gcolor, Preferences::factoryEntry(1).gcolor);
    EXPECT_EQ(e1.shape, 1);
    for (int i : {2, 3, 5, 6}) {
        const ColorShapeEntry e = Preferences::colorShapeEntry(defaults(), i);
        EXPECT_EQ(e.color, Preferences::factoryEntry(i).color) << i;
        EXPECT_EQ(e.shape, i) << i;
    }
    // The fallback happens on reading only; the damaged list is not repaired in the store.
    EXPECT_EQ(defaults().objectForKey("colors and Shapes").toList(), list);

    // With a number in place of the list, even index 4, which was intact before, comes from the
    // factory values.
    defaults().setObject(42, "colors and Shapes");
    EXPECT_EQ(Preferences::colorShapeEntry(defaults(), 4).color,
              Preferences::factoryEntry(4).color);
    defaults().setObject(7, "libString");
    EXPECT_EQ(Preferences::libString(defaults()), Preferences::factoryLibString());
}

TEST_F(PreferencesTest, AReadOnlyStoreNeverWritesTheFile)
{
    defaults().setReadOnly(true);
    // Read-only mode still lets the factory values be set in memory, where they can be read; only
    // the write to the file is held back.
    Preferences::checkVersion(defaults());
    EXPECT_EQ(defaults().stringForKey("folder"), "Blank");
    defaults().synchronize();
    defaults().setReadOnly(false);
    defaults().reset();
    EXPECT_FALSE(defaults().hasKey("version"));
}

} // namespace
