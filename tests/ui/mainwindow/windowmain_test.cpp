// The main window as one object, on a fake frame, fake controls, the fake
// main screen and the manual clock: the state of a first run, a saved state
// restored or refused, the state saved at close (parked when the window was
// on its edge or sliding), the close box as a quit request, and the list's
// text style with the row height measured from it.
#include "ui/mainwindow/windowmain.h"

#include "ui/mainwindow/mainwindowwidget.h"

#include "platform/exceptions.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"
#include "ui/mainwindow/parkingfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

namespace velloq {
namespace {

using testing::ScratchFolder;

// A frame that reports its moves and resizes to the window, as the desktop does.
class FakeFrame : public StateWindow {
public:
    // These getters report the stored numbers as they are. The minimum size is offered to the
    // window through minWidth and minHeight but is not applied by the setters, so a width of 5 set
    // here stays 5 whatever minW says.
    std::int32_t left() const override { return l; }
    std::int32_t top() const override { return t; }
    std::int32_t width() const override { return w; }
    std::int32_t height() const override { return h; }
    std::int32_t minWidth() const override { return minW; }
    std::int32_t minHeight() const override { return minH; }
    bool visible() const override { return true; }
    // Each setter reports back before it returns, so the window hears of its own placing through
    // the same Event_Moved as a user's drag. Setting left and then top gives two reports, with the
    // old top still in place during the first, while drag stores both numbers and reports once.
    void setLeft(std::int32_t left) override { l = left, moved(); }
    void setTop(std::int32_t top) override { t = top, moved(); }
    void setWidth(std::int32_t width) override { w = width, resized(); }
    void setHeight(std::int32_t height) override { h = height, resized(); }
    void setVisible(bool) override {}

    // The user drags the window there.
    void drag(std::int32_t left, std::int32_t top) { l = left, t = top, moved(); }

    // Null until the owning test has built the window. Changes made before that are stored without
    // a report, so no event reaches a window that is still being constructed.
    WindowMain* owner = nullptr;
    // The starting left of 300 differs from the first-run left of 100, so a test can tell that
    // open moved the frame. The top, width and height already equal the values the first-run tests
    // expect.
    std::int32_t l = 300, t = 60, w = 130, h = 189;
    std::int32_t minW = 3, minH = 3;

private:
    void moved()
    {
        // The frame has to exist before the window it reports to, so there is a time when nobody
        // listens.
        if (owner)
            owner->Event_Moved();
    }
    void resized()
    {
        if (owner)
            owner->Event_Resized();
    }
};

// Stands in for the list's text style and merges changes the way a partial style needs: a field
// without a value leaves the current one alone, and a field with a value replaces it.
class FakeListStyle : public StyleTarget {
public:
    TextStyle currentStyle() const override { return style; }
    void changeStyle(const TextStyle& change) override
    {
        if (change.font)
            style.font = change.font;
        if (change.size)
            style.size = change.size;
        // This asks whether a value was given, not whether it is true. An optional holding false
        // counts as given and switches bold off, which the last part of the list style test relies
        // on. The same goes for italic and underlined.
        if (change.bold)
            style.bold = change.bold;
        if (change.italic)
            style.italic = change.italic;
        if (change.underlined)
            style.underlined = change.underlined;
        if (change.color)
            style.color = change.color;
    }
    // Size 12 gives a measured row height of 12 + 4 = 16 before any style is set.
    TextStyle style{"System", 12, std::nullopt, false, false, false};
};

// Records what the window asks of its controls, so that tests can check the requests and, for the
// looks and redraws, their number and order. It refers to the frame without owning it, so the
// frame must outlive it.
class FakeControls : public mainWindowControls {
public:
    explicit FakeControls(FakeFrame& frame)
        : fakeFrame(frame)
    {
    }

    StateWindow& frame() override { return fakeFrame; }
    void setStripLook(bool parked) override
    {
        // The whole history is kept, not just the last look: an empty vector proves that no look
        // was ever set, and a single entry that it was set exactly once. The look also changes the
        // frame's minimum size, because a 5 pixel strip is narrower than the 109 pixels allowed
        // with the list showing.
        looks.push_back(parked);
        fakeFrame.minW = parked ? 5 : 109;
        fakeFrame.minH = parked ? 5 : 63;
    }
    void setStripColor(Color colour) override { strip = colour; }
    void setOpacity(float value) override { opacity = value; }
    void setSendingTextVisible(bool visible) override { sendingVisible = visible; }
    void setSendingWord(const std::string&) override {}
    // An entry appears only when a dot is addressed, so the size of the map tells how many
    // different dots the window has set.
    void setDotVisible(std::int32_t index, bool visible) override { dots[index] = visible; }
    StyleTarget& listStyle() override { return list; }
    // Lines 4 pixels higher than the text size, so that a new size shows.
    std::int32_t listTextHeight() override { return list.style.size.value_or(0) + 4; }
    void setListRowHeight(std::int32_t height) override { rowHeight = height; }
    // Stores the height in force at the moment of the redraw. A redraw requested before the new
    // row height was set would therefore record the old height, and the check on the last entry
    // would fail.
    void redrawList() override { redrawn.push_back(rowHeight); }

    FakeFrame& fakeFrame;
    std::vector<bool> looks;
    Color strip;
    float opacity = -1; // untouched
    bool sendingVisible = true;
    std::map<std::int32_t, bool> dots;
    FakeListStyle list;
    std::int32_t rowHeight = 0;
    // The row height of each redraw.
    std::vector<std::int32_t> redrawn;
};

// Gives each test its own empty folder, a clock that moves only when told to, and a recording
// application. Tests write a state to the file, make a window over it, drive the frame and the
// clock, and then compare the window with what the file holds.
class WindowMainTest : public ::testing::Test {
public:
    // Makes a new preferences object over the same folder on each call, so what a test reads back
    // has gone through the file and not through the object the window was opened with.
    std::shared_ptr<preferences> openStates()
    {
        return std::make_shared<preferences>(std::make_shared<FolderItem>(scratch.path()), nullptr, "window states",
                                             "prefs", "Preferences");
    }
    std::filesystem::path statesFile() const { return scratch / "Preferences" / "window states"; }
    // Callers assert the pointer before reading through it, since there may be no state of this
    // type under "main".
    std::shared_ptr<VelloqWinState> stored() { return openStates()->get("main").objectAs<VelloqWinState>(); }

    // Stores the state under "main", as an earlier run left it.
    void store(const windowStateRef& state)
    {
        // Setting and saving must use this one object. A second call to openStates would give
        // another object, which knows nothing of the state just set.
        auto states = openStates();
        states->set_("main", state);
        states->save();
    }
    // Takes the frame first, then the parking values. Edge 1 is the left, 2 the bottom and 3 the
    // right. The old size is the full width for a window parked at the left or right, but the full
    // height at the bottom, so 130 belongs with edges 1 and 3 and 189 with edge 2.
    static std::shared_ptr<VelloqWinState> mainState(std::int32_t left, std::int32_t top, std::int32_t width,
                                                     std::int32_t height, std::int32_t edge, std::int32_t value,
                                                     std::int32_t state, std::int32_t oldSize)
    {
        auto saved = std::make_shared<VelloqWinState>();
        saved->left = left, saved->top = top, saved->width = width, saved->height = height;
        saved->windowMainHomeEdge = edge, saved->windowMainHomeValue = value;
        saved->windowMainHomeState = state, saved->windowMainHomeOldSize = oldSize;
        return saved;
    }

    // A window made and opened over the window-state file, as the program makes it.
    struct Made {
        // The members are built in the order they are declared, and that order matters: the
        // controls need the frame, and the window needs the controls. The owner is set in the
        // body, when the window is complete. A speed of 30 makes the slides move 30 / 10 = 3
        // pixels per millisecond.
        explicit Made(WindowMainTest& test, double shown = 0)
            : controls(frame)
            , window(controls, test.screens, shown, [] { return Color{}; })
        {
            frame.owner = &window;
            window.setHomeHideSpeed(30);
            // Captures the address of this object, so a Made must stay where it was constructed.
            // The answer true means that the application goes on running.
            window.quitRequest = [this] {
                ++quitRequests;
                return keepRunning;
            };
        }
        FakeFrame frame;
        FakeControls controls;
        testing::ListlessWindow window;
        int quitRequests = 0;
        bool keepRunning = false;
    };
    std::unique_ptr<Made> make()
    {
        // Held by pointer because the frame's owner and the quit request both point into the
        // object. The owner is already set when open runs, so the moves made while a state is
        // applied are reported to the window too.
        auto made = std::make_unique<Made>(*this);
        made->window.open(openStates());
        return made;
    }

    // Runs the clock until no slide and no fade is under way.
    void settle(const WindowMain& window)
    {
        // Returns at once if no fade or slide has begun, so a caller must first let any delay
        // before the animation run out. The clock goes one millisecond at a time to stop at the
        // first quiet tick, and the bound ends the loop if an animation never finishes, leaving
        // the checks that follow to fail.
        for (int i = 0; i < 100000
                        && (window.fader().fading() || window.parking().slideHome().sliding()
                            || window.parking().slideOut().sliding());
             ++i)
            clock.advance(1);
    }

    // The clock is declared before the object that installs it and so is destroyed after it.
    // Windows are local to the tests and are gone before any of these members.
    testing::RecordingApplication application{{testing::mainScreen()}};
    ManualClock clock;
    ScopedClock installed{clock};
    testing::FakeScreens screens;
    ScratchFolder scratch;
};

void expectFrame(const StateWindow& window, std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height)
{
    EXPECT_EQ(window.left(), left);
    EXPECT_EQ(window.top(), top);
    EXPECT_EQ(window.width(), width);
    EXPECT_EQ(window.height(), height);
}

void expectHome(const ParkingWindow& window, std::int32_t edge, std::int32_t value, std::int32_t state,
                std::int32_t oldSize)
{
    EXPECT_EQ(window.homeEdge, edge);
    EXPECT_EQ(window.homeValue, value);
    EXPECT_EQ(window.homeState, state);
    EXPECT_EQ(window.homeOldSize, oldSize);
}

// The available area of the main screen is left 0 to 1280, top 22 to 762.
TEST_F(WindowMainTest, AFirstRunStandsOutAtLeft100AndIsSavedBeforeOpenEnds)
{
    auto made = make();

    expectFrame(made->window, 100, 60, 130, 189);
    expectHome(made->window, 1, 100, ParkingWindow::homeStateOut, 200);
    const auto saved = stored();
    ASSERT_TRUE(saved) << "stored under \"main\" and the file saved";
    EXPECT_EQ(saved->left, 100);
    EXPECT_EQ(saved->top, 60);
    EXPECT_EQ(saved->width, 130);
    EXPECT_EQ(saved->height, 189);
    EXPECT_EQ(saved->windowMainHomeEdge, 1);
    EXPECT_EQ(saved->windowMainHomeValue, 100);
    EXPECT_EQ(saved->windowMainHomeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(saved->windowMainHomeOldSize, 200);
    EXPECT_FALSE(saved->windowMainMbVisible) << "the window has no menu bar";
    // Placing the window at left 100 is no move of the user's.
    clock.advance(1000);
    // The wait of 1000 ms is twice the 500 ms after which the other tests see a drag acted upon.
    // Had the placing been taken for a drag, it would have shown by now.
    expectFrame(made->window, 100, 60, 130, 189);
    EXPECT_EQ(made->window.homeState, ParkingWindow::homeStateOut);
}

TEST_F(WindowMainTest, ARefusedSavedStateIsReplacedByTheStateOfAFirstRun)
{
    struct Case {
        const char* what;
        windowStateRef state;
    };
    // The frame itself would fit the screen, at 400 to 530 across and 300 to 489 down. What sets
    // this state apart is its type, which carries no parking values.
    auto plain = std::make_shared<windowState>();
    plain->left = 400, plain->top = 300, plain->width = 130, plain->height = 189;
    // The position cases miss by little, so they pin the exact limits. A top of 10 lies above 22;
    // 1151 + 130 = 1281 passes the right edge at 1280; a strip at 1274 ends at 1279 and leaves a
    // gap; and 763 is one below the bottom at 762. A window on its edge at full size is refused
    // although its frame fits, since closing stores such a window as parked.
    const Case cases[] = {
        {"a plain frame without parking", plain},
        {"on its edge at full size", mainState(0, 300, 130, 189, 1, 300, ParkingWindow::homeStateOnEdge, 200)},
        {"above the available top", mainState(400, 10, 130, 189, 1, 100, ParkingWindow::homeStateOut, 200)},
        {"free, 1 pixel past the right", mainState(1151, 300, 130, 189, 1, 100, ParkingWindow::homeStateOut, 200)},
        {"parked 1 pixel off the right", mainState(1274, 300, 5, 189, 3, 300, ParkingWindow::homeStateParked, 130)},
        {"home value below the screen", mainState(400, 300, 130, 189, 1, 763, ParkingWindow::homeStateOut, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the first-run state that the window of the previous case saved, so each case
        // is read from its own stored state.
        store(c.state);
        auto made = make();
        expectFrame(made->window, 100, 60, 130, 189);
        expectHome(made->window, 1, 100, ParkingWindow::homeStateOut, 200);
        const auto saved = stored();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->left, 100);
        EXPECT_EQ(saved->windowMainHomeState, ParkingWindow::homeStateOut);
        // A first-run state sets no look either, so a single entry here could only come from
        // applying the refused state.
        EXPECT_TRUE(made->controls.looks.empty()) << "a refused state is not applied";
    }
}

TEST_F(WindowMainTest, AParkedStateComesBackAsTheStripAtHalfTransparency)
{
    // The strip is flush with the right edge: 1275 + 5 = 1280.
    store(mainState(1275, 300, 5, 189, 3, 300, ParkingWindow::homeStateParked, 130));
    auto made = make();

    expectFrame(made->window, 1275, 300, 5, 189);
    expectHome(made->window, 3, 300, ParkingWindow::homeStateParked, 130);
    EXPECT_EQ(made->controls.looks, std::vector<bool>{true});
    EXPECT_FLOAT_EQ(made->controls.opacity, 0.5f);
    EXPECT_FALSE(made->controls.sendingVisible);
    // All five dots must have been hidden explicitly. Without this check the loop below would also
    // pass on an empty map.
    EXPECT_EQ(made->controls.dots.size(), 5u);
    for (const auto& [index, shown] : made->controls.dots)
        EXPECT_FALSE(shown) << "dot " << index;
    EXPECT_TRUE(made->window.pulses.myPulseTimer.hiding);
    EXPECT_EQ(made->window.winStateLeft, 1275);
    EXPECT_EQ(made->window.winStateTop, 300);

    // The pointer resting on the strip brings the window out to full size.
    made->window.Event_MouseEnter();
    // The pointer has to rest on the strip for a while before anything starts, and settle would
    // return immediately if called before that.
    clock.advance(750);
    settle(made->window);
    // At full width the window still ends at the right edge, so its left is 1280 - 130 = 1150. The
    // 130 comes from the stored old size.
    expectFrame(made->window, 1150, 300, 130, 189);
    EXPECT_EQ(made->window.homeState, ParkingWindow::homeStateOnEdge);
    EXPECT_FLOAT_EQ(made->controls.opacity, 1.0f);
}

TEST_F(WindowMainTest, AFreeStateComesBackWhereItWasWithTheListShown)
{
    // The size of 150 by 250 differs from the fake frame's own 130 by 189, so the check below
    // shows that it was restored. Edge 2 and value 600 must survive as well, though the window
    // stands free.
    store(mainState(400, 300, 150, 250, 2, 600, ParkingWindow::homeStateOut, 189));
    auto made = make();

    expectFrame(made->window, 400, 300, 150, 250);
    expectHome(made->window, 2, 600, ParkingWindow::homeStateOut, 189);
    EXPECT_EQ(made->controls.looks, std::vector<bool>{false});
    EXPECT_FLOAT_EQ(made->controls.opacity, -1) << "the shown level is the setting's, replayed later";
}

// The window starts out at left 100, top 60.
TEST_F(WindowMainTest, AWindowClosedOnItsEdgeOrSlidingIsSavedParkedAndReopensAsTheStrip)
{
    // A plain function pointer is enough because the lambdas capture nothing and get the fixture
    // and the window as arguments. An ASSERT that fails inside one leaves only that lambda; the
    // loop body goes on.
    struct Case {
        const char* what;
        void (*bringAbout)(WindowMainTest& test, Made& made);
    };
    const Case cases[] = {
        {"on its edge at full size",
         [](WindowMainTest& test, Made& made) {
             // A left of exactly 0 is flush with the edge: when the move has ended the window
             // counts as on its edge but stays out. The other two cases drag it to -1, one pixel
             // past the edge, which makes it slide home by itself.
             made.frame.drag(0, 100);
             test.clock.advance(500);
             ASSERT_EQ(made.window.homeState, ParkingWindow::homeStateOnEdge);
         }},
        {"sliding home",
         [](WindowMainTest& test, Made& made) {
             made.frame.drag(-1, 100);
             // 500 ms end the move and 250 ms are the fade-out, whose end is reported one tick
             // later. That leaves the window at the start of a slide that takes about forty ticks.
             test.clock.advance(500 + 250 + 2);
             ASSERT_TRUE(made.window.parking().slideHome().sliding());
         }},
        {"sliding out",
         [](WindowMainTest& test, Made& made) {
             // Parks the window completely first, which the width of 5 confirms, and then catches
             // it two ticks into the way out.
             made.frame.drag(-1, 100);
             test.clock.advance(500);
             test.settle(made.window);
             ASSERT_EQ(made.frame.w, 5);
             made.window.HomePopOut();
             test.clock.advance(2);
             ASSERT_TRUE(made.window.parking().slideOut().sliding());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the second case would reopen the strip saved by the first instead of
        // starting out at left 100.
        std::filesystem::remove(statesFile());
        {
            // The block destroys the first window before the next one opens the same file.
            auto made = make();
            c.bringAbout(*this, *made);
            made->window.Event_Close();
            const auto saved = stored();
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->windowMainHomeState, ParkingWindow::homeStateParked);
            EXPECT_EQ(saved->windowMainHomeEdge, 1);
            // During a slide the frame is at full width and partly behind the left edge, so left 0
            // and width 5 cannot be copied from it. The close has to store the strip as it would
            // stand after the slide.
            EXPECT_EQ(saved->left, 0);
            EXPECT_EQ(saved->top, 100);
            EXPECT_EQ(saved->width, 5);
            EXPECT_EQ(saved->windowMainHomeOldSize, 130) << "the full width, for the next start";
        }
        auto again = make();
        expectFrame(again->window, 0, 100, 5, 189);
        EXPECT_EQ(again->controls.looks, std::vector<bool>{true});
        EXPECT_FLOAT_EQ(again->controls.opacity, 0.5f);
        again->window.HomePopOut();
        settle(again->window);
        // The full width comes back from the stored old size, as the reopened window was 5 wide
        // from the start.
        expectFrame(again->window, 0, 100, 130, 189);
    }
}

TEST_F(WindowMainTest, AWindowClosedOutIsSavedAsItStandsAndReopensThere)
{
    {
        auto made = make();
        made->frame.drag(500, 400);
        clock.advance(500);
        ASSERT_EQ(made->window.homeState, ParkingWindow::homeStateOut);
        made->window.Event_Close();
        // The clock stands still between this drag and the second close, so the new left reaches
        // the file without the timed handling at the end of a move.
        made->frame.drag(600, 400);
        made->window.Event_Close();
        const auto saved = stored();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->windowMainHomeState, ParkingWindow::homeStateOut);
        EXPECT_EQ(saved->left, 600) << "a move after the close is still recorded by the base";
    }
    auto again = make();
    expectFrame(again->window, 600, 400, 130, 189);
    EXPECT_EQ(again->window.homeState, ParkingWindow::homeStateOut);
}

TEST_F(WindowMainTest, TheCloseBoxAsksTheQuitRequestAndQuitsOnlyWhenItLetsTheApplicationGo)
{
    auto made = make();
    // Opening the window has already saved a first-run state, so the file exists and has a time to
    // compare with.
    const auto savedAt = std::filesystem::last_write_time(statesFile());

    made->keepRunning = true;
    EXPECT_TRUE(made->window.Event_CancelClose(false)) << "cancelled or put off: the window stays";
    EXPECT_EQ(made->quitRequests, 1);
    EXPECT_TRUE(application.quitCodes.empty());
    EXPECT_EQ(std::filesystem::last_write_time(statesFile()), savedAt) << "nothing saved";

    // The request here only counts and answers, so the quit with code 0 recorded below is made by
    // the window itself.
    made->keepRunning = false;
    EXPECT_FALSE(made->window.Event_CancelClose(false));
    EXPECT_EQ(made->quitRequests, 2);
    EXPECT_EQ(application.quitCodes, std::vector<int>{0});

    // The quitting application closes its windows without asking again.
    EXPECT_FALSE(made->window.Event_CancelClose(true));
    EXPECT_EQ(made->quitRequests, 2);
}

// The window's events are entries: what the code they reach raises is
// reported under the event's name, once, and the window goes on.
TEST_F(WindowMainTest, WhatAWindowEventRaisesReachesTheReporterUnderTheEventsName)
{
    auto made = make();
    WindowMain& window = made->window;
    // The two throwing functions are reached by different events: the quit request by the close
    // box, the release of the notification by both mouse events.
    window.quitRequest = []() -> bool { throw KeyNotFoundException("no quit road"); };
    window.releaseNotification = [] { throw NilObjectException("no icon"); };
    // The reports name the exception's type and the event; the text given to the exception does
    // not appear. An exception in the close event also makes it return false.
    const struct {
        const char* report;
        std::function<void()> event;
    } cases[] = {
        {"KeyNotFoundException in WindowMain:cancelClose:  ", [&] { EXPECT_FALSE(window.Event_CancelClose(false)); }},
        {"NilObjectException in WindowMain:mouseEnter:  ", [&] { window.Event_MouseEnter(); }},
        {"NilObjectException in WindowMain:mouseDown:  ", [&] { window.Event_MouseDown(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // Both records are emptied so that each event must produce exactly one message box and one
        // quit with code 1. The application only records the quit, which lets the loop continue.
        application.messageBoxes.clear();
        application.quitCodes.clear();
        c.event();
        EXPECT_EQ(application.messageBoxes, std::vector<std::string>{c.report});
        EXPECT_EQ(application.quitCodes, std::vector<int>{1});
    }
}

TEST_F(WindowMainTest, TheListStyleSetsFontAndSizeAsItsFlagsSayAndTheRowHeightFollowsTheSize)
{
    auto made = make();
    FakeListStyle& list = made->controls.list;

    auto style = std::make_shared<TextAttributes>("Helvetica", 20);
    style->bold = true;
    style->theColor = Color{0xFF, 0, 0};
    made->window.setUserListTextAttributes(style);
    EXPECT_EQ(list.style.font, std::optional<std::string>("Helvetica"));
    EXPECT_EQ(list.style.size, std::optional<std::int32_t>(20));
    EXPECT_EQ(list.style.bold, std::optional<bool>(true));
    EXPECT_FALSE(list.style.color) << "the colour is the list's painter's";
    // Measured from the new size: 20 + 4 = 24.
    EXPECT_EQ(made->window.userListRowHeight, 24);
    EXPECT_EQ(made->controls.redrawn.back(), 24);

    // A colour change re-applies the same style: the list redraws, the height stays.
    const std::size_t redraws = made->controls.redrawn.size();
    // Changed behind the window's back, so that bold being true again proves the kept style was
    // applied anew. Null stands for that kept style.
    list.style.bold = false;
    made->window.setUserListTextAttributes(nullptr);
    EXPECT_EQ(list.style.bold, std::optional<bool>(true));
    EXPECT_EQ(made->window.userListRowHeight, 24);
    EXPECT_EQ(made->controls.redrawn.size(), redraws + 1);

    // A style that leaves font and size alone keeps those the list has.
    auto leaving = std::make_shared<TextAttributes>("Courier", 9);
    // Neither Courier nor 9 may reach the list; a size of 9 would give rows of 13 instead of 24.
    // Bold has no such flag set here, so the new style's false does replace the true from before.
    leaving->fontFlags = TextAttributes::leave;
    leaving->sizeFlags = TextAttributes::leave;
    made->window.setUserListTextAttributes(leaving);
    EXPECT_EQ(list.style.font, std::optional<std::string>("Helvetica"));
    EXPECT_EQ(list.style.size, std::optional<std::int32_t>(20));
    EXPECT_EQ(list.style.bold, std::optional<bool>(false));
    EXPECT_EQ(made->window.userListRowHeight, 24);
}

TEST_F(WindowMainTest, WithoutAStyleYetTheListKeepsItsOwnAndItsHeightIsMeasured)
{
    auto made = make();
    made->window.setUserListTextAttributes(nullptr);
    EXPECT_EQ(made->controls.list.style.font, std::optional<std::string>("System"));
    // The list's own size of 12 gives 12 + 4 = 16, so the height is measured even when there is no
    // style to apply.
    EXPECT_EQ(made->window.userListRowHeight, 16);
}

TEST_F(WindowMainTest, ThePulseCountsByNameAndTheQuitRoadCanStopIt)
{
    auto made = make();
    // "Ann" and "ann" count as one person, as case is ignored, and with "Bob" that makes two.
    made->window.controlPulseTimer(true, true, "Ann");
    made->window.controlPulseTimer(true, true, "ann");
    made->window.controlPulseTimer(true, true, "Bob");
    EXPECT_EQ(made->window.pulsingPeople().size(), 2u);
    EXPECT_TRUE(made->controls.sendingVisible);
    clock.advance(500);
    const std::size_t redraws = made->controls.redrawn.size();
    EXPECT_GT(redraws, 0u) << "each colour step redraws the list";

    made->window.stopPulsing();
    // The same 500 ms that brought redraws before must bring none now.
    clock.advance(500);
    EXPECT_EQ(made->controls.redrawn.size(), redraws) << "switched off";
    EXPECT_EQ(made->window.pulsingPeople().size(), 2u) << "the quit road still knows what ran";
}

TEST_F(WindowMainTest, TheHomeColourPaintsTheStripAndTheTransparencyWaitsWhileParked)
{
    store(mainState(0, 300, 5, 189, 1, 300, ParkingWindow::homeStateParked, 130));
    auto made = make();

    made->window.setHomeColor(Color{0x12, 0x34, 0x56});
    EXPECT_EQ(made->controls.strip, (Color{0x12, 0x34, 0x56}));
    EXPECT_EQ(made->window.homeColor, (Color{0x12, 0x34, 0x56}));

    // A transparency of 20 percent means an opacity of 1 - 0.20 = 0.8, the level the fade-in
    // reaches after the pop-out. Until then the strip keeps its 0.5.
    made->window.transparencyPrefChanged(20);
    EXPECT_FLOAT_EQ(made->controls.opacity, 0.5f) << "parked: shown at the next pop-out";
    made->window.HomePopOut();
    settle(made->window);
    EXPECT_FLOAT_EQ(made->controls.opacity, 0.8f);
}

// The user drags the window while it slides home: the window system's reports
// of the drag come within the second in which it answers the slide's requests,
// and the slide collapses the window. Once the answers have had their second,
// the place where the user dropped it is a move of the user's: the window is
// free there, at full size, with its list.
TEST_F(WindowMainTest, AWindowDraggedWhileItSlidesHomeEndsFreeWhereItWasDropped)
{
    store(mainState(0, 300, 5, 189, 1, 300, ParkingWindow::homeStateParked, 130));
    // This test uses the real widget instead of the fakes, because it depends on how the widget
    // tells the window system's answers from a user's move. The owner is set before open, so that
    // events reach the window from then on.
    mainWindowWidget widget;
    testing::ListlessWindow window(widget, screens, 0, [] { return Color{}; });
    window.setHomeHideSpeed(30);
    widget.owner = &window;
    window.open(openStates());
    widget.show();
    window.HomePopOut();
    settle(window);
    // Lets the second for answers to the pop-out's own requests pass, so that the slide home
    // starts with none of them pending.
    clock.advance(2000);
    ASSERT_EQ(window.homeState, ParkingWindow::homeStateOnEdge);

    window.homeGoHome();
    settle(window);
    // Plays the window system by changing the widget directly. The frame last asked for therefore
    // remains the strip at the left edge until the widget accepts the new place as a user's move.
    widget.setGeometry(400, 300, 5, 189); // where the user dropped it
    EXPECT_EQ(widget.frameAsked(), QRect(0, 300, 5, 189)) << "within the answers' second";
    // 1001 ms take the clock just past the second for answers, and 500 ms more complete the move
    // that is then recognised.
    clock.advance(1001 + 500);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateOut);
    EXPECT_EQ(widget.frameAsked(), QRect(400, 300, 130, 189));
    EXPECT_FALSE(widget.menu_cnv().isHidden()) << "the list's look";
    // The window is destroyed before the widget, being declared after it. Clearing the owner keeps
    // events from the widget's own destruction from reaching a window that is gone.
    widget.owner = nullptr;
}

} // namespace
} // namespace velloq
