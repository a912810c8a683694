// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Alert.h"

#include "DocumentController.h"

#include <QString>

#include <memory>

class DocumentWindowController;

/// Alerts answered from a script, sheets (the import sheet) shown in their real dialogs.
class ScriptedAlertsRealSheets : public ScriptedAlertPresenter
{
public:
    void beginSheet(WindowState &panel, WindowState &window) override;
    void endSheet(WindowState &panel) override;
};

/// What the desktop tests share: preferences and the bundle in a temporary place, and the
/// bundled example tables.
namespace AppTestSupport {
/// A document controller that keeps running with no document, its alerts answered from a
/// script: set up before each test, torn down after.
struct DesktopSession
{
    ScriptedAlertsRealSheets alerts;
    std::unique_ptr<DocumentController> controller;
    void setUp();
    void tearDown();
};

/// Points preferences at a new empty folder and the bundle at the build tree's.
void freshEnvironment();
QString exampleTable(const QString &name);
/// Imports the table at path into document through its sheet, pressing Import.
void importThroughSheet(DocumentWindowController &document, const QString &path);
/// Runs the event loop until it has nothing left to do.
void settle();
} // namespace AppTestSupport
