// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Drag.h"
#include "platform/OpenPanel.h"
#include "platform/Pasteboard.h"
#include "platform/Services.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    TestSupport::freshPreferences();
    QGuiApplication app(argc, argv);
    Bundle::setMainBundlePath(TestSupport::buildShare() + QStringLiteral("/Corvane"));
    // Scripted alerts and panels, in-memory pasteboards, no drag destination and no printing:
    // tests that need others install their own in turn.
    ScriptedAlertPresenter alerts;
    ScriptedPanelPresenter panels;
    Pasteboard general, drag;
    const Services::Installation services(
        Services{&alerts, &panels, nullptr, &general, &drag, nullptr});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
