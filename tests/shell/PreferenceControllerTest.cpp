// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/PreferenceController.h"
#include "TestSupport.h"
#include "document/MyDocument.h"
#include "document/Preferences.h"
#include "document/UndoHistory.h"
#include "platform/Alert.h"
#include "platform/OpenPanel.h"
#include "platform/UserDefaults.h"
#include "points/DataPoint.h"
#include "series/Controller.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises the preferences panel against the stored defaults and a temporary template library on
// disk. orderPanelFront loads the stored values into the controls, edits stay in the controls, and
// applyDefaults writes them back and closes the panel. Tests therefore change the store before
// opening the panel, or the controls between opening and applying. The defaults are one shared
// object, so the fixture resets them for every test.
class PrefPanel : public testing::Test
{
protected:
    // The members, the controller among them, already exist when this body runs. The reset and the
    // factory values come before awakeFromNib, so that the panel does not wake on values left by
    // an earlier test.
    PrefPanel()
    {
        TestSupport::freshPreferences();
        Preferences::initDefaultPreferences(defaults());
        controller.awakeFromNib();
    }

    static UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }
    /// A library of folders, each with its template files.
    QString makeLibrary(const std::vector<std::pair<QString, QStringList>> &folders)
    {
        for (const auto &[folder, files] : folders) {
            // Made even when the file list is empty, which is how a test gets a folder without
            // templates.
            QDir(library.path()).mkpath(folder);
            for (const QString &file : files)
                TestSupport::writeFile(library, folder + "/" + file, "%PDF-1.4\n");
        }
        return library.path();
    }
    // Writes to the store and not to the controls; the panel shows the new library from the next
    // orderPanelFront.
    void useLibrary(const QString &root, const QString &folder, const QString &plot)
    {
        defaults().setObject(root, Preferences::kLibStringKey);
        defaults().setObject(folder, Preferences::kFolderKey);
        defaults().setObject(plot, Preferences::kPlotKey);
    }
    // Flattens each stored entry to one string, colour bytes in hex, gradient colour bytes in hex
    // and shape, joined by slashes. Entries can then be compared byte for byte without decoding a
    // colour.
    QStringList storedEntries() const
    {
        QStringList entries;
        for (const QVariant &entry :
             defaults().objectForKey(Preferences::kColorsAndShapesKey).toList()) {
            const QVariantMap map = entry.toMap();
            entries.append(QString::fromLatin1(map.value("color").toByteArray().toHex()) + "/" +
                           QString::fromLatin1(map.value("gcolor").toByteArray().toHex()) + "/" +
                           map.value("shape").toString());
        }
        return entries;
    }

    QTemporaryDir library;
    // Declared before the controller, which is built from these controls and is destroyed before
    // them.
    PrefPanelControls controls;
    PreferenceController controller{controls};
};

TEST_F(PrefPanel, AwakeGivesEveryShapePopUpTheEightSymbols)
{
    EXPECT_FALSE(controls.panel.isFloating);
    for (const PopUpButton &popUp : controls.shape) {
        // An assertion that ends the test, because the loop below reads items 0 to 7.
        ASSERT_EQ(popUp.numberOfItems(), 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(popUp.itemAtIndex(i)->title.isEmpty());
            EXPECT_EQ(popUp.itemAtIndex(i)->imageName, Preferences::symbolImageNames()[i]);
        }
    }
    EXPECT_EQ(Preferences::symbolImageNames()[7], "8time.pdf");
}

TEST_F(PrefPanel, FactoryPreferencesAreShown)
{
    controller.orderPanelFront();
    EXPECT_TRUE(controls.panel.isKey);
    EXPECT_TRUE(controls.panel.isVisible);
    EXPECT_EQ(controls.libField.stringValue(), Preferences::factoryLibString());
    // There are seven entries but eight symbols. Entry i starts with shape i, so the factory
    // settings leave shape 7 unused.
    for (int i = 0; i < 7; ++i) {
        const ColorShapeEntry factory = Preferences::factoryEntry(i);
        EXPECT_EQ(controls.shape[i].indexOfSelectedItem(), i);
        EXPECT_EQ(controls.color[i].color(), factory.color) << i;
        EXPECT_EQ(controls.gcolor[i].color(), factory.gcolor) << i;
    }
    EXPECT_EQ(controls.folderPopUp.titleOfSelectedItem(), "Blank");
    EXPECT_EQ(controls.plotPopUp.titleOfSelectedItem(), "Blank");
    EXPECT_TRUE(controls.noteField.stringValue().isEmpty());
}

TEST_F(PrefPanel, TheUndoBoundsAndTheAutosaveDelayAreShownAndApplied)
{
    controller.orderPanelFront();
    EXPECT_EQ(controls.undoStepsField.stringValue(), "100");
    EXPECT_EQ(controls.undoMemoryField.stringValue(), "1024");
    EXPECT_EQ(controls.autosaveDelayField.stringValue(), "30");

    // An open document takes new bounds at once.
    MyDocument document;
    // The document is set up before the bounds are applied, so the checks below see an existing
    // history change and not a new one start with other limits.
    document.makeWindowControllers();
    ASSERT_EQ(document.undoHistory().stepLimit(), 100u);
    // Spaces around the number are allowed: " 7 " is stored as 7.
    controls.undoStepsField.setStringValue(" 7 ");
    controls.undoMemoryField.setStringValue("64");
    controls.autosaveDelayField.setStringValue("0");
    controller.applyDefaults(nullptr);
    EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kUndoSteps), 7);
    EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kUndoMemoryMiB), 64);
    EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kAutosaveDelay), 0);
    EXPECT_EQ(document.undoHistory().stepLimit(), 7u);
    // The preference counts in MiB and the history in bytes, so 64 becomes 64 * 1048576 =
    // 67108864.
    EXPECT_EQ(document.undoHistory().memoryLimit(), std::size_t(64) << 20);

    // What is no whole number in range keeps the stored value, and shows it next time.
    const struct
    {
        // The rows hold empty text, values below the range, values above it, text that is no plain
        // whole number, and a number too large for 32 bits. "1e3" is refused although it would
        // mean 1000, and "30s" although it begins with a number.
        const char *steps, *memory, *delay;
    } refused[] = {{"", "", ""},
                   {"0", "15", "-1"},
                   {"10001", "1048577", "86401"},
                   {"7.5", "1e3", "x"},
                   {"99999999999", "-0", "30s"}};
    for (const auto &r : refused) {
        // Opening again reloads the fields from the store, so every row starts from 7, 64 and 0
        // and not from the text the row before left.
        controller.orderPanelFront();
        controls.undoStepsField.setStringValue(r.steps);
        controls.undoMemoryField.setStringValue(r.memory);
        controls.autosaveDelayField.setStringValue(r.delay);
        controller.applyDefaults(nullptr);
        EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kUndoSteps), 7) << r.steps;
        EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kUndoMemoryMiB), 64)
            << r.memory;
        EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kAutosaveDelay), 0) << r.delay;
    }
    controller.orderPanelFront();
    EXPECT_EQ(controls.undoStepsField.stringValue(), "7");
    // A stored delay of 0 is a value like others and must be shown as "0", not as an empty field.
    EXPECT_EQ(controls.autosaveDelayField.stringValue(), "0");
    // The range's ends are taken.
    controls.undoStepsField.setStringValue("10000");
    controls.undoMemoryField.setStringValue("16");
    controls.autosaveDelayField.setStringValue("86400");
    controller.applyDefaults(nullptr);
    // 10000 is taken while 10001 was refused above, so the upper end belongs to the range;
    // likewise 16 against 15 for the memory and 86400 against 86401 for the delay.
    EXPECT_EQ(document.undoHistory().stepLimit(), 10000u);
    EXPECT_EQ(document.undoHistory().memoryLimit(), std::size_t(16) << 20);
    EXPECT_EQ(Preferences::wholeNumber(defaults(), Preferences::kAutosaveDelay), 86400);
}

TEST_F(PrefPanel, ApplyingOneChangedWellKeepsTheOtherEntries)
{
    const QStringList before = storedEntries();
    controller.orderPanelFront();
    // Quarters and halves are exact in binary floating point, so the colour can be compared for
    // equality after it has been stored and read.
    const Color chosen = Color::deviceRGB(0.25f, 0.5f, 0.75f, 0.5f);
    controls.color[2].setColor(chosen);
    // Goes through the button, which also checks that it is connected to the apply action.
    controls.applyButton.sendAction();

    const QStringList after = storedEntries();
    // The size is settled first, as the loop indexes all seven entries.
    ASSERT_EQ(after.size(), 7);
    for (int i = 0; i < 7; ++i) {
        // Wells nobody touched must be written back unchanged to the byte; a colour that shifted a
        // little at each apply would show here.
        if (i != 2) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_NE(after[2], before[2]);
    const ColorShapeEntry entry = Preferences::colorShapeEntry(defaults(), 2);
    EXPECT_EQ(entry.color, chosen);
    EXPECT_EQ(entry.gcolor, Preferences::factoryEntry(2).gcolor);
    EXPECT_EQ(entry.shape, 2);
    EXPECT_FALSE(controls.panel.isVisible);
}

TEST_F(PrefPanel, ApplyRewritesEveryKeyItShowsAndNoOther)
{
    controller.orderPanelFront();
    // The store is changed behind the open panel. Apply has to write what the panel shows, so
    // these values must give way, while the credits, which have no control here, must survive.
    defaults().setObject("stale", Preferences::kLibStringKey);
    defaults().setObject(QVariantList{}, Preferences::kColorsAndShapesKey);
    defaults().setObject("other", Preferences::kFolderKey);
    defaults().setObject("other", Preferences::kPlotKey);
    defaults().setObject("my credits", Preferences::kCreditsKey);
    controller.applyDefaults(nullptr);
    EXPECT_EQ(Preferences::libString(defaults()), Preferences::factoryLibString());
    EXPECT_EQ(storedEntries().size(), 7);
    EXPECT_EQ(Preferences::folder(defaults()), "Blank");
    EXPECT_EQ(Preferences::plot(defaults()), "Blank");
    EXPECT_EQ(Preferences::credits(defaults()), "my credits");
    EXPECT_EQ(defaults().stringForKey(Preferences::kVersionKey), Preferences::kVersion);
}

TEST_F(PrefPanel, ATimesShapeReachesTheNextSeriesOfItsEntry)
{
    controller.orderPanelFront();
    // Shape 7 is no entry's factory shape, so finding it on the new series proves that it came
    // from this choice.
    controls.shape[0].selectItemAtIndex(7);
    controller.applyDefaults(nullptr);

    ScriptedAlertPresenter alerts;
    // Any alert raised while the series is added goes to the script and not to the screen.
    AlertPresenter::setShared(&alerts);
    MyDocument document;
    document.makeWindowControllers();
    DataSet set;
    set.title = "s";
    set.columnNames = Controller::defaultColumnTitles();
    set.points.push_back(new DataPoint());
    document.performAddFiles(std::move(set));
    // Taken back before the local presenter goes out of scope, or the shared pointer would outlive
    // what it points to.
    AlertPresenter::setShared(nullptr);
    EXPECT_EQ(document.fileArray().back()->shape(), 7);
}

TEST_F(PrefPanel, EditsLeftUnappliedAreDiscarded)
{
    const QString chosen = makeLibrary({{"Rocks", {"Granite.pdf"}}});
    // Stands in for the folder dialog: it receives the folder to start from and returns the user's
    // choice. It captures a local by reference, so it is of use only inside this test.
    controller.setFolderChooser([&](const QString &start) -> std::optional<QString> {
        EXPECT_EQ(start, Preferences::factoryLibString());
        return chosen;
    });
    controller.orderPanelFront();
    controls.browseButton.sendAction();
    EXPECT_EQ(controls.libField.stringValue(), chosen);
    // The lists show the chosen library at once.
    EXPECT_EQ(controls.folderPopUp.itemTitles(), QStringList{"Rocks"});
    EXPECT_EQ(controls.plotPopUp.itemTitles(), QStringList{"Granite"});
    controls.color[0].setColor(Color::redColor());
    // Closes the panel without applying, so the store must still hold the factory values and the
    // next opening must show them.
    controls.panel.orderOut();

    EXPECT_EQ(Preferences::libString(defaults()), Preferences::factoryLibString());
    EXPECT_EQ(Preferences::folder(defaults()), "Blank");
    controller.orderPanelFront();
    EXPECT_EQ(controls.libField.stringValue(), Preferences::factoryLibString());
    EXPECT_EQ(controls.color[0].color(), Preferences::factoryEntry(0).color);
    EXPECT_EQ(controls.folderPopUp.titleOfSelectedItem(), "Blank");
}

TEST_F(PrefPanel, CancelledBrowseChangesNothing)
{
    // An empty optional is how the chooser reports a cancelled dialog.
    controller.setFolderChooser([](const QString &) { return std::nullopt; });
    controller.orderPanelFront();
    controller.browseLibrary(nullptr);
    EXPECT_EQ(controls.libField.stringValue(), Preferences::factoryLibString());
    EXPECT_EQ(controls.folderPopUp.titleOfSelectedItem(), "Blank");
}

TEST_F(PrefPanel, ChoosingAFolderRefillsTheTemplates)
{
    // The names with a leading point must not be offered, neither the file nor the folder. TAS is
    // given before QAP to show that the list is sorted and does not follow the order of creation.
    const QString root = makeLibrary({{"Igneous", {"TAS.pdf", "QAP.pdf", ".hidden.pdf"}},
                                      {"Sediments", {"Folk.pdf"}},
                                      {".git", {"x.pdf"}}});
    useLibrary(root, "Igneous", "TAS");
    controller.orderPanelFront();
    EXPECT_EQ(controls.folderPopUp.itemTitles(), (QStringList{"Igneous", "Sediments"}));
    EXPECT_EQ(controls.plotPopUp.itemTitles(), (QStringList{"QAP", "TAS"}));
    EXPECT_EQ(controls.plotPopUp.titleOfSelectedItem(), "TAS");

    controls.folderPopUp.selectItemWithTitle("Sediments");
    // Selecting in code only moves the selection; sending the action plays the user's choice and
    // refills the templates.
    controls.folderPopUp.sendAction();
    EXPECT_EQ(controls.plotPopUp.itemTitles(), QStringList{"Folk"});
    EXPECT_EQ(controls.plotPopUp.titleOfSelectedItem(), "Folk");
    // TAS is not in Sediments, so the first template there is selected. No note appears, because
    // the user changed the folder and no stored title was missing.
    EXPECT_TRUE(controls.noteField.stringValue().isEmpty());
    controller.applyDefaults(nullptr);
    EXPECT_EQ(Preferences::folder(defaults()), "Sediments");
    EXPECT_EQ(Preferences::plot(defaults()), "Folk");
}

TEST_F(PrefPanel, MissingStoredTitlesAreReplacedAndSaid)
{
    const QString root =
        makeLibrary({{"Igneous", {"TAS.pdf", "QAP.pdf"}}, {"Sediments", {"Folk.pdf"}}});
    const struct
    {
        const char *folder;
        const char *plot;
        // What the panel must show after replacing titles that are not there: the first folder, or
        // the first template of the shown folder.
        const char *shownFolder;
        const char *shownPlot;
        QString note;
    } cases[] = {
        {"Sediments", "Folk", "Sediments", "Folk", ""},
        {"Metamorphic", "Folk", "Igneous", "QAP",
         "The folder \"Metamorphic\" is not in the library: \"Igneous\" is chosen.\n"
         "The template \"Folk\" is not in the folder \"Igneous\": \"QAP\" is chosen."},
        {"Sediments", "Gone", "Sediments", "Folk",
         "The template \"Gone\" is not in the folder \"Sediments\": \"Folk\" is chosen."},
    };
    for (const auto &c : cases) {
        // In the second case "Metamorphic" falls back to Igneous, and "Folk" is then looked up in
        // Igneous. It is missing there although Sediments has it, so both titles are replaced and
        // the note has two lines.
        useLibrary(root, c.folder, c.plot);
        controller.orderPanelFront();
        EXPECT_EQ(controls.folderPopUp.titleOfSelectedItem(), c.shownFolder) << c.folder;
        EXPECT_EQ(controls.plotPopUp.titleOfSelectedItem(), c.shownPlot) << c.plot;
        EXPECT_EQ(controls.noteField.stringValue(), c.note) << c.folder << c.plot;
    }
}

TEST_F(PrefPanel, EmptyListsKeepTheStoredTitles)
{
    const QString root = makeLibrary({{"Empty", {}}});
    const struct
    {
        // Three ways to end with no templates: no library folder, a library without folders, and a
        // folder without templates. The last still offers a folder to choose.
        QString library;
        QString note;
    } cases[] = {
        {library.filePath("nowhere"),
         QString("There is no library folder at \"%1\".").arg(library.filePath("nowhere"))},
        {root + "/Empty", QString("The library \"%1\" holds no folders.").arg(root + "/Empty")},
        {root, "The folder \"Kept\" is not in the library: \"Empty\" is chosen.\n"
               "The folder \"Empty\" holds no templates."},
    };
    for (const auto &c : cases) {
        useLibrary(c.library, "Kept", "Kept too");
        controller.orderPanelFront();
        EXPECT_EQ(controls.noteField.stringValue(), c.note);
        EXPECT_EQ(controls.plotPopUp.numberOfItems(), 0);
        // Applying with an empty template list must not overwrite the stored template with an
        // empty title, so "Kept too" has to survive all three rounds.
        controller.applyDefaults(nullptr);
        EXPECT_EQ(Preferences::libString(defaults()), c.library);
        EXPECT_EQ(Preferences::plot(defaults()), "Kept too");
    }
    // The last case did have a folder to select, so applying it replaced "Kept" by "Empty".
    EXPECT_EQ(Preferences::folder(defaults()), "Empty");
}

TEST_F(PrefPanel, EditingTheLibraryFieldShowsThatLibrary)
{
    const QString root = makeLibrary({{"Blank", {"Other.pdf", "Blank.pdf"}}, {"More", {"M.pdf"}}});
    controller.orderPanelFront();
    controls.libField.setStringValue(root);
    // Setting the text alone is like typing; sending the action commits it, and the lists are then
    // read from the new library.
    controls.libField.sendAction();
    // What was chosen stays chosen where the new library has it.
    EXPECT_EQ(controls.folderPopUp.itemTitles(), (QStringList{"Blank", "More"}));
    EXPECT_EQ(controls.folderPopUp.titleOfSelectedItem(), "Blank");
    EXPECT_EQ(controls.plotPopUp.titleOfSelectedItem(), "Blank");
}

} // namespace
