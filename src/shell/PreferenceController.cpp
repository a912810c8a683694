// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferenceController.h"

#include "document/Preferences.h"
#include "platform/Color.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "plotview/PlotLibrary.h"

#include <QFileInfo>
#include <QVariantMap>

// Runs the preferences panel between the stored defaults and its controls. Opening the panel
// copies the defaults into the controls, and applyDefaults copies them back, so edits in between
// live in the controls alone. The library field, the folder pop-up and the template pop-up form a
// chain: each is filled from the one before, so a change refills what follows it. Fallbacks made
// on the way are gathered in the note field, which each refill started by the user or by opening
// clears first.
PrefPanelControls::PrefPanelControls()
{
    panel.title = QStringLiteral("Preferences");
    panel.isFloating = true;
    browseButton.setTitle(QStringLiteral("Browse…"));
    applyButton.setTitle(QStringLiteral("Apply"));
}

PreferenceController::PreferenceController(PrefPanelControls &controls) : m_controls(controls)
{
    // The actions capture this controller, so it must outlive any use of the controls that could
    // trigger them.
    m_controls.browseButton.setAction([this](Control &sender) { browseLibrary(&sender); });
    m_controls.applyButton.setAction([this](Control &sender) { applyDefaults(&sender); });
    m_controls.folderPopUp.setAction([this](Control &sender) { updateFolder(&sender); });
    m_controls.libField.setAction([this](Control &sender) { libraryChanged(&sender); });
}

const std::array<QString, 8> &PreferenceController::symbolImageNames()
{
    return Preferences::symbolImageNames();
}

void PreferenceController::awakeFromNib()
{
    for (PopUpButton &popUp : m_controls.shape) {
        popUp.removeAllItems();
        // Items are added in symbol order without titles, because their index is the shape number
        // that orderPanelFront selects and applyDefaults stores.
        for (const QString &image : symbolImageNames())
            popUp.addItem(MenuItem{QString(), image, 0});
    }
    m_controls.panel.isFloating = false;
}

void PreferenceController::orderPanelFront()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The field must be set before fillLibraryLists runs below, since that reads the library's
    // path from the field and not from the defaults.
    m_controls.libField.setStringValue(Preferences::libString(defaults));
    for (int i = 0; i < PrefPanelControls::kEntries; ++i) {
        const ColorShapeEntry entry = Preferences::colorShapeEntry(defaults, i);
        m_controls.shape[std::size_t(i)].selectItemAtIndex(entry.shape);
        m_controls.color[std::size_t(i)].setColor(entry.color);
        m_controls.gcolor[std::size_t(i)].setColor(entry.gcolor);
    }
    m_controls.undoStepsField.setStringValue(
        QString::number(Preferences::wholeNumber(defaults, Preferences::kUndoSteps)));
    m_controls.undoMemoryField.setStringValue(
        QString::number(Preferences::wholeNumber(defaults, Preferences::kUndoMemoryMiB)));
    m_controls.autosaveDelayField.setStringValue(
        QString::number(Preferences::wholeNumber(defaults, Preferences::kAutosaveDelay)));
    m_controls.panel.makeKeyAndOrderFront();
    fillLibraryLists(Preferences::folder(defaults), Preferences::plot(defaults));
}

void PreferenceController::applyDefaults(Control *)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(m_controls.libField.stringValue(), Preferences::kLibStringKey);
    QVariantList entries;
    for (int i = 0; i < PrefPanelControls::kEntries; ++i) {
        QVariantMap entry;
        entry.insert(QStringLiteral("color"), ColorArchive::archivedDataWithRootObject(
                                                  m_controls.color[std::size_t(i)].color()));
        entry.insert(QStringLiteral("gcolor"), ColorArchive::archivedDataWithRootObject(
                                                   m_controls.gcolor[std::size_t(i)].color()));
        // A pop-up with nothing selected keeps the entry's own shape.
        const int shape = m_controls.shape[std::size_t(i)].indexOfSelectedItem();
        entry.insert(QStringLiteral("shape"),
                     shape >= 0 ? shape : Preferences::colorShapeEntry(defaults, i).shape);
        entries.append(entry);
    }
    // Stored only after the loop, because the shape fallback above still reads the old entries.
    defaults.setObject(entries, Preferences::kColorsAndShapesKey);
    // An empty list selects nothing: the stored title stays.
    const QString folder = m_controls.folderPopUp.titleOfSelectedItem();
    if (!folder.isEmpty())
        defaults.setObject(folder, Preferences::kFolderKey);
    const QString plot = m_controls.plotPopUp.titleOfSelectedItem();
    if (!plot.isEmpty())
        defaults.setObject(plot, Preferences::kPlotKey);
    // A number left empty or out of range keeps the stored one.
    bool undoChanged = false;
    // Returns true only when a valid number differs from the stored one, which is why the old
    // value is read before it is overwritten. The bounds are inclusive and outer spaces are
    // ignored: " 25 " reads as 25, while "2.5" and an empty field fail.
    const auto storeNumber = [&](const TextField &field, const Preferences::WholeNumber &p) {
        bool ok = false;
        const int value = field.stringValue().trimmed().toInt(&ok);
        if (!ok || value < p.lowest || value > p.highest)
            return false;
        const bool changed = Preferences::wholeNumber(defaults, p) != value;
        defaults.setObject(value, p.key);
        return changed;
    };
    undoChanged |= storeNumber(m_controls.undoStepsField, Preferences::kUndoSteps);
    undoChanged |= storeNumber(m_controls.undoMemoryField, Preferences::kUndoMemoryMiB);
    // The result is dropped because the notification below concerns the undo limits alone.
    storeNumber(m_controls.autosaveDelayField, Preferences::kAutosaveDelay);
    defaults.synchronize();
    // Posted once, after both limits are stored, so a receiver that reads the defaults finds the
    // new pair.
    if (undoChanged)
        NotificationCenter::defaultCenter().postNotificationName(
            Preferences::kUndoLimitsNotification);
    m_controls.panel.orderOut();
}

void PreferenceController::browseLibrary(Control *)
{
    if (!m_folderChooser)
        return;
    const std::optional<QString> chosen = m_folderChooser(m_controls.libField.stringValue());
    // Cancelling leaves the field and both lists as they were.
    if (!chosen)
        return;
    m_controls.libField.setStringValue(*chosen);
    libraryChanged(nullptr);
}

void PreferenceController::libraryChanged(Control *)
{
    // Keep what is chosen where the new library has it too.
    fillLibraryLists(m_controls.folderPopUp.titleOfSelectedItem(),
                     m_controls.plotPopUp.titleOfSelectedItem());
}

// After a change of folder the old template is often absent, so false suppresses that note; a
// folder without templates is still reported.
void PreferenceController::updateFolder(Control *)
{
    m_controls.noteField.setStringValue(QString());
    fillTemplates(m_controls.plotPopUp.titleOfSelectedItem(), false);
}

void PreferenceController::fillLibraryLists(const QString &folder, const QString &plot)
{
    m_controls.noteField.setStringValue(QString());
    const QString root = m_controls.libField.stringValue();
    PopUpButton &folders = m_controls.folderPopUp;
    folders.removeAllItems();
    folders.addItemsWithTitles(PlotLibrary::folders(root));
    // Without folders the templates must be emptied too, or those of the previous library would
    // stay on offer. The note tells an empty library from a missing one.
    if (folders.numberOfItems() == 0) {
        m_controls.plotPopUp.removeAllItems();
        addNote(QFileInfo(root).isDir()
                    ? QStringLiteral("The library \"%1\" holds no folders.").arg(root)
                    : QStringLiteral("There is no library folder at \"%1\".").arg(root));
        return;
    }
    folders.selectItemWithTitle(folder);
    if (folders.indexOfSelectedItem() < 0) {
        folders.selectItemAtIndex(0);
        // Both titles go into one arg call, which replaces them in a single pass, so a "%2" inside
        // a folder's name is not taken for a placeholder.
        addNote(QStringLiteral("The folder \"%1\" is not in the library: \"%2\" is chosen.")
                    .arg(folder, folders.titleOfSelectedItem()));
    }
    // Comes after the folder is settled, since fillTemplates lists the templates of whichever
    // folder is selected, the fallback included.
    fillTemplates(plot, true);
}

void PreferenceController::fillTemplates(const QString &plot, bool sayWhenMissing)
{
    const QString folder = m_controls.folderPopUp.titleOfSelectedItem();
    PopUpButton &templates = m_controls.plotPopUp;
    templates.removeAllItems();
    templates.addItemsWithTitles(PlotLibrary::templates(m_controls.libField.stringValue(), folder));
    if (templates.numberOfItems() == 0) {
        addNote(QStringLiteral("The folder \"%1\" holds no templates.").arg(folder));
        return;
    }
    templates.selectItemWithTitle(plot);
    // A negative index means the wanted title is not listed; the first template is then chosen, so
    // a filled list is not left without a selection.
    if (templates.indexOfSelectedItem() >= 0)
        return;
    templates.selectItemAtIndex(0);
    if (sayWhenMissing)
        addNote(QStringLiteral("The template \"%1\" is not in the folder \"%2\": \"%3\" is chosen.")
                    .arg(plot, folder, templates.titleOfSelectedItem()));
}

// Appends on a new line, so one refill can report both a replaced folder and a replaced template.
void PreferenceController::addNote(const QString &note)
{
    const QString shown = m_controls.noteField.stringValue();
    m_controls.noteField.setStringValue(shown.isEmpty() ? note : shown + QLatin1Char('\n') + note);
}
