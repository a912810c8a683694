#include "InfoController.h"

#include "document/Preferences.h"
#include "platform/RichText.h"
#include "platform/UserDefaults.h"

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
    if (credits)
        m_controls.infoView.insertText(*credits);
    m_controls.infoView.scrollToBeginning();
    m_controls.infoView.setEditable(false);
}

void InfoController::showInfo(Control *)
{
    m_controls.infoPanel.makeKeyAndOrderFront();
}
