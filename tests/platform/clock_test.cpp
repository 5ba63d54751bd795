#include "platform/clock.h"

#include "support/eventwait.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace velloq;

// A timer dropped while its period runs on the system clock never fires
// afterwards, also when the event loop only gets to it once it is due.
TEST(SystemClockTimers, ATimerThatIsGoneNeverFires)
{
    constexpr int period = 5;
    int fired = 0;
    auto gone = std::make_unique<Timer>([&] { ++fired; });
    gone->setPeriod(period);
    gone->setMode(Timer::Multiple);
    // The event loop does not run until the timer is due: its first look
    // finds the system timer expired.
    const QDeadlineTimer due(period, Qt::PreciseTimer);
    while (!due.hasExpired())
        std::this_thread::yield();
    gone.reset();
    // A witness set after the timer went, with the same period, is due no
    // earlier than the timer was: once it has fired, the timer had its chance.
    bool witnessed = false;
    Timer witness([&] { witnessed = true; });
    witness.setPeriod(period);
    witness.setMode(Timer::Single);
    ASSERT_TRUE(velloq::testing::processEventsUntil([&] { return witnessed; }));
    EXPECT_EQ(fired, 0);
}

// However a timer on the system clock ends up off (it fired once, its
// action turned it off or deleted it), the clock lets go of its system timer
// once its last timeout has run; one that its action sets again goes on
// firing on it.
TEST(SystemClockTimers, ATimerThatIsOffHoldsNoSystemTimer)
{
    struct Case {
        const char* what;
        Timer::Mode mode;
        // What the action does at the nth firing, from 1.
        std::function<void(std::unique_ptr<Timer>&, int)> act;
        int firings;
    };
    const auto nothing = [](std::unique_ptr<Timer>&, int) {};
    // clang-format off
    const Case cases[] = {
        {"fired once", Timer::Single, nothing, 1},
        {"set again by its action twice", Timer::Single,
         [](std::unique_ptr<Timer>& timer, int n) { if (n < 3) timer->setMode(Timer::Single); }, 3},
        {"deleted by its action", Timer::Single, [](std::unique_ptr<Timer>& timer, int) { timer.reset(); }, 1},
        {"repeating, turned off by its action", Timer::Multiple,
         [](std::unique_ptr<Timer>& timer, int n) { if (n == 3) timer->setMode(Timer::Off); }, 3},
        {"repeating, deleted by its action", Timer::Multiple,
         [](std::unique_ptr<Timer>& timer, int n) { if (n == 2) timer.reset(); }, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemClock clock;
        const ScopedClock installed(clock);
        int fired = 0;
        auto timer = std::make_unique<Timer>();
        timer->setAction([&] { c.act(timer, ++fired); });
        timer->setPeriod(1);
        timer->setMode(c.mode);
        EXPECT_EQ(clock.systemTimers(), 1u);
        EXPECT_TRUE(velloq::testing::processEventsUntil([&] {
            return fired >= c.firings && clock.systemTimers() == 0;
        })) << fired
            << " firings, " << clock.systemTimers() << " system timers";
        EXPECT_EQ(fired, c.firings);
    }
}
