// SPDX-License-Identifier: GPL-3.0-or-later
#include "InfoController.h"

#include "CorvaneVersion.h"

#include "document/Preferences.h"
#include "platform/RichText.h"
#include "platform/UserDefaults.h"

// Sets up the information panel, loads the credits into it once and later only brings it forward.
// The constructor gives the panel its first state, awakeFromNib then changes the floating flag and
// fills the text, and showInfo reads nothing again.
InfoPanelControls::InfoPanelControls()
{
    infoPanel.title = QStringLiteral("Info");
    infoPanel.isFloating = true;
}

void InfoController::awakeFromNib()
{
    m_controls.infoPanel.isFloating = false;
    m_controls.infoPanel.backgroundColor = Color::blackColor();
    const std::optional<QString> credits =
        RichText::readRTFFile(Preferences::credits(UserDefaults::standardUserDefaults()));
    m_creditsRead = credits.has_value();
    if (credits) {
        m_controls.infoView.insertText(*credits);
        // Below the credits, the release a bug report should name.
        const QString text = m_controls.infoView.string();
        // Leaves one blank line above the version either way: credits "A\n" get one newline and
        // "A" gets two, both giving "A\n\nVersion".
        const QString gap =
            text.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
        m_controls.infoView.insertText(gap + QStringLiteral("Version ") +
                                       QString::fromLatin1(kCorvaneVersion));
    }
    m_controls.infoView.scrollToBeginning();
    m_controls.infoView.setEditable(false);
}

void InfoController::showInfo(Control *)
{
    m_controls.infoPanel.makeKeyAndOrderFront();
}
