// SPDX-License-Identifier: GPL-3.0-or-later
#include "Alert.h"

#include "Document.h"
#include "Services.h"

// Links sheets to their parent windows, picks the presenter that callers reach, and plays alerts
// back from a script. Both kinds of scripted alert go through one step that records them, then
// either answers at once with the next scripted code or queues the completion until answer() is
// called. Codes and waiting completions are each used oldest first.
void AlertPresenter::beginSheet(WindowState &panel, WindowState &window)
{
    panel.isVisible = true;
    panel.isKey = true;
    panel.sheetParent = &window;
    window.attachedSheet = &panel;
}

void AlertPresenter::endSheet(WindowState &panel)
{
    // A parent that has since been given another sheet keeps it; only a link still pointing to
    // this panel is cut.
    if (panel.sheetParent && panel.sheetParent->attachedSheet == &panel)
        panel.sheetParent->attachedSheet = nullptr;
    panel.sheetParent = nullptr;
    panel.orderOut();
}

AlertPresenter &AlertPresenter::shared()
{
    static ScriptedAlertPresenter builtIn;
    AlertPresenter *installed = Services::installed().alerts;
    return installed ? *installed : builtIn;
}

void AlertPresenter::setShared(AlertPresenter *presenter)
{
    Services::installed().alerts = presenter;
}

void ScriptedAlertPresenter::runModalAlert(const Alert &alert, Completion completion)
{
    present(Shown{alert, false, nullptr}, std::move(completion));
}

void ScriptedAlertPresenter::beginAlertSheet(const Alert &alert, WindowState &window,
                                             Completion completion)
{
    present(Shown{alert, true, &window}, std::move(completion));
}

void ScriptedAlertPresenter::present(Shown shown, Completion completion)
{
    m_shown.push_back(std::move(shown));
    if (m_script.empty()) {
        m_pending.push_back(std::move(completion));
        return;
    }
    const int code = m_script.front();
    // The code leaves the script before the completion runs, so an alert shown from inside it
    // takes the next code.
    m_script.pop_front();
    if (completion)
        completion(code);
}

void ScriptedAlertPresenter::script(const std::vector<int> &returnCodes)
{
    // Codes serve only alerts shown later; one already pending still waits for answer().
    m_script.insert(m_script.end(), returnCodes.begin(), returnCodes.end());
}

bool ScriptedAlertPresenter::answer(int returnCode)
{
    if (m_pending.empty())
        return false;
    Completion completion = std::move(m_pending.front());
    m_pending.pop_front();
    if (completion)
        completion(returnCode);
    return true;
}

std::vector<QString> ScriptedAlertPresenter::shownTitles() const
{
    std::vector<QString> titles;
    for (const Shown &s : m_shown)
        titles.push_back(s.alert.title);
    return titles;
}

void ScriptedAlertPresenter::clear()
{
    m_script.clear();
    m_pending.clear();
    m_shown.clear();
    m_beeps = 0;
}
