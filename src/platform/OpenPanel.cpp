#include "OpenPanel.h"

namespace {
PanelPresenter *installedPresenter = nullptr;
} // namespace

PanelPresenter &PanelPresenter::shared()
{
    static ScriptedPanelPresenter builtIn;
    return installedPresenter ? *installedPresenter : builtIn;
}

void PanelPresenter::setShared(PanelPresenter *presenter)
{
    installedPresenter = presenter;
}

void ScriptedPanelPresenter::beginOpenSheet(OpenPanel &panel, WindowState &window,
                                            Completion completion)
{
    panel.isVisible = true;
    m_shown.push_back(Shown{panel.fileTypes, panel.directory, panel.file, &window});
    Pending pending{&panel, std::move(completion)};
    if (m_script.empty()) {
        m_pending.push_back(std::move(pending));
        return;
    }
    const Answer next = m_script.front();
    m_script.pop_front();
    end(pending, next);
}

bool ScriptedPanelPresenter::answer(const Answer &answer)
{
    if (m_pending.empty())
        return false;
    Pending pending = std::move(m_pending.front());
    m_pending.pop_front();
    end(pending, answer);
    return true;
}

void ScriptedPanelPresenter::end(Pending &pending, const Answer &answer)
{
    pending.panel->filenames =
        answer.returnCode == PanelOKButton ? answer.filenames : QStringList();
    if (pending.completion)
        pending.completion(*pending.panel, answer.returnCode);
}
