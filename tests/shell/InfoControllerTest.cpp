// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/InfoController.h"
#include "CorvaneVersion.h"
#include "TestSupport.h"
#include "document/Preferences.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Follows the information panel from the stored preferences to the shown window. awakeFromNib
// reads the credits named by the preferences, fills the text view and leaves the panel closed;
// showInfo then opens it, whether or not the credits could be read. The preferences are reset and
// set up before awakeFromNib, because that is when the credits are read.
TEST(InfoPanel, ShowsTheCreditsTextWhiteOnBlackReadOnly)
{
    TestSupport::freshPreferences();
    Preferences::initDefaultPreferences(UserDefaults::standardUserDefaults());
    InfoPanelControls controls;
    InfoController controller(controls);
    controller.awakeFromNib();

    EXPECT_TRUE(controller.creditsRead());
    const QString text = controls.infoView.string();
    EXPECT_TRUE(text.startsWith("Corvane")) << text.toStdString();
    EXPECT_TRUE(text.contains("Ternary diagrams for the Earth Sciences.\n"));
    // A font name or a backslash in the view would mean that rich text markup was shown as it
    // stands instead of being interpreted.
    EXPECT_FALSE(text.contains("Helvetica"));
    EXPECT_FALSE(text.contains("\\"));
    // The release, on a line of its own below the credits.
    EXPECT_TRUE(text.endsWith("\n\nVersion " + QString::fromLatin1(kCorvaneVersion)))
        << text.toStdString();
    // One point means a version of two parts, in the form 1.2.
    EXPECT_EQ(QString::fromLatin1(kCorvaneVersion).count(QLatin1Char('.')), 1);
    EXPECT_FALSE(controls.infoView.isEditable());
    EXPECT_EQ(controls.infoView.scrollsToBeginning(), 1u);
    EXPECT_EQ(controls.infoPanel.backgroundColor, Color::blackColor());
    EXPECT_FALSE(controls.infoPanel.isFloating);
    // Loading must not open the panel; that is left to showInfo below.
    EXPECT_FALSE(controls.infoPanel.isVisible);

    controller.showInfo(nullptr);
    EXPECT_TRUE(controls.infoPanel.isKey);
    EXPECT_TRUE(controls.infoPanel.isFront);
}

TEST(InfoPanel, UnreadableCreditsShowNoTextAndThePanelStillOpens)
{
    TestSupport::freshPreferences();
    QTemporaryDir dir;
    // Two ways for reading to fail: a path where nothing exists, and one that exists but is a
    // folder.
    for (const QString &credits : {dir.filePath("missing.rtf"), dir.path()}) {
        UserDefaults::standardUserDefaults().setObject(credits, Preferences::kCreditsKey);
        InfoPanelControls controls;
        InfoController controller(controls);
        controller.awakeFromNib();
        EXPECT_FALSE(controller.creditsRead());
        EXPECT_TRUE(controls.infoView.string().isEmpty());
        controller.showInfo(nullptr);
        EXPECT_TRUE(controls.infoPanel.isVisible);
    }
}

} // namespace
