/*
 * Checks what becomes of an exception handed to the reporter: a log line, a message box and a
 * request to quit with code 1, or for some kinds nothing or a further throw. The fixture joins a
 * stopped clock, a log writing into a test field and an application that records boxes and quit
 * codes, so each test reads the outcome from those. Later tests reach the reporter through its
 * wrappers, reporting for calls with a result and atEdge for timer actions and thread bodies.
 */
#include "foundation/exceptionreporter.h"
#include "foundation/logger.h"
#include "platform/clock.h"
#include "platform/dates.h"
#include "platform/exceptions.h"
#include "platform/threads.h"
#include "support/testapplication.h"
#include "support/testeditfield.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velloq;
using velloq::testing::TestApplication;
using velloq::testing::TestEditField;

namespace {

// A kind the reporter has no name for, used to show that a derived exception is reported under its
// base's name.
class DerivedOutOfBounds : public OutOfBoundsException {
public:
    DerivedOutOfBounds()
        : OutOfBoundsException("index 7")
    {
    }
};

// Lets the cancellation test catch by the derived type, which would fail if the reporter threw a
// copy sliced down to the base.
class DerivedCancel : public userCancelException {};

// Members are destroyed in reverse order, so app goes before the log it points to, the log before
// its field, and the scoped clock before the clock it refers to. A new member that points to
// another belongs below it.
class ReporterTest : public ::testing::Test {
protected:
    ReporterTest()
    {
        log.logLevel = 4;
        log.myEditField = &field;
        app.log = &log;
    }

    // The log line the reporter writes for report and the exception's detail.
    std::string logged(const std::string& report, const std::string& detail) const
    {
        // The clock moves only when a test advances it, so the time read here equals the one the
        // reporter used. After an advance, only entries written since then can match.
        const double now = clock.now();
        return dates::shortDate(now) + "\t" + dates::longTime(now) + "\tbetaException\t" + report + detail + "\r";
    }

    ManualClock clock;
    ScopedClock scoped{clock};
    TestEditField field;
    logger log;
    TestApplication app;
};

TEST_F(ReporterTest, LogsShowsAndQuits)
{
    try {
        throw NilObjectException("window is nil");
    } catch (const RuntimeException& e) {
        betaStuff::betaException(e, "app.open");
    }
    // The detail "window is nil" goes to the log alone; the box shows just the kind and the
    // location.
    EXPECT_EQ(field.content, logged("NilObjectException in app.open:  ", "window is nil"));
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"NilObjectException in app.open:  "});
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
}

// The wrapper gives what its action gives; after a report the empty value
// of the result's type, and a cancellation goes on to the caller.
TEST_F(ReporterTest, TheWrapperGivesTheResultOrTheEmptyValueAfterAReport)
{
    EXPECT_EQ(betaStuff::reporting("fHash.len", [] { return 3; }), 3);
    EXPECT_TRUE(app.quitCodes.empty());
    // The lambda names its result type because a body that only throws would otherwise give void,
    // and there would be no empty value such as 0 to check.
    EXPECT_EQ(betaStuff::reporting("fHash.len", []() -> int { throw OutOfBoundsException("index 7"); }), 0);
    EXPECT_EQ(betaStuff::reporting("fHash.nthKey", []() -> std::string { throw NilObjectException(); }), "");
    EXPECT_EQ(betaStuff::reporting("fHash.get", []() -> std::shared_ptr<int> { throw KeyNotFoundException(); }),
              nullptr);
    EXPECT_EQ(app.messageBoxes,
              (std::vector<std::string>{"OutOfBoundsException in fHash.len:  ", "NilObjectException in fHash.nthKey:  ",
                                        "KeyNotFoundException in fHash.get:  "}));
    EXPECT_EQ(app.quitCodes, (std::vector<int>{1, 1, 1}));
    // The cancellation passes through the wrapper unreported, so the count of quit codes below is
    // still the three from the earlier reports.
    EXPECT_THROW(betaStuff::reporting("bundle.write", []() -> bool { throw userCancelException(); }),
                 userCancelException);
    EXPECT_EQ(app.quitCodes.size(), 3u);
}

TEST_F(ReporterTest, NamesTheFirstKindTheExceptionBelongsTo)
{
    // Each row raises one kind and gives the name expected in the box. IOException and the plain
    // RuntimeException have no name of their own and share the fallback.
    const struct {
        std::function<void()> raise;
        const char* name;
    } cases[] = {
        {[] { throw TypeMismatchException(); }, "TypeMismatchException"},
        {[] { throw NilObjectException(); }, "NilObjectException"},
        {[] { throw IllegalCastException(); }, "IllegalCastException"},
        {[] { throw RegExException(); }, "RegExException"},
        {[] { throw OutOfBoundsException(); }, "OutOfBoundsException"},
        {[] { throw DerivedOutOfBounds(); }, "OutOfBoundsException"},
        {[] { throw KeyNotFoundException(); }, "KeyNotFoundException"},
        {[] { throw StackOverflowException(); }, "StackOverflowException"},
        {[] { throw IOException(); }, "unknownExceptionType"},
        {[] { throw RuntimeException(); }, "unknownExceptionType"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (const RuntimeException& e) {
            betaStuff::betaException(e, "x.y");
        }
        // Boxes pile up over the rows, so only the last one belongs to the current row.
        EXPECT_EQ(app.messageBoxes.back(), std::string(c.name) + " in x.y:  ");
    }
}

TEST_F(ReporterTest, WhileQuittingLogsAndQuitsWithoutABox)
{
    // Quitting suppresses only the box: the log line is still written and the quit request still
    // made.
    app.isQuitting = true;
    betaStuff::betaException(KeyNotFoundException("k"), "QZexpirationQueue.insert");
    EXPECT_EQ(field.content, logged("KeyNotFoundException in QZexpirationQueue.insert:  ", "k"));
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
}

TEST_F(ReporterTest, WithoutALogStillShowsAndQuits)
{
    app.log = nullptr;
    betaStuff::betaException(RegExException(), "serialize");
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"RegExException in serialize:  "});
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
}

TEST_F(ReporterTest, EndingTheApplicationOrAThreadIsNoError)
{
    // These two mark an orderly end, so they leave no trace and, unlike a cancellation, are not
    // thrown on either.
    betaStuff::betaException(EndException(), "app.run");
    betaStuff::betaException(ThreadEndException(), "sendPing");
    EXPECT_EQ(field.content, "");
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(ReporterTest, CancellationTravelsOnAsTheSameObject)
{
    DerivedCancel cancel;
    const void* caught = nullptr;
    try {
        try {
            throw cancel;
        } catch (const RuntimeException& e) {
            // The address of the exception in flight is kept so that the outer handler can tell a
            // rethrow of the same object from a throw of a copy.
            caught = &e;
            betaStuff::betaException(e, "bundle.write");
        }
    } catch (const DerivedCancel& again) {
        EXPECT_EQ(&again, caught);
    }
    // Guards the comparison above, which sits in a handler and would not run at all if nothing had
    // been thrown on.
    EXPECT_NE(caught, nullptr);
    EXPECT_EQ(field.content, "");
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(ReporterTest, CancellationReportedOutsideItsHandlerIsStillACancellation)
{
    // No exception is being handled here, so a bare rethrow would end the program. The reporter
    // has to throw the object it was given.
    EXPECT_THROW(betaStuff::betaException(userCancelException(), "bundle.write"), userCancelException);
    // Reported from the handler of another exception: the cancellation goes
    // on, not the exception being handled.
    try {
        throw IOException("disk full");
    } catch (const RuntimeException&) {
        // A bare rethrow at this point would raise the IOException being handled, and the expected
        // type would not match.
        EXPECT_THROW(betaStuff::betaException(userCancelException(), "bundle.write"), userCancelException);
    }
    EXPECT_TRUE(app.quitCodes.empty());
}

TEST_F(ReporterTest, WithoutAnApplicationTheNilObjectErrorRises)
{
    // With no current application there is nowhere to show or quit, so the missing application
    // becomes the error instead of the one reported. The fixture's app is put back afterwards.
    setApp(nullptr);
    EXPECT_THROW(betaStuff::betaException(OutOfBoundsException(), "x.y"), NilObjectException);
    setApp(&app);
}

TEST_F(ReporterTest, AFailingLogEndsInOneReport)
{
    // Writing to the field now throws. The reporter must still reach the box and the quit, and
    // must not turn the log's own failure into a second report.
    field.failing = true;
    betaStuff::betaException(NilObjectException(), "app.open");
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"NilObjectException in app.open:  "});
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});

    // A failure of the log under an entry is that entry's one report.
    app.messageBoxes.clear();
    app.quitCodes.clear();
    // Here the log's failure is the original error, so it is named as OutOfBoundsException under
    // the entry's location. Reporting it meets the same failing log, and still one box results.
    betaStuff::atEdge("scanTimer.action", [this] { log.log(1, "QZnode", "connected"); })();
    EXPECT_EQ(app.messageBoxes, std::vector<std::string>{"OutOfBoundsException in scanTimer.action:  "});
    EXPECT_EQ(app.quitCodes, std::vector<int>{1});
}

// An error reported by another event handler while the first report's box is
// open is a report of its own.
TEST_F(ReporterTest, AnErrorWhileTheBoxIsOpenIsReportedToo)
{
    // Reports a second error from inside the first report's box. The size check makes that happen
    // once; without it each box would open another without end.
    class ReentrantApplication : public TestApplication {
    public:
        void showMessageBox(const std::string& text) override
        {
            TestApplication::showMessageBox(text);
            if (messageBoxes.size() == 1)
                betaStuff::betaException(KeyNotFoundException("late"), "timer.action");
        }
    };
    // Made after the fixture's app, it is the one the reports below go to, and it needs the log
    // set again for itself.
    ReentrantApplication reentrant;
    reentrant.log = &log;
    betaStuff::betaException(NilObjectException("first"), "app.open");
    EXPECT_EQ(reentrant.messageBoxes, (std::vector<std::string>{"NilObjectException in app.open:  ",
                                                                "KeyNotFoundException in timer.action:  "}));
    // The first log line comes before the late one, so the first error is logged before its box
    // opens.
    EXPECT_EQ(field.content, logged("NilObjectException in app.open:  ", "first")
                                 + logged("KeyNotFoundException in timer.action:  ", "late"));
    EXPECT_EQ(reentrant.quitCodes, (std::vector<int>{1, 1}));
}

// The entries where control comes in from outside, made with atEdge: a
// timer's action and a cooperative thread's body. What the entry raises is
// reported under the entry's location and goes no further (a timer fires on,
// the thread ends as finished, nothing reaches the handler of unhandled
// exceptions); an honest run does its work and reports nothing.
class EntryTest : public ReporterTest {
protected:
    EntryTest()
    {
        Scheduler::instance().setUnhandledExceptionHandler([this](std::exception_ptr) { ++unhandled; });
    }
    // The handler holds a pointer to this fixture, while the scheduler is shared and lives on;
    // left in place, it would count into a destroyed object.
    ~EntryTest() override { Scheduler::instance().setUnhandledExceptionHandler(nullptr); }

    int unhandled = 0;
};

// One way for control to come in from outside. kind is both the trace label and the location
// expected in the reports, so it must equal the text given to atEdge.
struct EntryCase {
    const char* kind;
    // Makes the entry around body and runs it twice.
    std::function<void(ManualClock&, std::function<void()>)> runTwice;
};

const EntryCase entryCases[] = {
    {"timer.action",
     [](ManualClock& clock, std::function<void()> body) {
         Timer timer(betaStuff::atEdge("timer.action", std::move(body)));
         // The period equals each step of the clock, so the two advances give two firings.
         // Multiple mode keeps the timer going after the first.
         timer.setPeriod(10);
         timer.setMode(Timer::Multiple);
         clock.advance(10);
         clock.advance(10);
     }},
    {"thread.body",
     [](ManualClock&, std::function<void()> body) {
         for (int run = 0; run < 2; ++run) {
             // body is copied, not moved, because the second round needs it again.
             const auto thread = CooperativeThread::create(betaStuff::atEdge("thread.body", body));
             thread->run();
             Scheduler::instance().runUntilIdle();
             // A body that threw must still leave its thread finished, just as one that returned.
             EXPECT_TRUE(thread->finished());
         }
     }},
};

TEST_F(EntryTest, WhatAnEntryRaisesReachesTheReporterUnderItsLocationAndGoesNoFurther)
{
    for (const EntryCase& entry : entryCases) {
        SCOPED_TRACE(entry.kind);
        // Both kinds of entry run in the same fixture, so what the first left behind has to go
        // before the second is compared.
        app.messageBoxes.clear();
        app.quitCodes.clear();
        field.content.clear();
        int runs = 0;
        entry.runTwice(clock, [&] {
            ++runs;
            // The run number in the detail shows that the two log lines come from different runs
            // and stand in order.
            throw KeyNotFoundException("run " + std::to_string(runs));
        });
        EXPECT_EQ(runs, 2) << "a report ends one run, not the entry";
        const std::string report = std::string("KeyNotFoundException in ") + entry.kind + ":  ";
        EXPECT_EQ(app.messageBoxes, (std::vector<std::string>{report, report}));
        EXPECT_EQ(field.content, logged(report, "run 1") + logged(report, "run 2"));
        EXPECT_EQ(app.quitCodes, (std::vector<int>{1, 1}));
        EXPECT_EQ(unhandled, 0);
    }
}

TEST_F(EntryTest, AnHonestRunDoesItsWorkAndReportsNothing)
{
    for (const EntryCase& entry : entryCases) {
        SCOPED_TRACE(entry.kind);
        int runs = 0;
        entry.runTwice(clock, [&] { ++runs; });
        EXPECT_EQ(runs, 2);
    }
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(app.quitCodes.empty());
    EXPECT_EQ(unhandled, 0);
}

} // namespace
