// The windows' tests run with a widgets application: no widget can be made
// under the core application that the other test programs share. Without a
// platform named, they run headless, also when the build lists the tests.
#include "support/exitwatchdog.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    velloq::testing::armExitWatchdogAfterTheLastTest();
    return RUN_ALL_TESTS();
}
