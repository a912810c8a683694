// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/MyDocument.h"
#include "TestSupport.h"
#include "document/Preferences.h"
#include "platform/Controls.h"
#include "platform/UserDefaults.h"
#include "plotview/PDFView.h"
#include "series/Controller.h"

#include <gtest/gtest.h>

namespace {

// Checks a document on its own in three states: just constructed, with its window controllers
// made, and after one series is added. Construction alone leaves the lists and the interface
// dictionary empty; makeWindowControllers() is what fills them and the controls. The tests that
// call it reset the preferences first, so that stored settings cannot change the expected values.
TEST(MyDocument, NewDocumentStartsEmpty)
{
    MyDocument document;
    EXPECT_TRUE(document.fileArray().empty());
    EXPECT_TRUE(document.plotWindowArray().isEmpty());
    EXPECT_TRUE(document.fileNameArray().isEmpty());
    EXPECT_EQ(document.currentColor(), 0);
    EXPECT_EQ(document.currentShape(), 0);
    EXPECT_TRUE(document.interfaceDictionary().isEmpty());
    EXPECT_FALSE(document.loadingFromFile());
    EXPECT_EQ(MyDocument::windowNibName(), "MyDocument");
}

TEST(MyDocument, SetUpFillsTheInterfaceAndShowsTheFirstEntry)
{
    TestSupport::freshPreferences();
    MyDocument document;
    document.makeWindowControllers();
    const InterfaceDictionary &d = document.interfaceDictionary();
    EXPECT_EQ(d.count(), 12);
    EXPECT_EQ(InterfaceDictionary::keys().size(), 12);
    EXPECT_EQ(d.docController, &document);
    EXPECT_EQ(d.plotView, document.plotView());

    const ColorShapeEntry first = Preferences::factoryEntry(0);
    EXPECT_EQ(document.colorWell()->color(), first.color);
    EXPECT_EQ(document.gradientColorWell()->color(), first.gcolor);
    EXPECT_EQ(document.pointShape()->numberOfItems(), 8);
    EXPECT_EQ(document.pointShape()->indexOfSelectedItem(), 0);
    EXPECT_EQ(document.pointShape()->itemAtIndex(7)->imageName, "8time.pdf");
    // Filling the controls with their first values must not count as an edit by the user.
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_EQ(document.plotWindow()->title, "Untitled (Plot)");
    EXPECT_EQ(document.dataWindow()->title, "Untitled (Data)");
    EXPECT_EQ(document.plotWindow()->aspectRatio, (Size{2, 2}));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("version"), "version 1.1");
    EXPECT_FALSE(document.removeButton()->isEnabled());
}

TEST(MyDocument, FileArrayIsTheLiveList)
{
    TestSupport::freshPreferences();
    MyDocument document;
    document.makeWindowControllers();
    // Bound by reference before the add: a size of 1 afterwards shows that this very vector grew,
    // where a copy would stay at 0.
    const std::vector<Controller *> &seen = document.fileArray();
    document.performAddFiles(DataSet{{}, "empty", Controller::defaultColumnTitles()});
    ASSERT_EQ(seen.size(), 1u);
    // Addresses are compared, so an equal copy handed out through the plot view would fail.
    EXPECT_EQ(&document.plotView()->documentController()->fileArray(), &seen);
}

} // namespace
