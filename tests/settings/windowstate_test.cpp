// Saved window states: their text form, and how a window restores, rejects
// and records its state in the window-state file. The windows here are fakes
// that report every change of their frame as the desktop does, and the
// screens are a made-up pair: the main screen with a 25-pixel menu bar, and a
// second screen to its left.
#include "foundation/serializable.h"
#include "platform/exceptions.h"
#include "settings/preferences.h"
#include "settings/settingsobjects.h"
#include "settings/windowstate.h"
#include "settings/windowstatealert.h"
#include "settings/windowstatemain.h"
#include "settings/windowstatewindow.h"
#include "support/recordingapplication.h"
#include "support/scratchfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace velloq {
namespace {

using testing::ScratchFolder;

// Exposes what the tests need of winStateWindow: opening with a states file, the current state and
// counts of the raised events. The frame is always given as top, left, height, width, the order of
// the saved payload.
class FakeWindow : public winStateWindow {
public:
    FakeWindow(std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width)
        : top_(top)
        , left_(left)
        , height_(height)
        , width_(width)
    {
    }

    // Called on the finished window and not from the constructor, where a virtual call such as
    // makeNewWindowState would not reach the override of a derived class.
    void open(std::shared_ptr<preferences> states, const std::string& key) { initWinStates(std::move(states), key); }

    std::int32_t left() const override { return left_; }
    std::int32_t top() const override { return top_; }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    std::int32_t minWidth() const override { return 100; }
    std::int32_t minHeight() const override { return 60; }
    bool visible() const override { return visible_; }
    // Every change is reported back, as the desktop reports it.
    void setLeft(std::int32_t left) override { left_ = left, Event_Moved(); }
    // As in the other setters, the new value is stored before the event is sent, so a handler that
    // reads the frame sees the change.
    void setTop(std::int32_t top) override { top_ = top, Event_Moved(); }
    void setWidth(std::int32_t width) override { width_ = width, Event_Resized(); }
    void setHeight(std::int32_t height) override { height_ = height, Event_Resized(); }
    void setVisible(bool visible) override { visible_ = visible; }

    windowStateRef state() const { return myState; }

    bool vetoMoves = false;
    int movesRaised = 0;
    int resizesRaised = 0;

protected:
    // A result of true vetoes the move, which is then not recorded. The count goes up either way.
    bool Moved() override
    {
        ++movesRaised;
        return vetoMoves;
    }
    void Resized() override { ++resizesRaised; }

private:
    std::int32_t top_, left_, height_, width_;
    bool visible_ = false;
};

class FakeTransparency : public TransparencyHandler {
public:
    void setActual(double value) override { percent = value; }
    double percent = 0;
};

// Has to be a ParkingWindow as well, because a VelloqWinState can be made from or applied to no
// other kind of window.
class FakeMainWindow : public FakeWindow, public ParkingWindow {
public:
    using FakeWindow::FakeWindow;

    void homeSetCanvas(bool parked) override { canvasParked = parked; }

    // Empty until homeSetCanvas is called, so a call with false can be told from no call.
    std::optional<bool> canvasParked;

protected:
    void makeNewWindowState() override { myState = std::make_shared<VelloqWinState>(*this); }
};

class FakeAlertWindow : public FakeWindow, public SharedPositionWindow {
public:
    using FakeWindow::FakeWindow;

protected:
    void makeNewWindowState() override { myState = std::make_shared<alertWinState>(*this); }
};

class WindowStates : public ::testing::Test {
protected:
    const myFactory settingsMaker;

    // Each call makes a new object on the same folder. What it returns comes from the saved file,
    // not from the memory of an earlier object.
    std::shared_ptr<preferences> openStates()
    {
        return std::make_shared<preferences>(std::make_shared<FolderItem>(scratch.path()), nullptr, "window states",
                                             "prefs", "Preferences");
    }
    std::filesystem::path statesFile() const { return scratch / "Preferences" / "window states"; }

    // Stores the state under the key as a file of its own, as an earlier run left it.
    void storeState(const std::string& key, const windowStateRef& state)
    {
        auto states = openStates();
        states->set_(key, state);
        states->save();
        markOld();
    }
    // Sets the file's time an hour back, so that a later write shows even if it follows at once.
    // The file must exist by then.
    void markOld()
    {
        std::filesystem::last_write_time(statesFile(),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        // Read back instead of reusing the computed time, since a file system may store times more
        // coarsely and the comparison in fileWritten() is exact.
        oldTime = std::filesystem::last_write_time(statesFile());
    }
    // Meaningful only after markOld(), which storeState() calls too.
    bool fileWritten() const { return std::filesystem::last_write_time(statesFile()) != oldTime; }

    windowStateRef storedState(const std::string& key) { return openStates()->get(key).objectAs<windowState>(); }

    static windowStateRef frame(std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width,
                                bool visible)
    {
        auto state = std::make_shared<windowState>();
        state->top = top, state->left = left, state->height = height, state->width = width;
        state->visible = visible;
        return state;
    }

    // Each screen is its full frame followed by its usable area, both as top, left, height, width.
    // The main screen's menu bar takes 25 of 800 pixels, so its usable area starts at 25 and is
    // 775 high.
    testing::RecordingApplication application{{
        {{0, 0, 800, 1280}, {25, 0, 775, 1280}},
        {{0, -1024, 768, 1024}, {0, -1024, 768, 1024}},
    }};
    ScratchFolder scratch;
    std::filesystem::file_time_type oldTime;
};

void expectFrame(const StateWindow& window, std::int32_t top, std::int32_t left, std::int32_t height,
                 std::int32_t width)
{
    EXPECT_EQ(window.top(), top);
    EXPECT_EQ(window.left(), left);
    EXPECT_EQ(window.height(), height);
    EXPECT_EQ(window.width(), width);
}

TEST_F(WindowStates, PayloadHoldsTopLeftHeightWidthVisibleInThatOrder)
{
    auto state = frame(100, 50, 189, 130, true);

    EXPECT_EQ(state->serialize(), "i100\r\ni50\r\ni189\r\ni130\r\nbt\r\n");
    // In the typed string the type name comes first, and each line end within the payload is
    // written as a backslash and an n. One real line end closes the whole.
    EXPECT_EQ(SerializableStuff::serializeToString(state), "owindowState.i100\\ni50\\ni189\\ni130\\nbt\\n\r\n");
}

TEST_F(WindowStates, EveryKindReadsBackFromItsTypedString)
{
    auto plain = frame(100, 50, 189, 130, true);
    auto main = std::make_shared<VelloqWinState>();
    main->top = -3, main->left = 7, main->height = 300, main->width = 120, main->visible = false;
    main->windowMainMbVisible = true;
    main->windowMainHomeEdge = 3, main->windowMainHomeValue = 410, main->windowMainHomeOldSize = 180;
    main->windowMainHomeState = ParkingWindow::homeStateOnEdge;
    auto alert = std::make_shared<alertWinState>();
    alert->top = 60, alert->left = 70, alert->height = 80, alert->width = 90, alert->visible = true;

    // The main window's own five fields come first (menu bar flag, edge, value, old size, home
    // state), then the five of the plain state. A negative top is written like any other number.
    EXPECT_EQ(main->serialize(), "bt\r\ni3\r\ni410\r\ni180\r\ni1\r\ni-3\r\ni7\r\ni300\r\ni120\r\nbf\r\n");

    for (const windowStateRef& original : {plain, windowStateRef(main), windowStateRef(alert)}) {
        std::string typed;
        ASSERT_TRUE(SerializableStuff::variantToTypedString(original, typed));
        Variant read;
        ASSERT_TRUE(SerializableStuff::typedStringToVariant(typed, read, nullptr, &settingsMaker));
        auto copy = read.objectAs<windowState>();
        ASSERT_TRUE(copy) << typed;
        // Comparing the type shows that the factory made the right class. The payload alone could
        // not, as a plain and an alert state might hold the same lines.
        EXPECT_EQ(copy->type(), original->type());
        EXPECT_EQ(copy->serialize(), original->serialize());
    }
}

TEST_F(WindowStates, PayloadThatCannotStandForAStateIsRefused)
{
    // A colour where the top belongs: the reader gets no state, so the
    // window will start from a fresh one.
    Variant read;
    ASSERT_TRUE(SerializableStuff::typedStringToVariant("owindowState.c1.2.3\\ni5\\n", read, nullptr, &settingsMaker));
    // The reader reports success although no object came of it, so a caller has to test the value
    // for nil.
    EXPECT_TRUE(read.isNil());
    EXPECT_TRUE(application.quitCodes.empty());

    // A short payload is no error: the lines that are missing leave their fields.
    windowState state;
    EXPECT_TRUE(state.unserialize("i10\r\ni20\r\n"));
    EXPECT_EQ(state.top, 10);
    EXPECT_EQ(state.left, 20);
    EXPECT_EQ(state.height, 0);
}

TEST_F(WindowStates, AStoredStateThatPassesIsAppliedAndNothingIsWritten)
{
    storeState("prefs", frame(100, 50, 189, 130, true));
    FakeWindow window(300, 300, 400, 400);

    // Opening applies the stored frame through the setters, and each setter reports back. The
    // state must not take these reports for the user's changes, or the file would be written
    // again.
    window.open(openStates(), "prefs");

    expectFrame(window, 100, 50, 189, 130);
    EXPECT_TRUE(window.visible());
    EXPECT_FALSE(fileWritten());
    EXPECT_EQ(window.movesRaised, 0) << "moves while the window is made are not raised";
    // Height and width are set one after the other, and each raises its own event.
    EXPECT_EQ(window.resizesRaised, 2) << "resizes are raised all the same";
    EXPECT_EQ(window.state()->top, 100);
}

TEST_F(WindowStates, ATopAboveTheMainScreensUsableAreaIsRejected)
{
    // On the second screen the point is fine, but only screen 0 is asked.
    storeState("prefs", frame(10, -500, 189, 130, false));
    FakeWindow window(300, 200, 400, 350);

    // The stored top of 10 lies above 25, where the main screen's usable area begins. The window
    // keeps the frame it was made with, and that frame replaces the stored one in the file at
    // once.
    window.open(openStates(), "prefs");

    expectFrame(window, 300, 200, 400, 350);
    EXPECT_TRUE(fileWritten());
    auto stored = storedState("prefs");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->top, 300);
    EXPECT_EQ(stored->left, 200);
}

TEST_F(WindowStates, ApplyingCorrectsTheStateItself)
{
    struct Case {
        const char* what;
        windowStateRef stored;
        std::int32_t top, left, height, width;
    };
    // A point exactly on the far corner, 800 and 1280, still counts as on the screen. A point on
    // no screen moves to the main screen's usable origin plus 27 down and 5 across, giving 52 and
    // 5. A size of 10 by 20 is raised to the window's minimum of 60 by 100.
    const Case cases[] = {
        {"on the second screen", frame(100, -500, 189, 130, false), 100, -500, 189, 130},
        {"right on the main screen's far corner", frame(800, 1280, 189, 130, false), 800, 1280, 189, 130},
        {"on no screen", frame(900, 5000, 189, 130, false), 25 + 27, 0 + 5, 189, 130},
        {"below the minimum size", frame(100, 50, 10, 20, false), 100, 50, 60, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow window(300, 300, 400, 400);

        // Applied directly, without the check made on opening. Corrections go into the state as
        // well as the window, so the two agree afterwards.
        c.stored->setWindowState(window, false, false);

        expectFrame(window, c.top, c.left, c.height, c.width);
        EXPECT_EQ(c.stored->top, c.top);
        EXPECT_EQ(c.stored->left, c.left);
        EXPECT_EQ(c.stored->height, c.height);
        EXPECT_EQ(c.stored->width, c.width);
    }
}

TEST_F(WindowStates, VisibilityIsRestoredUnlessIgnored)
{
    FakeWindow window(300, 300, 400, 400);
    frame(100, 50, 189, 130, true)->setWindowState(window, false, false);
    EXPECT_TRUE(window.visible());
    // The last argument tells the state to leave visibility alone, so the hidden state does not
    // hide the window.
    frame(100, 50, 189, 130, false)->setWindowState(window, false, true);
    EXPECT_TRUE(window.visible());
    frame(100, 50, 189, 130, false)->setWindowState(window, false, false);
    EXPECT_FALSE(window.visible());
}

TEST_F(WindowStates, IgnoreSizeIsHonouredByThePlainStateOnly)
{
    storeState("prefs", frame(100, 50, 189, 130, false));
    FakeWindow plain(300, 300, 400, 400);
    // Must be set before open(), which is where the stored frame is applied. Position is still
    // restored and the size stays at 400 by 400.
    plain.ignoreSize = true;
    plain.open(openStates(), "prefs");
    expectFrame(plain, 100, 50, 400, 400);

    auto alertState = std::make_shared<alertWinState>();
    alertState->top = 100, alertState->left = 50, alertState->height = 189, alertState->width = 130;
    storeState("passwordAlerts", alertState);
    FakeAlertWindow alert(300, 300, 400, 400);
    alert.ignoreSize = true;
    alert.setVisible(true);
    alert.open(openStates(), "passwordAlerts");
    // Unlike the plain state above, the alert state restores 189 by 130 although ignoreSize is
    // set.
    expectFrame(alert, 100, 50, 189, 130);
    EXPECT_TRUE(alert.visible()) << "an alert state never restores visibility";
}

TEST_F(WindowStates, MovesAreRecordedUnlessVetoedAndResizesAlways)
{
    FakeWindow window(300, 200, 400, 350);
    auto states = openStates();
    window.open(states, "prefs");
    // Opening without a stored state writes a fresh one, so the file is aged only after that.
    markOld();

    window.vetoMoves = true;
    window.setTop(120);
    EXPECT_FALSE(fileWritten());
    // The window itself is at 120 now; the veto only keeps that out of the state.
    EXPECT_EQ(window.state()->top, 300);

    window.vetoMoves = false;
    window.setVisible(true);
    // Recording a move reads both coordinates from the window. The earlier, vetoed top of 120
    // therefore enters the state together with the new left.
    window.setLeft(90);
    EXPECT_TRUE(fileWritten());
    EXPECT_EQ(window.state()->top, 120);
    EXPECT_EQ(window.state()->left, 90);
    EXPECT_FALSE(window.state()->visible) << "a move records top and left only";

    // A resize records the whole frame and the visibility, so the window shown earlier is now
    // stored as visible.
    window.setWidth(500);
    auto stored = storedState("prefs");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, 500);
    EXPECT_TRUE(stored->visible);
    EXPECT_EQ(stored->left, 90);
}

TEST_F(WindowStates, AnAlertWindowRecordsOnlyWhileItOwnsTheSharedPosition)
{
    FakeAlertWindow alert(300, 200, 400, 350);
    // Set before opening, so that the fresh state takes the window's frame; the width of 350
    // expected further down comes from here.
    alert.useMyPositionForWindowState = true;
    alert.open(openStates(), "passwordAlerts");
    ASSERT_EQ(alert.state()->type(), "alertWinState");

    alert.useMyPositionForWindowState = false;
    markOld();
    alert.setWidth(500);
    EXPECT_TRUE(fileWritten()) << "the file is saved whether anything was recorded or not";
    EXPECT_EQ(storedState("passwordAlerts")->width, 350);

    alert.useMyPositionForWindowState = true;
    // With the position owned again, the next resize records the window's current width of 520.
    // The 500 in between never reached the file.
    alert.setWidth(520);
    EXPECT_EQ(storedState("passwordAlerts")->width, 520);
}

TEST_F(WindowStates, AStoredValueThatIsNoWindowStateIsReplaced)
{
    {
        auto states = openStates();
        // A plain number under the window's key is no state object, so opening treats it like a
        // missing one and stores the window's own frame.
        states->set_("prefs", std::int32_t(5));
        states->save();
    }
    FakeWindow window(300, 200, 400, 350);

    window.open(openStates(), "prefs");

    expectFrame(window, 300, 200, 400, 350);
    auto stored = storedState("prefs");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->top, 300);
    EXPECT_TRUE(application.quitCodes.empty());
}

class MainWindowStates : public WindowStates {
protected:
    // The fields hold different numbers where it matters, such as 120 for the width, 140 for the
    // home value and 180 for the old size, so that fields restored into the wrong place show up.
    std::shared_ptr<VelloqWinState> mainState(std::int32_t homeState)
    {
        auto state = std::make_shared<VelloqWinState>();
        state->top = 100, state->left = 0, state->height = 300, state->width = 120;
        state->windowMainHomeEdge = 1, state->windowMainHomeValue = 140, state->windowMainHomeOldSize = 180;
        state->windowMainHomeState = homeState;
        state->windowMainMbVisible = true;
        return state;
    }

    FakeMainWindow window{300, 200, 400, 350};
    std::shared_ptr<FakeTransparency> transparency = std::make_shared<FakeTransparency>();
};

TEST_F(MainWindowStates, AParkedWindowStartsAsItsStripHalfTransparent)
{
    // The handler has to be in place before open(), because the parked look is applied while the
    // state is restored.
    window.myTransparencyHandler = transparency;
    storeState("main", mainState(ParkingWindow::homeStateParked));

    window.open(openStates(), "main");

    expectFrame(window, 100, 0, 300, 120);
    // The restored position is also copied into the window's own fields, beside the parking
    // fields.
    EXPECT_EQ(window.winStateTop, 100);
    EXPECT_EQ(window.winStateLeft, 0);
    EXPECT_EQ(window.homeEdge, 1);
    EXPECT_EQ(window.homeValue, 140);
    EXPECT_EQ(window.homeOldSize, 180);
    EXPECT_EQ(window.homeState, ParkingWindow::homeStateParked);
    EXPECT_EQ(window.canvasParked, true);
    EXPECT_EQ(transparency->percent, 50);
    EXPECT_FALSE(window.mbVisible) << "restoring never hands mbVisible back";
    EXPECT_FALSE(fileWritten()) << "the moves and resizes of restoring are not recorded";
}

TEST_F(MainWindowStates, AWindowOutOfItsEdgeKeepsItsNormalForm)
{
    storeState("main", mainState(ParkingWindow::homeStateOut));

    window.open(openStates(), "main");

    // Equal to false and not merely empty, so the canvas was told explicitly that the window is
    // not parked.
    EXPECT_EQ(window.canvasParked, false);
    EXPECT_EQ(transparency->percent, 0);
}

TEST_F(MainWindowStates, RecordingTakesTheParkingFieldsAndTheyOutliveAReload)
{
    window.open(openStates(), "main");
    // Changing these fields raises no event. They reach the file with the next recorded change,
    // here the new height below.
    window.homeEdge = 3, window.homeValue = 222, window.homeState = ParkingWindow::homeStateOnEdge;
    window.homeOldSize = 150, window.mbVisible = true;

    window.setHeight(410);

    // The cast succeeds only if the file kept the type name and the factory made the main window's
    // class from it.
    auto stored = std::dynamic_pointer_cast<VelloqWinState>(storedState("main"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->height, 410);
    EXPECT_EQ(stored->windowMainHomeEdge, 3);
    EXPECT_EQ(stored->windowMainHomeValue, 222);
    EXPECT_EQ(stored->windowMainHomeState, ParkingWindow::homeStateOnEdge);
    EXPECT_EQ(stored->windowMainHomeOldSize, 150);
    EXPECT_TRUE(stored->windowMainMbVisible);
}

TEST_F(MainWindowStates, AMainWindowStateRefusesAnyOtherWindow)
{
    FakeWindow other(300, 200, 400, 350);
    // FakeWindow is no ParkingWindow, so neither making a state from it nor applying one to it is
    // possible. Both throw instead of working with the plain fields alone.
    EXPECT_THROW(VelloqWinState{other}, IllegalCastException);
    EXPECT_THROW(mainState(ParkingWindow::homeStateOut)->setWindowState(other, false, false), IllegalCastException);
}

} // namespace
} // namespace velloq
