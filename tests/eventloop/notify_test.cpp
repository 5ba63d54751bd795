// What escapes an event handler never crosses Qt's frames: without an
// application object, whatever its type, it is written to stderr and ends
// the event loop with a failure status, and the loop runs again afterwards;
// with one, a run-time error of ours is reported as at every entry. A
// cooperative thread ended while suspended inside a handler still unwinds
// through it.
#include "app/velloqqtapplication.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "support/eventwait.h"
#include "support/testapplication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velloq::testing {
namespace {

// An object whose handler of a user event runs what it is given.
class Handler : public QObject {
public:
    explicit Handler(std::function<void()> action)
        : action_(std::move(action))
    {
    }
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        action_();
        return true;
    }

private:
    std::function<void()> action_;
};

// Runs the event loop until something ends it; 2 when nothing does.
int runEventLoop()
{
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    deadline.start(eventTimeoutMs);
    return QCoreApplication::exec();
}

TEST(EventLoop, AnExceptionOfAnyTypeOutOfAHandlerEndsTheLoopWithAFailureStatus)
{
    const struct {
        const char* what;
        std::function<void()> raise;
        const char* written;
    } cases[] = {
        {"a run-time error", [] { throw IOException("no room"); }, "velloq: no room\n"},
        {"a standard error", [] { throw std::length_error("too long"); }, "velloq: too long\n"},
        {"no exception class at all", [] { throw 7; }, "velloq: an exception of unknown type left an event handler\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handler raising(c.raise);
        QCoreApplication::postEvent(&raising, new QEvent(QEvent::User));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runEventLoop(), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
    }
    // The loop runs again for the next event.
    Handler ending([] { QCoreApplication::exit(0); });
    QCoreApplication::postEvent(&ending, new QEvent(QEvent::User));
    EXPECT_EQ(runEventLoop(), 0);
}

// The application object of a run, whose quit ends the event loop.
class QuittingApplication : public TestApplication {
public:
    void quit(int exitCode) override
    {
        TestApplication::quit(exitCode);
        QCoreApplication::exit(exitCode);
    }
};

// A control's handler with no catch of its own: the error reaches the
// reporter, which shows it and quits, as it would at any entry. What is
// not a run-time error of ours keeps the road above.
TEST(EventLoop, ARunTimeErrorOutOfAHandlerIsReportedToTheApplication)
{
    const struct {
        const char* what;
        std::function<void()> raise;
        std::vector<std::string> shown;
        const char* written;
    } cases[] = {
        {"a failed write", [] { throw IOException("no room"); }, {"unknownExceptionType in an event handler:  "}, ""},
        {"a broken invariant",
         [] { throw RuntimeException("two owners"); },
         {"unknownExceptionType in an event handler:  "},
         ""},
        {"a standard error", [] { throw std::length_error("too long"); }, {}, "velloq: too long\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QuittingApplication app;
        Handler raising(c.raise);
        QCoreApplication::postEvent(&raising, new QEvent(QEvent::User));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runEventLoop(), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
        EXPECT_EQ(app.messageBoxes, c.shown);
        EXPECT_EQ(app.quitCodes, c.shown.empty() ? std::vector<int>{} : std::vector<int>{1});
    }
}

TEST(EventLoop, AThreadEndedWhileSuspendedInsideAHandlerUnwindsThroughIt)
{
    bool unwound = false;
    bool handlerGoesOn = false;
    bool threadGoesOn = false;
    Handler yielding([&] {
        struct Guard {
            bool& unwound;
            ~Guard() { unwound = true; }
        } guard{unwound};
        yieldToOtherThreads();
        handlerGoesOn = true;
    });
    auto thread = CooperativeThread::create([&] {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&yielding, &event);
        threadGoesOn = true;
    });
    thread->run();
    Scheduler::instance().runReadyOnce();
    ASSERT_FALSE(thread->finished());
    Scheduler::instance().unwindSuspendedThreads();
    EXPECT_TRUE(thread->finished());
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(handlerGoesOn);
    EXPECT_FALSE(threadGoesOn);
}

} // namespace
} // namespace velloq::testing
