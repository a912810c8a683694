// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Pasteboard.h"
#include "platform/Document.h"
#include "platform/OpenPanel.h"

#include <gtest/gtest.h>

namespace {

// Exercises the pasteboard and the file panels without a desktop session's user. The pasteboard
// tests declare types first, then write and read back, since only a declared type accepts data.
// The panel tests check how a chosen path gets its required suffix, then start sheets on a
// presenter and look at the completion codes and the panel fields once the sheets have ended.
TEST(Pasteboard, FileListsKeepEveryLocalPathInOrder)
{
    // Each name has a character that a line-based list of URLs could damage: a space, non-ASCII
    // letters, a line break, a percent sign and a hash.
    const QStringList paths = {"/data/a b.txt", "/data/ünïcode.txt", "/data/line\nbreak.txt",
                               "/data/100%.txt", "/data/#hash.txt"};
    Pasteboard pboard;
    pboard.declareTypes({Pasteboard::FilenamesType}, nullptr);
    ASSERT_TRUE(pboard.setPropertyList(paths, Pasteboard::FilenamesType));
    EXPECT_EQ(pboard.propertyListForType(Pasteboard::FilenamesType), paths);
}

TEST(Pasteboard, FileListsFromOtherProgramsSkipCommentsAndRemoteURLs)
{
    Pasteboard pboard;
    pboard.declareTypes({Pasteboard::FilenamesType}, nullptr);
    // Raw bytes as another program might leave them, with both CRLF and LF line ends. The # line
    // and the https URL yield no path, and %20 is decoded to a space.
    pboard.setData("# from a file manager\r\nfile:///tmp/a.txt\r\nhttps://example.org/b.txt\r\n"
                   "file:///tmp/c%20d.txt\n",
                   Pasteboard::FilenamesType);
    EXPECT_EQ(pboard.propertyListForType(Pasteboard::FilenamesType),
              (QStringList{"/tmp/a.txt", "/tmp/c d.txt"}));
}

TEST(Pasteboard, TextIsUTF8AndOnlyForDeclaredTypes)
{
    Pasteboard pboard;
    // Only PDF is declared, so writing a string is refused, reading one gives a null string, and
    // asking for the string type finds nothing.
    pboard.declareTypes({Pasteboard::PDFType}, nullptr);
    EXPECT_FALSE(pboard.setString("x", Pasteboard::StringType));
    EXPECT_TRUE(pboard.stringForType(Pasteboard::StringType).isNull());
    EXPECT_TRUE(pboard.availableTypeFromArray({Pasteboard::StringType}).isEmpty());
    // The string type stands first in the request but is passed over, as it is not declared.
    EXPECT_EQ(pboard.availableTypeFromArray({Pasteboard::StringType, Pasteboard::PDFType}),
              Pasteboard::PDFType);

    pboard.declareTypes({Pasteboard::StringType}, nullptr);
    EXPECT_TRUE(pboard.setString("Gneiß\t1\r", Pasteboard::StringType));
    // The ß becomes the two bytes C3 9F, while the tab and the lone carriage return go through
    // unchanged.
    EXPECT_EQ(pboard.dataForType(Pasteboard::StringType), QByteArray("Gnei\xc3\x9f\t1\r"));
    EXPECT_EQ(pboard.stringForType(Pasteboard::StringType), "Gneiß\t1\r");
}

TEST(SavePanel, ChosenPathsEndWithTheRequiredType)
{
    // The suffix is compared with case, so plot.PDF becomes plot.PDF.pdf. A different suffix is
    // kept and the required one added after it, and an empty type leaves the path alone.
    const struct
    {
        const char *type;
        const char *path;
        const char *chosen;
    } cases[] = {
        {"pdf", "/tmp/plot", "/tmp/plot.pdf"},         {"pdf", "/tmp/plot.pdf", "/tmp/plot.pdf"},
        {"pdf", "/tmp/plot.PDF", "/tmp/plot.PDF.pdf"}, {"txt", "/tmp/a.pdf", "/tmp/a.pdf.txt"},
        {"txt", "/tmp/a.txt", "/tmp/a.txt"},           {"", "/tmp/a", "/tmp/a"},
    };
    for (const auto &c : cases) {
        SavePanel panel;
        panel.requiredFileType = c.type;
        EXPECT_EQ(panel.withRequiredFileType(c.path), c.chosen) << c.path;
    }
}

TEST(SavePanel, ScriptedPresenterEndsSavePanelsInTurnWithOpenPanels)
{
    ScriptedPanelPresenter presenter;
    WindowState window;
    SavePanel save;
    save.requiredFileType = "txt";
    OpenPanel open;
    std::vector<int> ended;
    // Save codes are stored as they are and open codes with 10 added, so one vector shows both
    // which panel ended and in what order.
    presenter.beginSaveSheet(save, window, [&](SavePanel &, int code) { ended.push_back(code); });
    presenter.beginOpenSheet(open, window,
                             [&](OpenPanel &, int code) { ended.push_back(10 + code); });
    EXPECT_EQ(presenter.pendingCount(), 2);
    EXPECT_TRUE(save.isVisible);
    // Answers go to the waiting panels in the order they were begun: this one to the save panel,
    // the next to the open panel.
    ASSERT_TRUE(presenter.answer({PanelOKButton, {"/tmp/serie"}}));
    ASSERT_TRUE(presenter.answer({PanelCancelButton, {"/tmp/ignored"}}));
    EXPECT_EQ(ended, (std::vector<int>{PanelOKButton, 10 + PanelCancelButton}));
    // The scripted path had no suffix; .txt comes from requiredFileType.
    EXPECT_EQ(save.filename, "/tmp/serie.txt");
    // A cancelled panel takes no path, even when the answer carries one.
    EXPECT_TRUE(open.filenames.isEmpty());
    ASSERT_EQ(presenter.shown().size(), 2u);
    EXPECT_TRUE(presenter.shown()[0].isSavePanel);
    EXPECT_FALSE(presenter.shown()[1].isSavePanel);
}

TEST(SavePanel, PresenterWithoutSavePanelsCancels)
{
    // Overrides only the open sheet, so beginSaveSheet below is the one inherited from
    // PanelPresenter.
    struct OpenOnly : PanelPresenter
    {
        void beginOpenSheet(OpenPanel &, WindowState &, Completion) override {}
    } presenter;
    WindowState window;
    SavePanel panel;
    // An old name must not outlive a cancel, or a caller could take it for the user's choice.
    panel.filename = "/tmp/stale.pdf";
    // Keeps this value if the completion is never called.
    int code = -1;
    presenter.beginSaveSheet(panel, window, [&](SavePanel &, int c) { code = c; });
    EXPECT_EQ(code, PanelCancelButton);
    EXPECT_TRUE(panel.filename.isEmpty());
}

} // namespace
