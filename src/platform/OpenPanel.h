// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class View;
struct WindowState;

/// The button an open panel ended with.
enum PanelReturn : int
{
    PanelCancelButton = 0,
    PanelOKButton = 1,
};

/// An open panel: what it offers (folder, file, types) and, once ended with OK, the chosen
/// paths.
struct OpenPanel
{
    QString directory;
    QString file;
    /// File name extensions without the dot; empty allows every file.
    QStringList fileTypes;
    bool allowsMultipleSelection = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool resolvesAliases = true;
    /// For a panel run on its own (runModalOpenPanel): its title, the confirm button's title
    /// and a view shown inside it (not owned).
    QString title;
    QString prompt;
    View *accessoryView = nullptr;
    QStringList filenames;
    bool isVisible = false;

    void orderOut() { isVisible = false; }
};

/// A save panel: the file type it requires and, once ended with OK, the chosen path, which
/// always ends with that type.
struct SavePanel
{
    /// The extension without the dot; empty requires none.
    QString requiredFileType;
    QString directory;
    QString file;
    QString filename;
    bool isVisible = false;

    void orderOut() { isVisible = false; }
    /// path, with "." and the required type appended unless it already ends with them.
    QString withRequiredFileType(const QString &path) const;
};

/// Presents open panels for the model: with Qt on the desktop, from a script in tests.
class PanelPresenter
{
public:
    using Completion = std::function<void(OpenPanel &panel, int returnCode)>;
    using SaveCompletion = std::function<void(SavePanel &panel, int returnCode)>;

    virtual ~PanelPresenter() = default;

    /// Shows panel as a sheet on window; completion runs when it ends, after this returns or
    /// before.
    virtual void beginOpenSheet(OpenPanel &panel, WindowState &window, Completion completion) = 0;
    /// The same for a save panel. A presenter without save panels ends it cancelled.
    virtual void beginSaveSheet(SavePanel &panel, WindowState &window, SaveCompletion completion);
    /// Runs panel application-modal and returns how it ended, its choice in panel.filenames.
    /// A presenter without modal panels ends it cancelled.
    virtual int runModalOpenPanel(OpenPanel &panel);

    /// The presenter the desktop installed, or a scripted one that leaves every panel pending.
    static PanelPresenter &shared();
    /// Installs presenter (not owned); null restores the built-in one.
    static void setShared(PanelPresenter *presenter);
};

/// Ends open and save panels from a script: each answer is a return code and the paths chosen
/// (a save panel takes the first, with its required type). A panel shown while the script is
/// empty stays pending until answer() is called.
class ScriptedPanelPresenter : public PanelPresenter
{
public:
    struct Answer
    {
        int returnCode = PanelCancelButton;
        QStringList filenames;
    };
    struct Shown
    {
        QStringList fileTypes;
        QString directory;
        QString file;
        WindowState *window = nullptr;
        bool isSavePanel = false;
        QString title;
    };

    void beginOpenSheet(OpenPanel &panel, WindowState &window, Completion completion) override;
    void beginSaveSheet(SavePanel &panel, WindowState &window, SaveCompletion completion) override;
    /// Takes the next answer of the script at once; cancelled when the script is empty.
    int runModalOpenPanel(OpenPanel &panel) override;

    void script(const Answer &answer) { m_script.push_back(answer); }
    /// Ends the oldest pending panel; false when none is pending.
    bool answer(const Answer &answer);
    int pendingCount() const { return int(m_pending.size()); }
    const std::vector<Shown> &shown() const { return m_shown; }

private:
    using Ending = std::function<void(const Answer &answer)>;
    void present(Shown shown, Ending ending);

    std::deque<Answer> m_script;
    std::deque<Ending> m_pending;
    std::vector<Shown> m_shown;
};
