// The event loop's tests run under the program's own Qt application, whose
// delivery of events is what they test. Without a platform named, they run
// headless, also when the build lists the tests.
#include "app/velloqqtapplication.h"
#include "support/exitwatchdog.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    velloq::VelloqQtApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    velloq::testing::armExitWatchdogAfterTheLastTest();
    return RUN_ALL_TESTS();
}
