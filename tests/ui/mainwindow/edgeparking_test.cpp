// Parking on a screen edge: where a move ends decides the edge, the pointer
// brings a strip out and lets it park again, a saved state is checked against
// the screen, and a window that closes on its edge is saved parked. Screens
// side by side never park a window on the edge they share.
#include "ui/mainwindow/parkingfixture.h"

#include "settings/windowstatemain.h"

#include <gtest/gtest.h>

#include <optional>

namespace velloq::testing {
namespace {

using EdgeParkingTest = ParkingTest;

// The available area is left 0 to 1280, top 22 to 762; the window is 130 x 189.
TEST_F(EdgeParkingTest, TheEndOfAMoveChoosesTheEdgeItPassedOrKeepsTheWindowFreeOneStepInside)
{
    struct Case {
        const char* what;
        std::int32_t left, top;
        std::int32_t edge, state, value; // expected
        std::int32_t endLeft, endTop; // for a window that is not homed
    };
    const Case cases[] = {
        {"one pixel past the left", -1, 100, 1, 0, 100, 0, 0},
        {"past the left and the bottom", -10, 600, 1, 0, 600, 0, 0},
        {"past the bottom and the right", 1200, 600, 2, 0, 1200, 0, 0},
        {"past the right", 1151, 100, 3, 0, 100, 0, 0},
        {"above the top", 100, 10, 1, 2, 100, 100, 23},
        {"flush with its home edge", 0, 100, 1, 1, 100, 0, 100},
        {"flush with the right", 1150, 100, 1, 2, 100, 1149, 100},
        {"flush with the bottom", 300, 573, 1, 2, 100, 300, 572},
        {"flush with the top", 300, 22, 1, 2, 100, 300, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.place(100, 100, 130, 189);
        window.homeEdge = 1;
        window.homeValue = 100;
        window.homeState = ParkingWindow::homeStateOut;
        window.homeOldSize = 200;
        window.drag(c.left, c.top);
        clock.advance(499);
        EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut) << "judged once the window has rested 500 ms";
        clock.advance(1);
        EXPECT_EQ(window.homeEdge, c.edge);
        EXPECT_EQ(window.homeState, c.state);
        EXPECT_EQ(window.homeValue, c.value);
        if (c.state == ParkingWindow::homeStateParked) {
            EXPECT_TRUE(parking.slideHome().active());
            EXPECT_EQ(window.homeOldSize, c.edge == 2 ? 189 : 130);
        } else {
            EXPECT_EQ(window.l, c.endLeft);
            EXPECT_EQ(window.t, c.endTop);
        }
        settle();
        clock.advance(1000);
    }
}

TEST_F(EdgeParkingTest, AWindowDraggedPastTheLeftParksAsAStripAtTheEdge)
{
    window.drag(-1, 100);
    clock.advance(500);
    settle();
    EXPECT_EQ(window.l, 0);
    EXPECT_EQ(window.w, 5);
    EXPECT_EQ(window.t, 100);
    EXPECT_EQ(window.homeOldSize, 130);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    EXPECT_FLOAT_EQ(window.opacity, 0.5f);
    // Its own slides are no user move: nothing more happens.
    clock.advance(2000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    EXPECT_EQ(window.w, 5);
}

TEST_F(EdgeParkingTest, AWindowStandingWhereItsStateWasRestoredIsNoUserMove)
{
    window.place(1200, 100, 130, 189);
    window.winStateLeft = 1200;
    window.winStateTop = 100;
    parking.windowMoved();
    clock.advance(1000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_FALSE(parking.slideHome().active());
}

TEST_F(EdgeParkingTest, ALeftStripDraggedPastTheBottomGetsItsWidthBackAndParksThere)
{
    parkAs(1, 0, 100, 5, 189, 130);
    window.drag(300, 700);
    clock.advance(500);
    EXPECT_EQ(window.w, 130);
    EXPECT_EQ(window.homeEdge, 2);
    EXPECT_EQ(window.homeValue, 300);
    EXPECT_EQ(window.homeOldSize, 189);
    settle();
    EXPECT_EQ(window.t, 757);
    EXPECT_EQ(window.h, 5);
}

// A move of a parked strip that the program did not ask for (the user's drag,
// or a window manager's late placement) past an edge gives the window its
// full size back to slide home: all the while it shows the list, faded, never
// the strip's colour at full size, also when the pointer stops the slide.
TEST_F(EdgeParkingTest, AStripMovedPastAnEdgeNeverShowsTheStripColourAtFullSize)
{
    struct Case {
        const char* what;
        std::int32_t edge, left, top, width, height, oldSize;
        std::int32_t movedLeft, movedTop;
        bool pointerStopsTheSlide;
    };
    const Case cases[] = {
        {"left strip past the left", 1, 0, 100, 5, 189, 130, -3, 100, false},
        {"left strip past the left, stopped", 1, 0, 100, 5, 189, 130, -3, 100, true},
        {"right strip past the right", 3, 1275, 100, 5, 189, 130, 1278, 100, false},
        {"bottom strip past the bottom", 2, 300, 757, 130, 5, 189, 300, 760, false},
        {"left strip past the bottom", 1, 0, 100, 5, 189, 130, 300, 700, false},
        {"left strip past the bottom, stopped", 1, 0, 100, 5, 189, 130, 300, 700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parkAs(c.edge, c.left, c.top, c.width, c.height, c.oldSize);
        window.looks.assign(1, true);
        const auto stripColourAtFullSize = [this] { return window.looks.back() && window.w != 5 && window.h != 5; };
        window.drag(c.movedLeft, c.movedTop);
        // Stopped, the slide waits for the pointer to leave, within the 750 ms
        // that would bring the window out.
        std::optional<int> stoppedAt;
        for (int ms = 1; ms <= 3000; ++ms) {
            clock.advance(1);
            ASSERT_FALSE(stripColourAtFullSize()) << "at " << ms << " ms, " << window.w << " x " << window.h;
            if (c.pointerStopsTheSlide && !stoppedAt && parking.slideHome().sliding()) {
                parking.pointerEntered();
                stoppedAt = ms;
            }
            if (stoppedAt && ms == *stoppedAt + 700)
                parking.pointerLeft();
        }
        EXPECT_EQ(stoppedAt.has_value(), c.pointerStopsTheSlide);
        EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
        EXPECT_TRUE(window.looks.back());
        EXPECT_TRUE(window.w == 5 || window.h == 5);
        EXPECT_FLOAT_EQ(window.opacity, 0.5f);
    }
}

TEST_F(EdgeParkingTest, ThePointerRestingOnTheStripBringsItOutAndLeavingParksItAgain)
{
    parkAs(1, 0, 100, 5, 189, 130);

    parking.pointerEntered();
    clock.advance(700);
    parking.pointerLeft();
    clock.advance(1000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    EXPECT_EQ(window.w, 5) << "a strip left within 750 ms stays parked";

    parking.pointerEntered();
    clock.advance(749);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    clock.advance(1);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    settle();
    EXPECT_EQ(window.l, 0);
    EXPECT_EQ(window.w, 130);
    EXPECT_FLOAT_EQ(window.opacity, 1.0f);

    parking.pointerLeft();
    clock.advance(349);
    EXPECT_FALSE(parking.slideHome().active());
    clock.advance(1);
    EXPECT_TRUE(parking.slideHome().active());
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    settle();
    EXPECT_EQ(window.w, 5);
    EXPECT_EQ(window.l, 0);
}

TEST_F(EdgeParkingTest, ThePointerStopsASlideHomeAndLeavingResumesIt)
{
    onEdgeAs(2, 300, 573);
    parking.pointerLeft();
    clock.advance(350 + 251 + 10);
    const std::int32_t stopped = window.t;
    EXPECT_GT(stopped, 573);
    parking.pointerEntered();
    clock.advance(100);
    EXPECT_EQ(window.t, stopped);
    parking.pointerLeft();
    settle();
    EXPECT_EQ(window.h, 5);
    EXPECT_EQ(window.t, 757);
    EXPECT_EQ(window.homeOldSize, 189) << "the full height, not the strip's";

    // A full strip is left alone when the pointer leaves.
    window.tops.clear();
    parking.pointerEntered();
    parking.pointerLeft();
    clock.advance(2000);
    EXPECT_TRUE(window.tops.empty());
}

TEST_F(EdgeParkingTest, FilesDraggedOverTheStripBringItOutAtOnce)
{
    parkAs(3, 1275, 100, 5, 189, 130);
    parking.dragEnteredStrip();
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    EXPECT_EQ(window.w, 130);
    settle();
    EXPECT_EQ(window.l, 1150);
}

TEST_F(EdgeParkingTest, TheReopenRequestPopsAParkedWindowOutForTenSeconds)
{
    onEdgeAs(1, 0, 100);
    parking.HomePopOut();
    EXPECT_FALSE(parking.slideOut().active()) << "a window that is not parked is left alone";

    parkAs(1, 0, 100, 5, 189, 130);
    parking.HomePopOut();
    settle();
    EXPECT_EQ(window.w, 130);
    clock.advance(9999);
    EXPECT_FALSE(parking.slideHome().active());
    clock.advance(1);
    EXPECT_TRUE(parking.slideHome().active());

    // Entering the window stops that timer; leaving it arms the short one.
    parkAs(1, 0, 100, 5, 189, 130);
    parking.HomePopOut();
    settle();
    parking.pointerEntered();
    clock.advance(20000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    parking.pointerLeft();
    clock.advance(350);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
}

TEST_F(EdgeParkingTest, AnOpenMenuHoldsTheWindowOutOnItsEdge)
{
    // Opened on a window out on its edge, the menu takes the pointer away:
    // the window stays out as long as the menu is open.
    onEdgeAs(3, 1150, 100);
    parking.pointerEntered();
    parking.menuOpened();
    parking.pointerLeft();
    clock.advance(20000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    EXPECT_FALSE(parking.slideHome().active());
    EXPECT_EQ(window.w, 130);

    // Closed with the pointer away, it parks as though the pointer left it then.
    parking.menuClosed(false);
    clock.advance(349);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    clock.advance(1);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    settle();
    EXPECT_EQ(window.w, 5);
    EXPECT_EQ(window.l, 1275);

    // A pop-out's ten seconds do not run out while the menu is open; closed
    // with the pointer inside, the menu leaves the window out.
    parking.HomePopOut();
    settle();
    parking.menuOpened();
    clock.advance(20000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    parking.menuClosed(true);
    clock.advance(2000);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);
    parking.pointerLeft();
    clock.advance(350);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
}

TEST_F(EdgeParkingTest, ANewShownLevelWaitsWhileParkedAndAppliesOtherwise)
{
    parkAs(1, 0, 100, 5, 189, 130);
    parking.transparencyPrefChanged(30);
    EXPECT_FLOAT_EQ(window.opacity, 0.5f);
    parking.HomePopOut();
    settle();
    EXPECT_FLOAT_EQ(window.opacity, 0.7f);
    parking.transparencyPrefChanged(10);
    EXPECT_FLOAT_EQ(window.opacity, 0.9f);
}

// Saved states are judged against the screen that holds their frame.
TEST_F(EdgeParkingTest, ASavedStateThatDoesNotFitItsScreenIsRefused)
{
    struct Case {
        const char* what;
        std::int32_t left, top, width, height, edge, value, state;
        bool refused;
    };
    const Case cases[] = {
        {"parked on the right", 1275, 100, 5, 189, 3, 100, 0, false},
        {"parked one pixel off the right", 1274, 100, 5, 189, 3, 100, 0, true},
        {"parked on the bottom", 300, 757, 130, 5, 2, 300, 0, false},
        {"parked with a value off its edge", 1275, 100, 5, 189, 3, 763, 0, true},
        {"bottom value beyond the width", 300, 757, 130, 5, 2, 1281, 0, true},
        {"on its edge", 0, 100, 130, 189, 1, 100, 1, true},
        {"free inside", 100, 100, 130, 189, 1, 100, 2, false},
        {"free one pixel beyond the right", 1151, 100, 130, 189, 1, 100, 2, true},
        {"free one pixel beyond the bottom", 100, 574, 130, 189, 1, 100, 2, true},
        {"top above the available area", 100, 21, 130, 189, 1, 100, 2, true},
        {"parked without an edge", 500, 100, 130, 189, 0, 100, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VelloqWinState saved;
        saved.left = c.left;
        saved.top = c.top;
        saved.width = c.width;
        saved.height = c.height;
        saved.windowMainHomeEdge = c.edge;
        saved.windowMainHomeValue = c.value;
        saved.windowMainHomeState = c.state;
        EXPECT_EQ(parking.sanityCheck(saved), c.refused);
    }
    windowState plain;
    plain.left = 100;
    plain.top = 100;
    EXPECT_TRUE(parking.sanityCheck(plain)) << "not the main window's kind of state";
}

TEST_F(EdgeParkingTest, AtCloseAWindowOnItsEdgeOrMidSlideIsCollapsedAndAFreeOneKept)
{
    onEdgeAs(3, 1150, 100);
    EXPECT_TRUE(parking.parkForClose());
    EXPECT_EQ(window.l, 1275);
    EXPECT_EQ(window.w, 5);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);

    onEdgeAs(2, 300, 573);
    parking.homeGoHome();
    clock.advance(251 + 5);
    EXPECT_TRUE(parking.parkForClose());
    EXPECT_EQ(window.t, 757);
    EXPECT_EQ(window.h, 5);
    EXPECT_FALSE(parking.slideHome().sliding());

    parkAs(1, 0, 100, 5, 189, 130);
    parking.homeGoToEdge(false);
    clock.advance(5);
    EXPECT_TRUE(parking.parkForClose());
    EXPECT_EQ(window.l, 0);
    EXPECT_EQ(window.w, 5);
    EXPECT_FALSE(parking.slideOut().active());

    parkAs(1, 0, 100, 5, 189, 130);
    EXPECT_FALSE(parking.parkForClose());
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);

    window.place(400, 300, 130, 189);
    window.homeState = ParkingWindow::homeStateOut;
    EXPECT_FALSE(parking.parkForClose());
    EXPECT_EQ(window.l, 400);
    EXPECT_EQ(window.w, 130);
}

TEST_F(EdgeParkingTest, AWindowOnEdgeDraggedAwayAndClosedAtOnceIsSavedFree)
{
    onEdgeAs(1, 0, 100);
    window.drag(400, 300);
    EXPECT_FALSE(parking.parkForClose());
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(window.l, 400);
    EXPECT_EQ(window.w, 130);
}

// A second screen of 1024 x 768 to the right of the main one: the main
// screen's right edge and its left edge are one shared edge.
class TwoScreensTest : public ParkingTest {
protected:
    TwoScreensTest() { screens.all.push_back({rect(1280, 0, 1024, 768), rect(1280, 0, 1024, 768)}); }
};

TEST_F(TwoScreensTest, AWindowAcrossTheSharedEdgeStaysFreeWhereItWasPut)
{
    window.drag(1200, 100); // centre on the main screen, past its right edge
    clock.advance(500);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_FALSE(parking.slideHome().active());
    EXPECT_EQ(window.l, 1200);

    window.drag(1250, 100); // centre on the second screen, past its left edge
    clock.advance(500);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_FALSE(parking.slideHome().active());
    EXPECT_EQ(window.l, 1250);

    window.drag(1280, 100); // flush with the second screen's left, the home edge
    clock.advance(500);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(window.l, 1280);
}

TEST_F(TwoScreensTest, AWindowOnTheSecondScreenIsJudgedAgainstIt)
{
    window.drag(2200, 100); // past the second screen's right edge
    clock.advance(500);
    EXPECT_EQ(window.homeEdge, 3);
    settle();
    EXPECT_EQ(window.l, 1280 + 1024 - 5);
    EXPECT_EQ(window.w, 5);

    window.place(1500, 100, 130, 189);
    window.homeEdge = 3;
    window.homeState = ParkingWindow::homeStateOut;
    window.drag(1500, 700); // past the second screen's bottom (768 - 189)
    clock.advance(500);
    EXPECT_EQ(window.homeEdge, 2);
    settle();
    EXPECT_EQ(window.t, 763);

    window.place(1500, 100, 130, 189);
    window.homeState = ParkingWindow::homeStateOut;
    window.drag(1500, 570); // inside the second screen, near the main screen's bottom
    clock.advance(500);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(window.t, 570);
}

TEST_F(TwoScreensTest, HidingOnASharedHomeEdgeParksOnAScreenWhereThatEdgeIsFree)
{
    // The home edge is the left; the window stands on the second screen,
    // whose left edge is shared: it parks on the main screen's left edge.
    window.place(1500, 100, 130, 189);
    parking.homeGoHome();
    settle();
    EXPECT_EQ(window.l, 0);
    EXPECT_EQ(window.w, 5);

    // Hiding on the right from the main screen goes to the second screen's right.
    window.place(500, 100, 130, 189);
    window.homeEdge = 3;
    window.homeState = ParkingWindow::homeStateOut;
    parking.homeGoHome();
    settle();
    EXPECT_EQ(window.l, 1280 + 1024 - 5);
    EXPECT_EQ(window.w, 5);
}

TEST_F(EdgeParkingTest, WithoutAnyScreenNothingParksAndNothingIsPushed)
{
    screens.all.clear();
    window.drag(-50, 10);
    clock.advance(500);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(window.l, -50);
    EXPECT_EQ(window.t, 10);
    parking.homeGoHome();
    settle();
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(window.w, 130);
}

TEST_F(TwoScreensTest, ASavedStateParkedOnTheSharedEdgeIsRefused)
{
    VelloqWinState saved;
    saved.left = 1275;
    saved.top = 100;
    saved.width = 5;
    saved.height = 189;
    saved.windowMainHomeEdge = 3;
    saved.windowMainHomeValue = 100;
    saved.windowMainHomeState = 0;
    EXPECT_TRUE(parking.sanityCheck(saved));
    saved.left = 2299;
    EXPECT_FALSE(parking.sanityCheck(saved));

    // A free window across the shared edge may be restored there.
    saved.left = 1200;
    saved.width = 130;
    saved.windowMainHomeState = 2;
    EXPECT_FALSE(parking.sanityCheck(saved));
}

} // namespace
} // namespace velloq::testing
