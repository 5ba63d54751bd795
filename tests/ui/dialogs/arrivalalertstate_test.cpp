// Where alert windows open: the shared saved position, which only a lone
// window records, and the application's cascade of the later ones.
#include "arrivalalertfixture.h"

#include "app/arrivalhandling.h"
#include "ui/dialogs/arrivalalertwindows.h"

#include <QRect>

namespace velloq::testing {
namespace {

class AlertPlaces : public ArrivalAlertTest {
protected:
    AlertPlaces()
    {
        handling.windows = &windows;
        handling.alerts = alerts;
    }

    // An arrival as the application announces it; the window it opened.
    WindowAlert* arrive()
    {
        const QZmessageRef msg = message();
        handling.notifyWithAlert(msg, itemsOf({}));
        const auto handle = alerts->get(msg->get(messageKey::id).textValue()).objectAs<alertWindowHandle>();
        return handle ? keep(handle->window()) : nullptr;
    }

    // The shared state as the window-state file holds it now.
    windowStateRef stored() { return openStates()->get(WindowAlert::stateName).objectAs<windowState>(); }

    static void moveTo(WindowAlert& window, int top, int left) { window.handle()->moveTo(top, left); }

    // The bottom of the main screen's usable area.
    int bottom() const
    {
        const ScreenRect& available = app.screenAreas.front().available;
        return available.top + available.height;
    }

    arrivalAlertWindows windows{[this] { return services(); }, nullptr};
    arrivalHandling handling;
};

TEST_F(AlertPlaces, TheFirstWindowStoresTheFrameItReallyHas)
{
    WindowAlert* first = arrive();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->useMyPositionForWindowState());
    const windowStateRef state = stored();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->type(), "alertWinState");
    const QRect frame = first->geometry();
    EXPECT_EQ(state->top, frame.top());
    EXPECT_EQ(state->left, frame.left());
    EXPECT_EQ(state->width, frame.width());
    EXPECT_EQ(state->height, frame.height());
    EXPECT_GE(state->width, WindowAlert::contentWidth);
    EXPECT_GE(state->height, WindowAlert::contentHeight);

    // So the next window that opens alone opens there too, and stores nothing new.
    first->close();
    WindowAlert* next = arrive();
    EXPECT_EQ(next->geometry(), frame);
    EXPECT_EQ(stored()->top, frame.top());
}

TEST_F(AlertPlaces, OnlyTheLoneWindowRecordsItsMovesAndTheNextLoneOneOpensThere)
{
    WindowAlert* first = arrive();
    WindowAlert* second = arrive();
    EXPECT_FALSE(second->useMyPositionForWindowState());
    EXPECT_EQ(second->geometry().topLeft(), first->geometry().topLeft() + QPoint(20, 20));

    moveTo(*second, 150, 250);
    EXPECT_NE(stored()->top, 150);
    moveTo(*first, 120, 70);
    EXPECT_EQ(stored()->top, 120);
    EXPECT_EQ(stored()->left, 70);

    // The first keeps recording after later windows have come and gone.
    second->close();
    moveTo(*first, 110, 60);
    EXPECT_EQ(stored()->top, 110);
    first->close();

    WindowAlert* alone = arrive();
    EXPECT_EQ(alone->geometry().topLeft(), QPoint(60, 110));
}

TEST_F(AlertPlaces, LaterWindowsCascadeLessNearTheBottomOfTheScreen)
{
    struct Case {
        int lowestTop;
        int offset;
    };
    const std::vector<Case> cases = {
        {100, 20},
        {bottom() - 31, 20},
        {bottom() - 30, 2},
        {bottom() + 9, 2},
        {bottom() + 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowestTop);
        WindowAlert* first = arrive();
        WindowAlert* other = arrive();
        // The lowest open window decides, whichever is in front.
        moveTo(*other, 50, 30);
        moveTo(*first, c.lowestTop, 40);
        WindowAlert* next = arrive();
        EXPECT_EQ(next->geometry().topLeft(), QPoint(40 + c.offset, c.lowestTop + c.offset));
        for (WindowAlert* w : {first, other, next})
            w->close();
    }
}

TEST_F(AlertPlaces, OpenWindowsAreListedFrontToBack)
{
    WindowAlert* first = arrive();
    WindowAlert* second = arrive();
    const auto order = windows.alertWindowsFrontToBack();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], second->handle());
    EXPECT_EQ(order[1], first->handle());
    first->close();
    EXPECT_EQ(windows.alertWindowsFrontToBack(), std::vector<arrivalAlertWindowRef>{second->handle()});
}

} // namespace
} // namespace velloq::testing
