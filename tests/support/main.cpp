// Every test program runs with a Qt core application, so that code using Qt's
// event loop, sockets and locale works headless.
#include "support/exitwatchdog.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    velloq::testing::armExitWatchdogAfterTheLastTest();
    return RUN_ALL_TESTS();
}
