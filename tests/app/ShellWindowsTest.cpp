// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell through its windows: the preferences panel applied and cancelled, the
// information panel and its first-run rule.
#include "AppController.h"
#include "AppTestSupport.h"
#include "ColorWellButton.h"
#include "DocumentController.h"
#include "DocumentWindowController.h"
#include "ShellPanels.h"
#include "document/MyDocument.h"
#include "document/Preferences.h"
#include "document/UndoHistory.h"
#include "platform/UserDefaults.h"

#include "ui_InfoPanel.h"
#include "ui_PrefPanel.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

using namespace AppTestSupport;

// Drives the manual, preferences and information windows through a real AppController, mostly by
// menu commands and clicks, and reads the results from the widgets and the stored defaults. Each
// test starts from a fresh environment with a new AppController, so the first-run rule can be met
// again each time. The preference tests go from the panel to UserDefaults and on to an open
// document. The information tests depend on order: whether the preferences exist before the first
// document is made decides if the panel opens by itself.
class ShellWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment has to be fresh before the AppController is made, so that the controller
        // finds no preferences and watches for a first run.
        freshEnvironment();
        m_app = std::make_unique<AppController>();
        // Otherwise closing the last document would end the application, and the test run with it.
        m_app->documentController().setQuitsWithLastDocument(false);
    }
    void cleanup()
    {
        m_app.reset();
        settle();
    }

    // Help ▸ Corvane Manual (F1) shows the manual built and installed with Corvane.
    void manualOpensInItsHelpWindow()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        settle();
        // Both windows of a document have a menu bar of their own, so the command is checked in
        // each.
        for (QMainWindow *window : {doc->dataWindow(), doc->plotWindow()}) {
            auto *help = window->findChild<QMenu *>(QStringLiteral("menuHelp"));
            QVERIFY(help);
            QAction *manual = help->actions().value(0);
            QCOMPARE(manual->objectName(), QStringLiteral("actionShowManual"));
            // The ampersand marks the letter for keyboard access and is part of the text, so it is
            // taken out before comparing.
            QCOMPARE(manual->text().remove(QLatin1Char('&')), QStringLiteral("Corvane Manual"));
            QCOMPARE(manual->shortcut(), QKeySequence(Qt::Key_F1));
        }
        QVERIFY(QFileInfo(AppController::manualPath()).isFile());
        doc->plotWindow()->findChild<QAction *>(QStringLiteral("actionShowManual"))->trigger();
        settle();
        QVERIFY(m_app->manualWindow());
        QVERIFY(m_app->manualWindow()->isVisible());
        QCOMPARE(m_app->manualWindow()->windowTitle(), QStringLiteral("Corvane Manual"));
        const QString text = m_app->manualBrowser()->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Corvane Manual")), qPrintable(text.left(80)));
        // Either the running version or any 1.x version is accepted, so a manual built for a
        // neighbouring release still passes.
        QVERIFY(
            text.contains(QStringLiteral("Corvane ") + QCoreApplication::applicationVersion()) ||
            text.contains(QStringLiteral("Corvane 1.")));
        for (const char *section : {"Importing a table", "The status line", "Zoom",
                                    "The Field column", "Export Series with Fields"})
            QVERIFY2(text.contains(QLatin1String(section)), section);
        // Once more: the same window, not a second one.
        QMainWindow *first = m_app->manualWindow();
        m_app->showManual();
        // Comparing the pointers shows that the window is reused; equal titles would not tell two
        // windows apart.
        QCOMPARE(m_app->manualWindow(), first);
    }

    void preferencesAppliedAndCancelled()
    {
        DocumentWindowController *doc = m_app->documentController().newDocument();
        settle();
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        doc->menuAction("showPreference:")->trigger();
        settle();
        PrefPanelWindow *panel = m_app->preferenceController();
        QVERIFY(panel);
        QVERIFY(panel->dialog()->isVisible());
        Ui::PrefPanel &ui = panel->ui();
        QCOMPARE(ui.libField->text(), Preferences::factoryLibString());
        // Widgets count from 1 and stored entries from 0: shape3 belongs to entry 2, color2 to
        // entry 1 and shape1 to entry 0.
        QCOMPARE(ui.shape3->currentIndex(), 2);
        QCOMPARE(ui.shape3->count(), 8);
        QCOMPARE(ui.color1->color(), Preferences::factoryEntry(0).color.toQColor());
        QCOMPARE(ui.folderPopUp->currentText(), QStringLiteral("Blank"));
        QVERIFY(ui.folderPopUp->count() > 1);
        QCOMPARE(ui.plotPopUp->currentText(), QStringLiteral("Blank"));

        // Edits, then Cancel: nothing is stored, and the panel shows the stored values again.
        emit ui.color2->colorPicked(QColor(10, 200, 30));
        ui.shape1->setCurrentIndex(7);
        // Qt sends activated just when the user picks an item, not when setCurrentIndex is called,
        // so the test sends it after setting the index.
        emit ui.shape1->activated(7);
        QPushButton *cancel = ui.buttonBox->button(QDialogButtonBox::Cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        settle();
        QVERIFY(!panel->dialog()->isVisible());
        QCOMPARE(Preferences::colorShapeEntry(defaults, 1).color,
                 Preferences::factoryEntry(1).color);
        QCOMPARE(Preferences::colorShapeEntry(defaults, 0).shape, 0);
        doc->menuAction("showPreference:")->trigger();
        settle();
        // The panel is the same object as before, so the reference to its widgets taken above is
        // still valid.
        QCOMPARE(m_app->preferenceController(), panel);
        QCOMPARE(ui.shape1->currentIndex(), 0);
        QCOMPARE(ui.color2->color(), Preferences::factoryEntry(1).color.toQColor());

        // Choosing another folder refills the templates; Apply stores everything shown.
        const int other = ui.folderPopUp->findText(QStringLiteral("Blank")) == 0 ? 1 : 0;
        ui.folderPopUp->setCurrentIndex(other);
        emit ui.folderPopUp->activated(other);
        settle();
        const QString folder = ui.folderPopUp->currentText();
        QVERIFY(ui.plotPopUp->count() > 0);
        // Blank was the template shown for the first folder; its absence proves that the list was
        // refilled and not just added to.
        QVERIFY(ui.plotPopUp->findText(QStringLiteral("Blank")) < 0);
        emit ui.color2->colorPicked(QColor(10, 200, 30));
        ui.shape1->setCurrentIndex(7);
        emit ui.shape1->activated(7);
        QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Apply), Qt::LeftButton);
        settle();
        QVERIFY(!panel->dialog()->isVisible());
        QCOMPARE(Preferences::colorShapeEntry(defaults, 1).color.toQColor(), QColor(10, 200, 30));
        QCOMPARE(Preferences::colorShapeEntry(defaults, 0).shape, 7);
        // An entry that was not edited keeps its factory colour although Apply stores the whole
        // panel.
        QCOMPARE(Preferences::colorShapeEntry(defaults, 2).color,
                 Preferences::factoryEntry(2).color);
        QCOMPARE(Preferences::folder(defaults), folder);
        QCOMPARE(Preferences::plot(defaults), ui.plotPopUp->currentText());

        // The undo bounds and the autosave delay: typed, only digits in range are taken.
        doc->menuAction("showPreference:")->trigger();
        settle();
        QCOMPARE(ui.undoStepsField->text(), QStringLiteral("100"));
        QCOMPARE(ui.undoMemoryField->text(), QStringLiteral("1024"));
        QCOMPARE(ui.autosaveDelayField->text(), QStringLiteral("30"));
        // Selecting the old text first makes the typing replace it; otherwise the new digits would
        // be added to the 100.
        ui.undoStepsField->selectAll();
        QTest::keyClicks(ui.undoStepsField, QStringLiteral("2x5"));
        // The x is turned away key by key while the digits around it are kept, so 2x5 becomes 25.
        // In the same way the minus sign is dropped from -5 below, leaving 5.
        QCOMPARE(ui.undoStepsField->text(), QStringLiteral("25"));
        ui.autosaveDelayField->selectAll();
        QTest::keyClicks(ui.autosaveDelayField, QStringLiteral("-5"));
        QCOMPARE(ui.autosaveDelayField->text(), QStringLiteral("5"));
        QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Apply), Qt::LeftButton);
        settle();
        QCOMPARE(Preferences::wholeNumber(defaults, Preferences::kUndoSteps), 25);
        QCOMPARE(Preferences::wholeNumber(defaults, Preferences::kAutosaveDelay), 5);
        // Apply also reaches documents that are already open: the new limit holds in this one
        // without reopening it.
        QCOMPARE(doc->document().undoHistory().stepLimit(), std::size_t(25));
        // The memory field was not touched, so Apply stores the 1024 it showed.
        QCOMPARE(Preferences::wholeNumber(defaults, Preferences::kUndoMemoryMiB), 1024);
    }

    void preferencesSayWhatTheyChose()
    {
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // The defaults are filled in first, and the folder is then replaced by one that the
        // library does not have. This leaves the missing folder as the one thing for the note to
        // report.
        Preferences::initDefaultPreferences(defaults);
        defaults.setObject(QStringLiteral("<b>Gone</b>"), Preferences::kFolderKey);
        m_app->showPreference();
        settle();
        Ui::PrefPanel &ui = m_app->preferenceController()->ui();
        QVERIFY(ui.noteField->isVisible());
        // The folder name contains tags on purpose. As plain text they appear letter by letter; as
        // rich text they would turn into bold type and vanish from the name.
        QCOMPARE(ui.noteField->textFormat(), Qt::PlainText);
        QVERIFY(ui.noteField->text().startsWith(
            QStringLiteral("The folder \"<b>Gone</b>\" is not in the library")));
    }

    void informationPanelShowsTheCreditsWhiteOnBlack()
    {
        m_app->showInfo();
        settle();
        InfoPanelWindow *info = m_app->infoController();
        QVERIFY(info);
        QVERIFY(info->dialog()->isVisible());
        QPlainTextEdit *view = info->ui().infoView;
        QVERIFY(view->isReadOnly());
        QVERIFY(view->toPlainText().contains(QStringLiteral("Ternary diagrams")));
        // The credits must arrive as readable text: a control word of the RTF format in the view
        // would mean that the source was shown unconverted.
        QVERIFY(!view->toPlainText().contains(QStringLiteral("\\rtf")));
        QCOMPARE(view->palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(view->palette().color(QPalette::Text), QColor(Qt::white));
    }

    void firstRunOpensTheInformationPanelOnce()
    {
        // No preferences exist yet, so the first document made below counts as the first run and
        // opens the panel.
        QVERIFY(m_app->observesFirstRun());
        DocumentController &documents = m_app->documentController();
        documents.newDocument();
        settle();
        InfoPanelWindow *info = m_app->infoController();
        QVERIFY(info);
        QVERIFY(info->dialog()->isVisible());
        // Opening the panel ends the watch, and that is what keeps it closed for the rest of the
        // run.
        QVERIFY(!m_app->observesFirstRun());
        info->dialog()->close();

        // A second document of the run finds the preferences in place; another reset in the
        // same run opens nothing either.
        documents.newDocument();
        settle();
        // Without the version key the preferences look as if they had never been set, as on a
        // first run, yet the panel must stay closed.
        UserDefaults::standardUserDefaults().removeObjectForKey(Preferences::kVersionKey);
        documents.newDocument();
        settle();
        // The pointer is unchanged, so no new panel was made, and the old one stays hidden.
        QCOMPARE(m_app->infoController(), info);
        QVERIFY(!info->dialog()->isVisible());
    }

    void informationCommandBeforeFirstRun()
    {
        // With the preferences already in place, making a document is no first run, so the panel
        // does not exist until the command asks for it.
        Preferences::initDefaultPreferences(UserDefaults::standardUserDefaults());
        DocumentWindowController *doc = m_app->documentController().newDocument();
        settle();
        QVERIFY(!m_app->infoController());
        doc->menuAction("showInfo:")->trigger();
        settle();
        QVERIFY(m_app->infoController()->dialog()->isVisible());
        // Showing the panel by command ends the watch just as the first run does. Removing the key
        // below would otherwise make the next document open it again.
        QVERIFY(!m_app->observesFirstRun());
        m_app->infoController()->dialog()->close();
        UserDefaults::standardUserDefaults().removeObjectForKey(Preferences::kVersionKey);
        m_app->documentController().newDocument();
        settle();
        QVERIFY(!m_app->infoController()->dialog()->isVisible());
    }

private:
    // Held by pointer so that init can build a new application object for each test and cleanup
    // can destroy it.
    std::unique_ptr<AppController> m_app;
};

QTEST_MAIN(ShellWindowsTest)
#include "ShellWindowsTest.moc"
