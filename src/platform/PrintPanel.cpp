#include "PrintPanel.h"

#include "Services.h"

PrintPanel *PrintPanel::sharedPrintPanel()
{
    return Services::installed().printPanel;
}

void PrintPanel::setSharedPrintPanel(PrintPanel *panel)
{
    Services::installed().printPanel = panel;
}
