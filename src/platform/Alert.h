// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <vector>

struct WindowState;

/// The button an alert ended with.
enum AlertReturn : int
{
    AlertDefaultReturn = 1,
    AlertAlternateReturn = 0,
    AlertOtherReturn = -1,
};

/// An alert: a title, a message and up to three buttons; a button with an empty title is not
/// shown. Every text is plain text, never rich text.
struct Alert
{
    enum class Style
    {
        Warning,
        Informational,
        Critical
    };

    Style style = Style::Warning;
    QString title;
    QString message;
    QString defaultButton;
    QString alternateButton;
    QString otherButton;
};

/// Presents alerts and sheets for the model. The desktop shows them with Qt; tests and the
/// command-line tool answer them from a script. Completions run on the caller's thread, either
/// before the presenting call returns (an application-modal alert) or later (a sheet).
class AlertPresenter
{
public:
    using Completion = std::function<void(int returnCode)>;

    virtual ~AlertPresenter() = default;

    /// An alert that blocks the whole application until it is answered.
    virtual void runModalAlert(const Alert &alert, Completion completion) = 0;
    /// An alert attached as a sheet to window, which may itself be a sheet.
    virtual void beginAlertSheet(const Alert &alert, WindowState &window,
                                 Completion completion) = 0;
    /// Shows panel as a sheet on window, with no end callback.
    virtual void beginSheet(WindowState &panel, WindowState &window);
    /// Ends the sheet panel and takes it off the screen.
    virtual void endSheet(WindowState &panel);
    /// The system beep: something was asked that cannot be done.
    virtual void beep() {}

    /// The presenter the desktop installed, or a scripted one that leaves every alert pending.
    static AlertPresenter &shared();
    /// Installs presenter (not owned); null restores the built-in one.
    static void setShared(AlertPresenter *presenter);
};

/// Answers alerts from a script of return codes and keeps a record of what it showed. An alert
/// shown while the script is empty stays pending until answer() is called.
class ScriptedAlertPresenter : public AlertPresenter
{
public:
    struct Shown
    {
        Alert alert;
        bool asSheet = false;
        WindowState *window = nullptr;
    };

    void runModalAlert(const Alert &alert, Completion completion) override;
    void beginAlertSheet(const Alert &alert, WindowState &window, Completion completion) override;
    void beep() override { ++m_beeps; }
    int beepCount() const { return m_beeps; }

    /// Answers the next alerts with these codes, in order, as they are shown.
    void script(const std::vector<int> &returnCodes);
    /// Ends the oldest pending alert with returnCode; false when none is pending.
    bool answer(int returnCode);
    int pendingCount() const { return int(m_pending.size()); }
    const std::vector<Shown> &shown() const { return m_shown; }
    /// Titles of the alerts shown, in order.
    std::vector<QString> shownTitles() const;
    void clear();

private:
    void present(Shown shown, Completion completion);

    std::deque<int> m_script;
    std::deque<Completion> m_pending;
    std::vector<Shown> m_shown;
    int m_beeps = 0;
};
