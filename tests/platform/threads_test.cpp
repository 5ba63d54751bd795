#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "support/eventwait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace velloq;

TEST(CooperativeThreads, SwitchOnlyWhereTheyYield)
{
    std::string trace;
    auto a = CooperativeThread::create([&] {
        trace += "a1";
        yieldToOtherThreads();
        trace += "a2";
    });
    auto b = CooperativeThread::create([&] {
        trace += "b1";
        yieldToOtherThreads();
        trace += "b2";
    });
    a->run();
    b->run();
    EXPECT_EQ(trace, "");
    Scheduler::instance().runUntilIdle();
    EXPECT_EQ(trace, "a1b1a2b2");
    EXPECT_TRUE(a->finished());
    EXPECT_TRUE(b->finished());
}

TEST(CooperativeThreads, YieldOutsideAThreadDoesNothing)
{
    yieldToOtherThreads();
    EXPECT_FALSE(inCooperativeThread());
}

// A thread that sets unwound as its stack unwinds, and after when it goes
// on past its first yield.
CooperativeThreadRef yieldingThread(bool& unwound, bool& after)
{
    return CooperativeThread::create([&unwound, &after] {
        struct Guard {
            bool& flag;
            ~Guard() { flag = true; }
        } guard{unwound};
        yieldToOtherThreads();
        after = true;
    });
}

TEST(CooperativeThreads, KilledThreadEndsAtItsYield)
{
    bool after = false;
    bool unwound = false;
    auto t = yieldingThread(unwound, after);
    t->run();
    Scheduler::instance().runReadyOnce();
    t->kill();
    Scheduler::instance().runUntilIdle();
    EXPECT_FALSE(after);
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(t->finished());
}

// The program ends while a thread waits in the ready queue, a static object
// that outlives the thread-local context every fiber switch goes through:
// the thread is unwound before that context goes, and the program ends well.
TEST(CooperativeThreadsDeathTest, AThreadSuspendedAtExitIsUnwoundAndTheProgramEndsWell)
{
    EXPECT_EXIT(
        {
            auto t = CooperativeThread::create([] {
                struct Guard {
                    ~Guard() { std::fputs("unwound\n", stderr); }
                } guard;
                yieldToOtherThreads();
            });
            t->run();
            Scheduler::instance().runReadyOnce();
            t.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "unwound");
}

TEST(CooperativeThreads, UnwindingEndsSuspendedThreadsAndStartsNone)
{
    bool unwound = false;
    bool after = false;
    bool started = false;
    auto waiting = yieldingThread(unwound, after);
    waiting->run();
    Scheduler::instance().runReadyOnce();
    const auto held = std::make_shared<int>(0);
    auto scheduled = CooperativeThread::create([&started, held] { started = true; });
    scheduled->run();
    Scheduler::instance().unwindSuspendedThreads();
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(waiting->finished());
    EXPECT_TRUE(scheduled->finished());
    EXPECT_EQ(Scheduler::instance().liveThreads(), 0);
    EXPECT_EQ(held.use_count(), 1) << "an ended thread still holds what its body took";
    Scheduler::instance().runUntilIdle();
    EXPECT_FALSE(after);
    EXPECT_FALSE(started);
}

// An exception of any type that leaves a body goes to the program's handling
// once its thread has finished, and the other threads run on.
TEST(CooperativeThreads, AnExceptionLeavingABodyGoesToTheProgramsHandling)
{
    std::vector<std::string> handled;
    Scheduler::instance().setUnhandledExceptionHandler([&handled](std::exception_ptr escaped) {
        try {
            std::rethrow_exception(escaped);
        } catch (const RuntimeException& e) {
            handled.push_back(std::string("run-time error: ") + e.what());
        } catch (const std::exception& e) {
            handled.push_back(std::string("other error: ") + e.what());
        } catch (...) {
            handled.push_back("not an error");
        }
    });
    struct Restore {
        ~Restore() { Scheduler::instance().setUnhandledExceptionHandler(nullptr); }
    } restore;
    const std::function<void()> raises[] = {
        [] { throw OutOfBoundsException("index 7"); },
        [] { throw std::logic_error("not ours"); },
        [] { throw 7; },
    };
    std::vector<CooperativeThreadRef> threads;
    for (const auto& raise : raises)
        threads.push_back(CooperativeThread::create([raise] {
            yieldToOtherThreads();
            raise();
        }));
    bool unwound = false;
    bool after = false;
    threads.push_back(yieldingThread(unwound, after));
    for (const auto& thread : threads)
        thread->run();
    Scheduler::instance().runUntilIdle();
    EXPECT_EQ(handled, (std::vector<std::string>{"run-time error: index 7", "other error: not ours", "not an error"}));
    EXPECT_TRUE(after);
    for (const auto& thread : threads)
        EXPECT_TRUE(thread->finished());
}

TEST(CooperativeThreads, SleepWaitsForTheClock)
{
    ManualClock clock;
    ScopedClock scope(clock);
    int stage = 0;
    auto t = CooperativeThread::create([&] {
        stage = 1;
        sleepCurrentThread(500);
        stage = 2;
    });
    t->run();
    clock.advance(0);
    EXPECT_EQ(stage, 1);
    clock.advance(499);
    EXPECT_EQ(stage, 1);
    clock.advance(1);
    EXPECT_EQ(stage, 2);
}

// Work that blocks until another cooperative thread releases it: it can end
// only if the other threads go on while it runs elsewhere. Driven by the
// test clock (which runs threads until they are idle) and by the event loop.
TEST(SystemThreadWork, TheOtherThreadsRunWhileWorkBlocksAndItsEndResumesTheWaiter)
{
    const struct {
        const char* drive;
        std::function<bool(const CooperativeThreadRef&)> runUntilFinished;
    } drives[] = {
        {"the test clock",
         [](const CooperativeThreadRef& waiter) {
             ManualClock clock;
             ScopedClock scope(clock);
             clock.advance(0);
             return waiter->finished();
         }},
        {"the event loop",
         [](const CooperativeThreadRef& waiter) {
             return velloq::testing::processEventsUntil([&] { return waiter->finished(); });
         }},
    };
    for (const auto& drive : drives) {
        SCOPED_TRACE(drive.drive);
        std::promise<void> release;
        std::future<void> released = release.get_future();
        std::string trace;
        std::thread::id workedOn;
        auto waiter = CooperativeThread::create([&] {
            trace += "w1";
            runOnSystemThread([&] {
                workedOn = std::this_thread::get_id();
                // A bound, so that work that holds the others up fails the test, not hangs it.
                if (released.wait_for(std::chrono::milliseconds(velloq::testing::eventTimeoutMs))
                    == std::future_status::ready)
                    trace += "+";
            });
            trace += "w2";
        });
        auto releaser = CooperativeThread::create([&] {
            trace += "r";
            release.set_value();
        });
        waiter->run();
        releaser->run();
        EXPECT_TRUE(drive.runUntilFinished(waiter));
        EXPECT_EQ(trace, "w1r+w2");
        EXPECT_NE(workedOn, std::this_thread::get_id());
    }
}

TEST(SystemThreadWork, ItsExceptionComesOutInTheWaiterAndOutsideAThreadWorkRunsInPlace)
{
    std::string caught;
    auto waiter = CooperativeThread::create([&] {
        try {
            runOnSystemThread([] { throw IOException("cannot copy: No space left on device"); });
        } catch (const IOException& e) {
            caught = e.what();
        }
    });
    waiter->run();
    Scheduler::instance().runUntilIdle();
    EXPECT_TRUE(waiter->finished());
    EXPECT_EQ(caught, "cannot copy: No space left on device");

    std::thread::id workedOn;
    runOnSystemThread([&] { workedOn = std::this_thread::get_id(); });
    EXPECT_EQ(workedOn, std::this_thread::get_id());
}

// A thread waiting for its work is in no queue: one that its owner lets go
// meanwhile goes on to its end all the same, as one waiting in the queue does.
TEST(SystemThreadWork, AThreadLetGoWhileItsWorkRunsGoesOnToItsEnd)
{
    bool after = false;
    auto waiter = CooperativeThread::create([&] {
        runOnSystemThread([] {});
        yieldToOtherThreads();
        after = true;
    });
    waiter->run();
    Scheduler::instance().runReadyOnce();
    waiter.reset();
    Scheduler::instance().runUntilIdle();
    EXPECT_TRUE(after);
}

// Work may use what the waiting thread's stack holds: a thread killed or
// unwound while its work runs ends only after the work has.
TEST(SystemThreadWork, AThreadEndedWhileItsWorkRunsEndsAfterTheWork)
{
    const std::function<void(const CooperativeThreadRef&)> ends[] = {
        [](const CooperativeThreadRef& waiter) {
            waiter->kill();
            Scheduler::instance().runUntilIdle();
        },
        [](const CooperativeThreadRef&) { Scheduler::instance().unwindSuspendedThreads(); },
    };
    for (const auto& end : ends) {
        std::atomic<bool> workEnded = false;
        bool workEndedFirst = false;
        bool after = false;
        auto waiter = CooperativeThread::create([&] {
            struct Guard {
                std::atomic<bool>& ended;
                bool& seen;
                ~Guard() { seen = ended; }
            } guard{workEnded, workEndedFirst};
            runOnSystemThread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                workEnded = true;
            });
            after = true;
        });
        waiter->run();
        Scheduler::instance().runReadyOnce();
        end(waiter);
        EXPECT_TRUE(waiter->finished());
        EXPECT_TRUE(workEndedFirst);
        EXPECT_FALSE(after);
    }
    Scheduler::instance().runUntilIdle();
}

// A large file is copied in many pieces of work, one after the other: they
// go to a thread kept for them, not to a new thread each.
TEST(SystemThreadWork, PiecesOfWorkOneAfterTheOtherShareAThread)
{
    constexpr int pieces = 100;
    // The system's numbers of the threads: a new thread never has the
    // number of one that ended just before it, as its library's handle may.
    std::set<pid_t> workedOn;
    auto waiter = CooperativeThread::create([&] {
        for (int piece = 0; piece < pieces; ++piece)
            runOnSystemThread([&] { workedOn.insert(::gettid()); });
    });
    waiter->run();
    Scheduler::instance().runUntilIdle();
    ASSERT_TRUE(waiter->finished());
    // A kept thread that has not yet gone back to waiting when the next
    // piece comes leaves that piece to another: a few, on a busy machine.
    EXPECT_LE(workedOn.size(), 10u);
    EXPECT_FALSE(workedOn.contains(::gettid()));
}

// Work under way never holds up the work of another thread, however long it
// lasts: each piece here runs only while the other does.
TEST(SystemThreadWork, WorkOfTwoThreadsRunsAtOnce)
{
    std::promise<void> firstStarted;
    std::promise<void> secondStarted;
    std::shared_future<void> first = firstStarted.get_future().share();
    std::shared_future<void> second = secondStarted.get_future().share();
    const auto waitingFor = [](std::promise<void>& started, const std::shared_future<void>& other, bool& met) {
        return CooperativeThread::create([&started, other, &met] {
            runOnSystemThread([&] {
                started.set_value();
                met = other.wait_for(std::chrono::milliseconds(velloq::testing::eventTimeoutMs))
                      == std::future_status::ready;
            });
        });
    };
    bool firstMet = false;
    bool secondMet = false;
    auto one = waitingFor(firstStarted, second, firstMet);
    auto two = waitingFor(secondStarted, first, secondMet);
    one->run();
    two->run();
    Scheduler::instance().runUntilIdle();
    EXPECT_TRUE(one->finished() && two->finished());
    EXPECT_TRUE(firstMet);
    EXPECT_TRUE(secondMet);
}

TEST(Timers, ManualClockFiresInOrderAndRepeats)
{
    ManualClock clock;
    ScopedClock scope(clock);
    std::string trace;
    Timer once([&] { trace += "o"; });
    Timer every([&] { trace += "e"; });
    once.setPeriod(250);
    once.setMode(Timer::Single);
    every.setPeriod(100);
    every.setMode(Timer::Multiple);
    clock.advance(350);
    EXPECT_EQ(trace, "eeoe");
    EXPECT_EQ(once.mode(), Timer::Off);
    every.setMode(Timer::Off);
    clock.advance(1000);
    EXPECT_EQ(trace, "eeoe");
}
