// The slides between the parking strip and the screen edge, frame by frame:
// the fade-out before a slide home, steps of hideSpeed / 10 pixels per
// millisecond, the stop one slide factor short of the end, the collapse and
// placement, the fade-in after a slide out, and a user who takes the window
// during a slide or a fade.
#include "ui/mainwindow/parkingfixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace velloq::testing {
namespace {

using SlideTest = ParkingTest;

TEST_F(SlideTest, SlideHomeOnTheLeftFadesOutThenStepsAndCollapsesAndPlacesOnTwoTicks)
{
    onEdgeAs(1, 0, 100);
    parking.homeGoHome();
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    EXPECT_EQ(window.homeOldSize, 130);
    EXPECT_TRUE(parking.slideHome().active());

    // The fade-out first: 250 ms, reported on the tick after; nothing moves.
    clock.advance(251);
    EXPECT_TRUE(window.lefts.empty());
    EXPECT_FLOAT_EQ(window.opacity, 0.5f);

    // Final position 0 - 130 + 5 = -125; the slide stops 3 short, at -122.
    clock.advance(3);
    EXPECT_EQ(window.lefts, (std::vector<std::int32_t>{-3, -6, -9}));
    clock.advance(38);
    EXPECT_EQ(window.l, -122);
    EXPECT_EQ(window.w, 130);
    clock.advance(1);
    EXPECT_EQ(window.w, 5) << "collapsed on the tick after reaching the target";
    EXPECT_EQ(window.l, -122);
    EXPECT_EQ(window.looks, std::vector<bool>{true});
    clock.advance(1);
    EXPECT_EQ(window.l, 0) << "placed at the available left on the next tick";
    EXPECT_FALSE(parking.slideHome().active());
    EXPECT_FALSE(parking.slideHome().sliding());
    EXPECT_EQ(window.t, 100);
    EXPECT_FLOAT_EQ(window.opacity, 0.5f);
}

TEST_F(SlideTest, SlideHomeOnTheBottomAndRightCollapsesAndPlacesOnOneTick)
{
    struct Case {
        std::int32_t edge, left, top;
        std::int32_t strip[4]; // left, top, width, height
        std::int32_t oldSize;
    };
    for (const Case& c :
         {Case{2, 300, 762 - 189, {300, 757, 130, 5}, 189}, Case{3, 1280 - 130, 100, {1275, 100, 5, 189}, 130}}) {
        SCOPED_TRACE(c.edge);
        onEdgeAs(c.edge, c.left, c.top);
        window.looks.clear();
        parking.homeGoHome();
        clock.advance(251);
        const std::int32_t start = c.edge == 2 ? window.t : window.l;
        clock.advance(1);
        EXPECT_EQ((c.edge == 2 ? window.t : window.l) - start, 3) << "the first step is one slide factor";
        int ticks = 1;
        while (parking.slideHome().sliding() && ticks < 1000) {
            clock.advance(1);
            ++ticks;
        }
        EXPECT_EQ(window.l, c.strip[0]);
        EXPECT_EQ(window.t, c.strip[1]);
        EXPECT_EQ(window.w, c.strip[2]);
        EXPECT_EQ(window.h, c.strip[3]);
        EXPECT_EQ(window.homeOldSize, c.oldSize);
        EXPECT_EQ(window.looks, std::vector<bool>{true});
        // 181 or 122 pixels to the target at 3 a tick, plus the collapse tick.
        EXPECT_EQ(ticks, c.edge == 2 ? 62 : 42);
    }
}

TEST_F(SlideTest, SlideOutOfALeftStripStandsBehindTheEdgeSlidesOutThenFadesIn)
{
    parkAs(1, 0, 100, 5, 189, 130);
    std::vector<int> redraws;
    parking.setListRedraw([&] { redraws.push_back(static_cast<int>(window.lefts.size())); });
    parking.homeGoToEdge(false);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    EXPECT_EQ(window.looks, std::vector<bool>{false});
    EXPECT_EQ(window.l, -125);
    EXPECT_EQ(window.w, 130);

    clock.advance(2);
    EXPECT_EQ(window.l, -119);
    EXPECT_EQ(redraws, std::vector<int>{2}) << "the list is redrawn once, on the second tick";
    clock.advance(39);
    EXPECT_EQ(window.l, -3);
    EXPECT_FLOAT_EQ(window.opacity, 0.5f);
    clock.advance(1);
    EXPECT_EQ(window.l, 0);
    EXPECT_FALSE(parking.slideOut().sliding());
    EXPECT_TRUE(parking.slideOut().active()) << "active until the fade-in is reported";
    clock.advance(251);
    EXPECT_FLOAT_EQ(window.opacity, 1.0f);
    EXPECT_FALSE(parking.slideOut().active());
    EXPECT_EQ(redraws.size(), 1u);
}

TEST_F(SlideTest, SlideOutOfALeftWindowThatIsNotTheStripKeepsItsWidthAndPlace)
{
    parkAs(1, -60, 100, 130, 189, 200);
    parking.homeGoToEdge(false);
    EXPECT_EQ(window.w, 130);
    clock.advance(1);
    EXPECT_EQ(window.l, -57);
}

TEST_F(SlideTest, AWindowAlreadyAtItsTargetIsCollapsedOrPlacedOnTheFirstTick)
{
    // A bottom window already out at full height, its slide home stopped there.
    parkAs(2, 300, 762 - 189, 130, 189, 189);
    parking.homeGoToEdge(false);
    clock.advance(1);
    EXPECT_EQ(window.tops, std::vector<std::int32_t>{573});
    EXPECT_FALSE(parking.slideOut().sliding());

    onEdgeAs(3, 1275 + 10, 100);
    window.homeOldSize = 130;
    parking.homeGoHome();
    clock.advance(252);
    EXPECT_EQ(window.w, 5);
    EXPECT_EQ(window.l, 1275);
}

TEST_F(SlideTest, TheFirstStepIsOneSlideFactorHoweverLongTheFadeTook)
{
    onEdgeAs(3, 1150, 100);
    parking.setHomeHideSpeed(40);
    parking.homeGoHome();
    clock.advance(10000);
    EXPECT_EQ(window.lefts.front(), 1154);
}

TEST_F(SlideTest, PositionsWithinOnePixelOfTheSlidesLastAreTheSlidesOwn)
{
    onEdgeAs(1, 0, 100);
    parking.homeGoHome();
    settle();
    for (const auto& [dx, dy, mine] :
         {std::tuple{1, 1, true}, std::tuple{-1, -1, true}, std::tuple{2, 0, false}, std::tuple{0, -2, false}}) {
        window.place(dx, 100 + dy, 5, 189);
        EXPECT_EQ(parking.slideHome().movedByMe(), mine) << dx << "," << dy;
    }
}

// The user takes the window: it stays where it was put, fades back to its
// shown level and is free, so leaving it or closing does not park it.

TEST_F(SlideTest, AUserMoveWhileTheFadeOutRunsKeepsTheWindowAndFadesItBackIn)
{
    onEdgeAs(1, 0, 100);
    parking.homeGoHome();
    clock.advance(100);
    window.drag(1, 101);
    clock.advance(151);
    EXPECT_FLOAT_EQ(window.opacity, 0.5f) << "the fade-out runs to its end";
    EXPECT_FALSE(parking.slideHome().active());
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    parking.pointerLeft();
    clock.advance(251);
    EXPECT_FLOAT_EQ(window.opacity, 1.0f);
    EXPECT_EQ(window.l, 1);
    EXPECT_EQ(window.t, 101);
    EXPECT_EQ(window.w, 130);
    EXPECT_FALSE(parking.parkForClose());
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(window.w, 130);
}

TEST_F(SlideTest, AUserMoveDuringASlideHomeStopsItThereAtFullSizeAndFadesIn)
{
    onEdgeAs(1, 0, 100);
    parking.homeGoHome();
    clock.advance(251 + 10);
    EXPECT_EQ(window.l, -30);
    window.drag(200, 300);
    clock.advance(1);
    EXPECT_FALSE(parking.slideHome().sliding());
    EXPECT_EQ(window.l, 200);
    EXPECT_EQ(window.w, 130);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_FALSE(parking.parkForClose());
    clock.advance(251);
    EXPECT_FLOAT_EQ(window.opacity, 1.0f);
    // The end of the move finds a free window inside the screen: nothing changes.
    clock.advance(500);
    EXPECT_EQ(window.l, 200);
    EXPECT_EQ(window.t, 300);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
}

TEST_F(SlideTest, AUserMoveDuringAPopOutStopsItAndTheHomeTimerParksOnlyAFlushWindow)
{
    parkAs(1, 0, 100, 5, 189, 130);
    parking.HomePopOut();
    clock.advance(5);
    window.drag(300, 200);
    clock.advance(1);
    EXPECT_FALSE(parking.slideOut().sliding());
    EXPECT_EQ(window.w, 130) << "the size is already back";
    EXPECT_TRUE(parking.slideOut().active());
    clock.advance(251);
    EXPECT_FLOAT_EQ(window.opacity, 1.0f);
    EXPECT_FALSE(parking.slideOut().active());
    clock.advance(20000);
    EXPECT_EQ(window.l, 300);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_FALSE(parking.slideHome().active());
}

} // namespace
} // namespace velloq::testing
