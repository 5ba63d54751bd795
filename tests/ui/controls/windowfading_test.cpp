// Fading a window's transparency on the clock seam: the level follows the
// time that has passed, lands on its target, and the end is reported once,
// on the tick after.
#include "ui/controls/windowfading.h"

#include <gtest/gtest.h>

#include <vector>

namespace velloq {
namespace {

// Drives a TransparencyFader over a window that only records what it is told, with a ManualClock
// in place of real time. Advancing the clock lets a running fade set its next level, from 0 for
// opaque to 100 for invisible; the window receives it as an opacity and the end of the fade as a
// direction code. A fade-out heads for the second level given to the constructor and a fade-in for
// the first, so each expected level is the start plus or minus speed times milliseconds.
class RecordingWindow : public transparentWindow {
public:
    void setTransparencyOpacity(float value) override { opacities.push_back(value); }
    void fadingDone(std::int32_t direction) override { reports.push_back(direction); }
    std::vector<float> opacities;
    std::vector<std::int32_t> reports;
};

class FadingTest : public ::testing::Test {
protected:
    // The clock is installed before the fader is made, and as members are destroyed in reverse
    // order, the fader is gone before the clock is taken out.
    ManualClock clock;
    ScopedClock installed{clock};
    RecordingWindow window;
    TransparencyFader fader{window, 0, 50, 0.2};
};

TEST_F(FadingTest, AFreshHandlerLeavesTheWindowAloneAndFadesOutFromZeroIn250Milliseconds)
{
    EXPECT_EQ(fader.getActual(), 0);
    EXPECT_TRUE(window.opacities.empty());

    fader.fadeOut();
    clock.advance(1);
    EXPECT_DOUBLE_EQ(fader.getActual(), 0.2);
    clock.advance(99);
    EXPECT_NEAR(fader.getActual(), 20, 1e-9);
    EXPECT_NEAR(window.opacities.back(), 0.8f, 1e-6);
    // 1 + 99 + 150 ms make 250, and 250 times 0.2 is the full 50.
    clock.advance(150);
    EXPECT_DOUBLE_EQ(fader.getActual(), 50);
    EXPECT_FLOAT_EQ(window.opacities.back(), 0.5f);
    EXPECT_TRUE(window.reports.empty()) << "the end is reported on the tick after the last step";
    clock.advance(1);
    EXPECT_EQ(window.reports, std::vector<std::int32_t>{transparentWindow::fadedOut});
    EXPECT_FALSE(fader.fading());
    clock.advance(1000);
    EXPECT_EQ(window.reports.size(), 1u);
}

TEST_F(FadingTest, AFadeWithNothingToDoSetsItsTargetAndReportsOnTheFirstTick)
{
    // Fading in lowers the level, so a start at 10 or 30 has nothing left to do against 30; fading
    // out raises it, so neither has 70 or 50 against 50. The level still moves to the target, and
    // the report waits for a tick instead of coming from inside the call.
    struct Case {
        double from;
        bool in;
        double expected;
        std::int32_t report;
    };
    // Shown level 30, hidden 50.
    for (const Case& c :
         {Case{10, true, 30, transparentWindow::fadedIn}, Case{30, true, 30, transparentWindow::fadedIn},
          Case{70, false, 50, transparentWindow::fadedOut}, Case{50, false, 50, transparentWindow::fadedOut}}) {
        SCOPED_TRACE(c.from);
        RecordingWindow target;
        TransparencyFader handler(target, 30, 50, 0.2);
        handler.setActual(c.from);
        c.in ? handler.fadeIn() : handler.fadeOut();
        EXPECT_TRUE(target.reports.empty());
        clock.advance(1);
        EXPECT_DOUBLE_EQ(handler.getActual(), c.expected);
        EXPECT_EQ(target.reports, std::vector<std::int32_t>{c.report});
    }
}

TEST_F(FadingTest, AFadeOutDuringAFadeInTurnsAtTheLevelReachedAndOnlyItIsReported)
{
    fader.setActual(50);
    fader.fadeIn();
    clock.advance(100);
    EXPECT_NEAR(fader.getActual(), 30, 1e-9);
    // 100 ms at 0.2 took the level from 50 to 30. The fade-out goes on from there, reaching 40
    // after 50 ms and 50 after 100.
    fader.fadeOut();
    clock.advance(50);
    EXPECT_NEAR(fader.getActual(), 40, 1e-9);
    clock.advance(50);
    EXPECT_NEAR(fader.getActual(), 50, 1e-9);
    clock.advance(1);
    EXPECT_EQ(window.reports, std::vector<std::int32_t>{transparentWindow::fadedOut});
}

TEST_F(FadingTest, LevelsBecomeOpacitiesAndNewLevelsApplyOnlyWhenAsked)
{
    for (const auto& [level, opacity] : {std::pair{50.0, 0.5f}, std::pair{0.0, 1.0f}, std::pair{100.0, 0.0f}}) {
        fader.setActual(level);
        EXPECT_FLOAT_EQ(window.opacities.back(), opacity);
    }

    fader.setActual(50);
    // An unchanged count after setSup shows that false held the new level back from the window.
    const std::size_t applied = window.opacities.size();
    fader.setSup(30, false);
    EXPECT_EQ(window.opacities.size(), applied);
    EXPECT_EQ(fader.getSup(), 30);
    fader.fadeIn();
    // From 50 to 30 takes 100 ms at 0.2; the extra millisecond is the tick that reports.
    clock.advance(101);
    EXPECT_DOUBLE_EQ(fader.getActual(), 30);
    EXPECT_EQ(window.reports, std::vector<std::int32_t>{transparentWindow::fadedIn});

    fader.setSup(20, true);
    EXPECT_FLOAT_EQ(window.opacities.back(), 0.8f);
    fader.setInf(60, true);
    EXPECT_FLOAT_EQ(window.opacities.back(), 0.4f);
    fader.forceSup();
    EXPECT_DOUBLE_EQ(fader.getActual(), 20);
    fader.forceInf();
    EXPECT_DOUBLE_EQ(fader.getActual(), 60);
}

TEST_F(FadingTest, ALevelSetDuringAFadeIsOverriddenByItsNextTick)
{
    fader.fadeOut();
    clock.advance(10);
    // The running fade counts from its own start: 11 ms at 0.2 give 2.2, where going on from this
    // 0 would give 0.2.
    fader.setActual(0);
    clock.advance(1);
    EXPECT_NEAR(fader.getActual(), 2.2, 1e-9);
}

TEST_F(FadingTest, TheSpeedIsAWholeNumberOfPercentPerMillisecond)
{
    fader.setSpeed(5);
    fader.fadeOut();
    clock.advance(10);
    EXPECT_DOUBLE_EQ(fader.getActual(), 50);
    clock.advance(1);
    EXPECT_EQ(window.reports.size(), 1u);
}

} // namespace
} // namespace velloq
