#include "TestSupport.h"

#include "platform/Bundle.h"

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
    Bundle::setMainBundlePath(QStringLiteral(CORVANE_BUILD_SHARE "/Corvane"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
