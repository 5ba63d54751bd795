// The pulse of the names being sent to, on the clock seam: the brightness
// band and its pace in ticks, the dots, the counts kept by name, parking and
// quitting.
#include "ui/mainwindow/pulsingnames.h"

#include "ui/mainwindow/peoplelistfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velloq {
namespace {

class PulsingNames : public testing::PeopleListTest {
protected:
    PulsingNames()
        : pulses(window, [this] { return onlineColor; })
    {
    }

    // Moves the clock on by whole ticks; the timer fires on the way, once a frame.
    void advanceTicks(int ticks) { clock.advance(ticks * 1000 / 60); }

    Color onlineColor{0, 0, 0};
    testing::FakePulseWindow window;
    pulsingNames pulses;
};

// A test clock that counts the timers' wakeups it is asked for.
class CountingClock : public ManualClock {
public:
    int wakeups = 0;

protected:
    void schedule(Timer& timer, int periodMilliseconds) override
    {
        ++wakeups;
        ManualClock::schedule(timer, periodMilliseconds);
    }
};

TEST_F(PulsingNames, TheBrightnessRisesOverAHundredTicksAndFallsOverTwoHundred)
{
    struct Case {
        Color base;
        double lower;
        double upper;
    };
    for (const Case& c :
         {Case{{0, 0, 0}, 0.0, 0.5}, Case{{255, 255, 255}, 0.75, 1.25}, Case{{0x33, 0x33, 0x33}, 0.0, 0.5}}) {
        SCOPED_TRACE(std::to_string(c.base.red));
        pulseTimer& timer = pulses.myPulseTimer;
        timer.goingDown = false;
        timer.startSending(c.base);
        EXPECT_DOUBLE_EQ(timer.myLowerBound, c.lower);
        EXPECT_DOUBLE_EQ(timer.myUpperBound, c.upper);

        // Tick numbers at which the direction turns.
        std::vector<std::int64_t> turns;
        double highest = timer.theValue;
        double lowest = timer.theValue;
        const std::int64_t start = clock.ticks();
        bool wasGoingDown = timer.goingDown;
        while (turns.size() < 3) {
            clock.advance(1);
            highest = std::max(highest, timer.theValue);
            lowest = std::min(lowest, timer.theValue);
            if (timer.goingDown != wasGoingDown) {
                turns.push_back(clock.ticks() - start);
                wasGoingDown = timer.goingDown;
            }
        }
        // Each turn comes a step past its bound, and on the next tick.
        EXPECT_NEAR(static_cast<double>(turns[1] - turns[0]), 200, 5) << "a full fall";
        EXPECT_NEAR(static_cast<double>(turns[2] - turns[1]), 100, 5) << "a full rise";
        EXPECT_LE(highest, c.upper + 0.005 + 1e-9) << "a bound is passed by one step at most";
        EXPECT_GE(lowest, c.lower - 0.0025 - 1e-9);
        pulses.myPulseTimer.stopSending();
    }
}

TEST_F(PulsingNames, TheColourIsTheBaseHueAtTheCurrentBrightness)
{
    pulses.controlPulseTimer(true, true, "ann");
    advanceTicks(50);
    const Color grey = pulses.myPulseTimer.getColor();
    EXPECT_EQ(grey.red, grey.green);
    EXPECT_EQ(grey.red, grey.blue);
    EXPECT_NEAR(grey.red, 64, 2) << "a quarter up from black";
    EXPECT_GT(window.repaints, 0);

    pulses.controlPulseTimer(true, false, "ann");
    onlineColor = Color{0, 0, 255};
    pulses.controlPulseTimer(true, true, "ann");
    advanceTicks(30);
    const Color blue = pulses.myPulseTimer.getColor();
    EXPECT_EQ(blue.red, 0);
    EXPECT_EQ(blue.green, 0);
    EXPECT_EQ(blue.blue, 255) << "a brightness above 1 is drawn at full value";
}

TEST_F(PulsingNames, TheDotsGrowToFiveThenStartAgain)
{
    pulses.controlPulseTimer(true, true, "ann");
    EXPECT_TRUE(window.sendingVisible);
    std::vector<std::string> seen;
    // Looked at halfway between two changes of the dots.
    advanceTicks(10);
    for (int stage = 0; stage < 8; ++stage) {
        advanceTicks(21);
        seen.push_back(window.shownDots());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "...", "....", ".....", "", ".", ".."}));

    pulses.controlPulseTimer(true, false, "ann");
    EXPECT_FALSE(window.sendingVisible);
    EXPECT_EQ(window.shownDots(), "");
}

TEST_F(PulsingNames, APulseWakesAboutOncePerFrameOfTheScreen)
{
    // A send may wait minutes for its receipt: the pulse costs about one
    // wakeup per frame of a 60 Hz screen, and still steps on every tick.
    CountingClock counting;
    ScopedClock installed(counting);
    pulses.controlPulseTimer(true, true, "ann");
    const int repaints = window.repaints;
    counting.advance(10'000);
    EXPECT_LE(counting.wakeups, 10 * 63);
    EXPECT_GE(window.repaints - repaints, 10 * 59) << "a brightness step on every tick";
    pulses.controlPulseTimer(true, false, "ann");
}

TEST_F(PulsingNames, SendsAreCountedByName)
{
    pulses.controlPulseTimer(true, true, "ann");
    pulses.controlPulseTimer(true, true, "ANN");
    pulses.controlPulseTimer(true, true, "bob");
    EXPECT_EQ(pulses.count("ann"), 2);

    pulses.controlPulseTimer(true, false, "ann");
    EXPECT_TRUE(pulses.isPulsing("ann")) << "one send to ann still runs";
    pulses.controlPulseTimer(true, false, "bob");
    EXPECT_FALSE(pulses.isPulsing("bob"));
    EXPECT_TRUE(pulses.myPulseTimer.getRunningState(true)) << "the strip stays while ann is sent to";
    EXPECT_TRUE(window.sendingVisible);

    pulses.controlPulseTimer(true, false, "bob");
    EXPECT_EQ(pulses.count("ann"), 1) << "a receipt for a name not counted changes no count";

    pulses.controlPulseTimer(true, false, "ann");
    EXPECT_FALSE(pulses.any());
    EXPECT_FALSE(pulses.myPulseTimer.getRunningState(true));
    EXPECT_FALSE(window.sendingVisible);
}

TEST_F(PulsingNames, AReceiptForANameNoRowShowsChangesNothing)
{
    pulses.controlPulseTimer(true, true, "ann");
    advanceTicks(30);
    const int repaints = window.repaints;
    pulses.controlPulseTimer(true, false, "nobody");
    EXPECT_TRUE(pulses.isPulsing("ann"));
    EXPECT_TRUE(pulses.myPulseTimer.getRunningState(true));
    EXPECT_TRUE(window.sendingVisible);
    advanceTicks(10);
    EXPECT_GT(window.repaints, repaints) << "the pulse goes on";
}

TEST_F(PulsingNames, ParkingFreezesThePulseAndComingOutRestartsTheDots)
{
    pulses.controlPulseTimer(true, true, "ann");
    advanceTicks(45);
    ASSERT_EQ(window.shownDots(), "..");
    pulses.myPulseTimer.setHideState(true);
    // Parking hides the strip itself.
    window.sendingVisible = false;
    const double value = pulses.myPulseTimer.theValue;
    const int repaints = window.repaints;
    advanceTicks(100);
    EXPECT_EQ(pulses.myPulseTimer.theValue, value);
    EXPECT_EQ(window.repaints, repaints);

    pulses.myPulseTimer.setHideState(false);
    EXPECT_TRUE(window.sendingVisible);
    EXPECT_EQ(pulses.myPulseTimer.counter, 0);
    advanceTicks(21);
    EXPECT_NE(pulses.myPulseTimer.theValue, value);
}

TEST_F(PulsingNames, NothingChangesOnceTheApplicationQuits)
{
    pulses.controlPulseTimer(true, true, "ann");
    app.isQuitting = true;
    pulses.myPulseTimer.switchOff();
    pulses.controlPulseTimer(true, false, "ann");
    pulses.controlPulseTimer(true, true, "bob");
    EXPECT_EQ(pulses.count("ann"), 1);
    EXPECT_FALSE(pulses.isPulsing("bob"));
    EXPECT_FALSE(pulses.myPulseTimer.getRunningState(true));
    EXPECT_TRUE(window.sendingVisible) << "the strip stays as it was";
}

// The strip says "Sending" while mail to a pulsing name is under way, and
// "Waiting" while all of it waits out a pause: nothing is being sent then.
TEST_F(PulsingNames, TheStripSaysWaitingWhileNoMailIsUnderWay)
{
    const struct {
        const char* what;
        std::vector<std::string> underWay;
        std::string word;
    } cases[] = {
        {"a send under way", {"ann"}, "Sending"},
        {"only paused mail", {}, "Waiting"},
        {"a send under way and paused mail", {"bob"}, "Sending"},
    };
    std::vector<std::string> underWay;
    pulses.askUnderWay([&](const std::string& name) { return std::ranges::find(underWay, name) != underWay.end(); });
    pulses.controlPulseTimer(true, true, "Ann");
    pulses.controlPulseTimer(true, true, "Bob");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        underWay = c.underWay;
        advanceTicks(25);
        EXPECT_TRUE(window.sendingVisible);
        EXPECT_EQ(window.sendingWord, c.word);
    }
    pulses.controlPulseTimer(true, false, "Ann");
    pulses.controlPulseTimer(true, false, "Bob");
    EXPECT_FALSE(window.sendingVisible) << "nothing waiting";
    // A pulse that starts while its mail waits says so at once.
    underWay.clear();
    pulses.controlPulseTimer(true, true, "cy");
    EXPECT_TRUE(window.sendingVisible);
    EXPECT_EQ(window.sendingWord, "Waiting");
}

} // namespace
} // namespace velloq
