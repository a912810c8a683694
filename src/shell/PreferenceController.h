// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Controls.h"
#include "platform/Document.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

/// The preferences panel as its window description "PrefPanel" lays it out: the library field
/// and its browse button, for each of the seven "colors and Shapes" entries a colour well, a
/// gradient colour well and a shape pop-up, the folder and template pop-ups, a note line and
/// the apply button.
struct PrefPanelControls
{
    static constexpr int kEntries = 7;

    PrefPanelControls();

    WindowState panel;
    TextField libField;
    Button browseButton;
    std::array<ColorWell, kEntries> color;
    std::array<ColorWell, kEntries> gcolor;
    std::array<PopUpButton, kEntries> shape;
    PopUpButton folderPopUp;
    PopUpButton plotPopUp;
    /// What the panel chose in place of a stored folder or template that the library lacks.
    TextField noteField;
    /// Whole numbers: the undo history's steps and MiB, the autosave delay in seconds (0 off).
    TextField undoStepsField;
    TextField undoMemoryField;
    TextField autosaveDelayField;
    Button applyButton;
};

/// The preferences panel's controller: shows the stored preferences each time the panel comes
/// to the front, writes them all back at once on apply, and discards edits otherwise. The
/// folder and template pop-ups list the library named in the library field; choosing a folder
/// refills the templates.
class PreferenceController
{
public:
    /// Asks the user for a folder, application-modal, starting at the given one; nothing when
    /// the user cancels.
    using FolderChooser = std::function<std::optional<QString>(const QString &start)>;

    /// Connects the panel's controls to this controller.
    explicit PreferenceController(PrefPanelControls &controls);

    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    /// Fills the seven shape pop-ups with the eight symbols; the panel stops floating.
    void awakeFromNib();
    /// Shows the stored preferences and brings the panel to the front.
    void orderPanelFront();
    /// Stores every preference shown and closes the panel.
    void applyDefaults(Control *sender);
    /// Lets the user choose the library folder; the lists then show that library.
    void browseLibrary(Control *sender);
    /// Refills the template pop-up from the chosen folder.
    void updateFolder(Control *sender);
    /// Refills both lists from the library the field names now.
    void libraryChanged(Control *sender);

    PrefPanelControls &controls() { return m_controls; }

    /// The eight symbol images by shape index.
    static const std::array<QString, 8> &symbolImageNames();

private:
    /// Fills the lists from the library in the field, selecting the titles given where they
    /// are listed and saying so where they are not.
    void fillLibraryLists(const QString &folder, const QString &plot);
    void fillTemplates(const QString &plot, bool sayWhenMissing);
    void addNote(const QString &note);

    PrefPanelControls &m_controls;
    FolderChooser m_folderChooser;
};
