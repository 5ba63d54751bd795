// The delayed start and the sleep watch on the clock seam: a wall-clock jump
// of more than three minutes between two ticks closes the server at once and
// restarts the networking ten seconds later.
#include "app/sleephandlertimer.h"
#include "support/casenames.h"
#include "support/recordingnodechanges.h"
#include "transport/starter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velloq {
namespace {

class CountingClient : public starterClient {
public:
    void starterGo() override { ++calls; }
    int calls = 0;
};

class StarterTest : public ::testing::Test {
protected:
    ManualClock clock;
    ScopedClock installed{clock};
};

TEST_F(StarterTest, FiresOnceAfterItsDelayAndOnlyWhenStarted)
{
    auto first = std::make_shared<CountingClient>();
    auto second = std::make_shared<CountingClient>();
    starter s;
    clock.advance(60000);
    EXPECT_EQ(first->calls, 0);

    s.start(10000, first);
    clock.advance(9999);
    EXPECT_EQ(first->calls, 0);
    clock.advance(1);
    EXPECT_EQ(first->calls, 1);
    clock.advance(60000);
    EXPECT_EQ(first->calls, 1);

    // Armed again with another client: the next firing calls that one.
    s.start(500, second);
    clock.advance(500);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);

    // A client gone before the firing is not called, and nothing breaks.
    s.start(500, std::make_shared<CountingClient>());
    clock.advance(500);
}

class SleepWakeTest : public StarterTest {
protected:
    // One tick later, with the wall clock moved by wallSeconds over that
    // minute (the clock's own minute included).
    void tick(double wallSeconds)
    {
        clock.setNow(clock.now() + wallSeconds - SleepHandlerTimer::tickPeriodMilliseconds / 1000.0);
        clock.advance(SleepHandlerTimer::tickPeriodMilliseconds);
    }

    std::vector<std::string> events;
    testing::RecordingNodeChanges node{events};
    SleepHandlerTimerRef sleeper = SleepHandlerTimer::create(node, nullptr);
};

struct GapCase {
    double wallSeconds;
    bool wake;
};

class SleepGapTest : public SleepWakeTest, public ::testing::WithParamInterface<GapCase> {};

// Compared with the time stored at construction on the first tick.
TEST_P(SleepGapTest, OnlyAGapOverThreeMinutesIsAWake)
{
    tick(GetParam().wallSeconds);
    EXPECT_EQ(events, GetParam().wake ? std::vector<std::string>{"close"} : std::vector<std::string>{});
}

// The words of a row: its test's name, and what a failure shows of it.
std::string gapWords(const GapCase& c)
{
    return "a gap of " + testing::numberWords(c.wallSeconds) + " s is " + (c.wake ? "a wake" : "no wake");
}

// NOLINTNEXTLINE(readability-identifier-naming): gtest looks for PrintTo by its name
void PrintTo(const GapCase& c, std::ostream* os)
{
    *os << gapWords(c);
}

INSTANTIATE_TEST_SUITE_P(Gaps, SleepGapTest,
                         ::testing::Values(GapCase{60, false}, GapCase{180, false}, GapCase{180.5, true},
                                           GapCase{181, true}, GapCase{3600, true}, GapCase{-7200, false}),
                         testing::caseNamedBy(gapWords));

TEST_F(SleepWakeTest, AWakeClosesAtOnceAndRestartsTenSecondsLater)
{
    tick(8 * 3600);
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    clock.advance(9999);
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    clock.advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"close", "listen again"}));

    // The same long sleep is one wake: the tick moved the time on.
    events.clear();
    clock.advance(SleepHandlerTimer::tickPeriodMilliseconds * 3);
    EXPECT_TRUE(events.empty());
}

// A second wake within the ten seconds closes again and arms the same
// starter again; the restart comes once, ten seconds after the second.
TEST_F(SleepWakeTest, ASecondWakeWithinTheDelayClosesAgainAndRestartsOnce)
{
    tick(1000);
    clock.advance(5000);
    sleeper->wakeFromSleep();
    clock.advance(9999);
    EXPECT_EQ(events, (std::vector<std::string>{"close", "close"}));
    clock.advance(1);
    EXPECT_EQ(events, (std::vector<std::string>{"close", "close", "listen again"}));
}

} // namespace
} // namespace velloq
