// Where alert windows open: the shared saved position, which only a lone
// window records, and the application's cascade of the later ones.
#include "support/arrivalalertfixture.h"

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

// A window's buttons never go below the screen: where the next place would
// leave it, the cascade starts over at the top of the usable area.
TEST_F(AlertPlaces, LaterWindowsCascadeWithinTheScreen)
{
    // An alert window's height from its top to its frame's bottom, and the
    // top that keeps its title bar on the screen.
    WindowAlert* probe = arrive();
    const int height = probe->frameGeometry().bottom() + 1 - probe->geometry().top();
    const int top = app.screenAreas.front().available.top + probe->geometry().top() - probe->frameGeometry().top();
    probe->close();
    struct Case {
        int lowestTop;
        int nextTop;
    };
    const std::vector<Case> cases = {
        {100, 120},
        {bottom() - height - 20, bottom() - height},
        {bottom() - height - 19, top},
        {bottom() + 10, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lowestTop);
        WindowAlert* first = arrive();
        WindowAlert* other = arrive();
        // The lowest open window decides, whichever is in front, once the
        // user moved the cascade's last one away.
        moveTo(*other, 50, 30);
        moveTo(*first, c.lowestTop, 40);
        WindowAlert* next = arrive();
        EXPECT_EQ(next->geometry().topLeft(), QPoint(60, c.nextTop));
        EXPECT_LE(next->frameGeometry().bottom() + 1, bottom());
        for (WindowAlert* w : {first, other, next})
            w->close();
    }
}

TEST_F(AlertPlaces, TheCascadeGoesOnBelowTheWindowThatStartedItOver)
{
    std::vector<WindowAlert*> opened{arrive()};
    const auto startedOver = [this](WindowAlert* w) {
        return w->frameGeometry().top() == app.screenAreas.front().available.top;
    };
    while (opened.size() < 3 || !startedOver(opened.back())) {
        opened.push_back(arrive());
        ASSERT_LT(opened.size(), 40u) << "the cascade never started over";
    }
    WindowAlert* next = arrive();
    EXPECT_EQ(next->geometry().topLeft(), opened.back()->geometry().topLeft() + QPoint(20, 20));
    opened.push_back(next);
    for (WindowAlert* w : opened) {
        EXPECT_LE(w->frameGeometry().bottom() + 1, bottom());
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
