// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrintPanel.h"

#include "Services.h"

// Reads the slot that setSharedPrintPanel fills; null means there is no printing here.
PrintPanel *PrintPanel::sharedPrintPanel()
{
    return Services::installed().printPanel;
}

void PrintPanel::setSharedPrintPanel(PrintPanel *panel)
{
    Services::installed().printPanel = panel;
}
