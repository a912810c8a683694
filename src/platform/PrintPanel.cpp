#include "PrintPanel.h"

namespace {
PrintPanel *&installed()
{
    static PrintPanel *panel = nullptr;
    return panel;
}
} // namespace

PrintPanel *PrintPanel::sharedPrintPanel()
{
    return installed();
}

void PrintPanel::setSharedPrintPanel(PrintPanel *panel)
{
    installed() = panel;
}
