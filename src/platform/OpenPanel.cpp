// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenPanel.h"

#include "Services.h"

// Ends file panels from queued answers instead of showing them. Both sheet kinds go through
// present(), which records the request and either ends it at once with the next scripted answer or
// keeps its ending until answer() is called. Each ending writes the chosen paths into the panel
// before it runs the completion.
PanelPresenter &PanelPresenter::shared()
{
    static ScriptedPanelPresenter builtIn;
    PanelPresenter *installed = Services::installed().panels;
    return installed ? *installed : builtIn;
}

void PanelPresenter::setShared(PanelPresenter *presenter)
{
    Services::installed().panels = presenter;
}

QString SavePanel::withRequiredFileType(const QString &path) const
{
    if (requiredFileType.isEmpty() || path.isEmpty())
        return path;
    // The comparison is case-sensitive: with type "pdf", "plot" becomes "plot.pdf" and "plot.PDF"
    // becomes "plot.PDF.pdf".
    const QString suffix = QLatin1Char('.') + requiredFileType;
    return path.endsWith(suffix) ? path : path + suffix;
}

void PanelPresenter::beginSaveSheet(SavePanel &panel, WindowState &, SaveCompletion completion)
{
    panel.filename.clear();
    if (completion)
        completion(panel, PanelCancelButton);
}

int PanelPresenter::runModalOpenPanel(OpenPanel &panel)
{
    panel.filenames.clear();
    return PanelCancelButton;
}

void ScriptedPanelPresenter::beginOpenSheet(OpenPanel &panel, WindowState &window,
                                            Completion completion)
{
    panel.isVisible = true;
    // The ending holds the panel by reference, so the panel must outlive a sheet that stays
    // pending.
    present(Shown{panel.fileTypes, panel.directory, panel.file, &window, false, {}},
            [&panel, completion = std::move(completion)](const Answer &answer) {
                panel.filenames =
                    answer.returnCode == PanelOKButton ? answer.filenames : QStringList();
                if (completion)
                    completion(panel, answer.returnCode);
            });
}

void ScriptedPanelPresenter::beginSaveSheet(SavePanel &panel, WindowState &window,
                                            SaveCompletion completion)
{
    panel.isVisible = true;
    present(Shown{{panel.requiredFileType}, panel.directory, panel.file, &window, true, {}},
            [&panel, completion = std::move(completion)](const Answer &answer) {
                // OK without a path leaves filename empty, yet the completion still receives
                // PanelOKButton.
                const bool chosen =
                    answer.returnCode == PanelOKButton && !answer.filenames.isEmpty();
                panel.filename =
                    chosen ? panel.withRequiredFileType(answer.filenames.first()) : QString();
                if (completion)
                    completion(panel, answer.returnCode);
            });
}

int ScriptedPanelPresenter::runModalOpenPanel(OpenPanel &panel)
{
    m_shown.push_back(
        Shown{panel.fileTypes, panel.directory, panel.file, nullptr, false, panel.title});
    // A default Answer is a cancel, so an empty script ends the modal panel instead of leaving it
    // pending.
    Answer next;
    if (!m_script.empty()) {
        next = m_script.front();
        m_script.pop_front();
    }
    panel.filenames = next.returnCode == PanelOKButton ? next.filenames : QStringList();
    return next.returnCode;
}

void ScriptedPanelPresenter::present(Shown shown, Ending ending)
{
    m_shown.push_back(std::move(shown));
    if (m_script.empty()) {
        m_pending.push_back(std::move(ending));
        return;
    }
    // Taken off the script before the ending runs: a completion that shows another panel then gets
    // the following answer, not this one again.
    const Answer next = m_script.front();
    m_script.pop_front();
    ending(next);
}

bool ScriptedPanelPresenter::answer(const Answer &answer)
{
    if (m_pending.empty())
        return false;
    // Dequeued before the call, since the completion may queue a new sheet or call answer()
    // itself.
    Ending ending = std::move(m_pending.front());
    m_pending.pop_front();
    ending(answer);
    return true;
}
