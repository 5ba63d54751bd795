#include "platform/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace velloq;

// A timer dropped while its period runs on the system clock never fires
// afterwards, also when the event loop only gets to it once it is due.
TEST(SystemClockTimers, ATimerThatIsGoneNeverFires)
{
    int fired = 0;
    auto timer = std::make_unique<Timer>([&] { ++fired; });
    timer->setPeriod(5);
    timer->setMode(Timer::Multiple);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.reset();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(fired, 0);
}
