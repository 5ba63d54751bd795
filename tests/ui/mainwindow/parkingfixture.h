#pragma once
// A main window as parking sees it, on screens and a clock the test sets up:
// the window records its moves, looks and opacities, and passes its moves
// and fade reports to the parking, as the real window does. And the whole
// main window without its list of people.
#include "platform/clock.h"
#include "ui/mainwindow/edgeparking.h"
#include "ui/mainwindow/windowmain.h"

#include <gtest/gtest.h>

#include <vector>

namespace velloq::testing {

inline ScreenRect rect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    return ScreenRect{top, left, height, width};
}

// The main screen: 1280 x 800 with a 22-pixel menu bar and a 38-pixel dock,
// so windows may use left 0 to 1280 and top 22 to 762.
inline ScreenArea mainScreen()
{
    return {rect(0, 0, 1280, 800), rect(0, 22, 1280, 740)};
}

class FakeScreens : public ScreenLayout {
public:
    std::vector<ScreenArea> screens() const override { return all; }
    std::vector<ScreenArea> all{mainScreen()};
};

class FakeMainWindow : public StateWindow, public ParkingWindow, public transparentWindow {
public:
    std::int32_t left() const override { return l; }
    std::int32_t top() const override { return t; }
    std::int32_t width() const override { return w; }
    std::int32_t height() const override { return h; }
    std::int32_t minWidth() const override { return 3; }
    std::int32_t minHeight() const override { return 3; }
    bool visible() const override { return true; }
    void setLeft(std::int32_t left) override
    {
        l = left;
        lefts.push_back(left);
        moved();
    }
    void setTop(std::int32_t top) override
    {
        t = top;
        tops.push_back(top);
        moved();
    }
    void setWidth(std::int32_t width) override { w = width; }
    void setHeight(std::int32_t height) override { h = height; }
    void setVisible(bool) override {}

    void homeSetCanvas(bool parked) override { looks.push_back(parked); }
    void setTransparencyOpacity(float value) override { opacity = value; }
    void fadingDone(std::int32_t direction) override
    {
        fades.push_back(direction);
        if (parking)
            parking->fadingDone(direction);
    }

    // The user drags the window to a new place.
    void drag(std::int32_t left, std::int32_t top)
    {
        l = left;
        t = top;
        moved();
    }
    void place(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
    {
        l = left;
        t = top;
        w = width;
        h = height;
    }

    std::int32_t l = 100, t = 100, w = 130, h = 189;
    EdgeParking* parking = nullptr;
    std::vector<std::int32_t> lefts, tops;
    std::vector<bool> looks;
    std::vector<std::int32_t> fades;
    float opacity = -1; // untouched

private:
    void moved()
    {
        if (parking)
            parking->windowMoved();
    }
};

// The main window without the list of people, which the desktop window adds.
class ListlessWindow : public WindowMain {
public:
    using WindowMain::WindowMain;
    void show() override {}
    void setSortByLastName(bool) override {}
    void setOnLineUsersColor(Color) override {}
    void setOffLineUsersColor(Color) override {}
};

class ParkingTest : public ::testing::Test {
protected:
    ParkingTest()
    {
        window.parking = &parking;
        parking.setHomeHideSpeed(30);
        window.homeEdge = 1;
        window.homeValue = 100;
        window.homeState = ParkingWindow::homeStateOut;
        window.homeOldSize = 200;
    }

    // The window parked as a strip on the edge, at the hidden level.
    void parkAs(std::int32_t edge, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                std::int32_t oldSize)
    {
        window.place(left, top, width, height);
        window.homeEdge = edge;
        window.homeState = ParkingWindow::homeStateParked;
        window.homeOldSize = oldSize;
        fader.setActual(50);
    }
    // The window at full size against its edge, at the shown level.
    void onEdgeAs(std::int32_t edge, std::int32_t left, std::int32_t top)
    {
        window.place(left, top, 130, 189);
        window.homeEdge = edge;
        window.homeState = ParkingWindow::homeStateOnEdge;
        fader.setActual(0);
    }
    // Runs the clock until no slide and no fade is under way.
    void settle()
    {
        for (int i = 0; i < 100000 && (fader.fading() || parking.slideHome().sliding() || parking.slideOut().sliding());
             ++i)
            clock.advance(1);
    }

    ManualClock clock;
    ScopedClock installed{clock};
    FakeScreens screens;
    FakeMainWindow window;
    TransparencyFader fader{window, 0, 50, 0.2};
    EdgeParking parking{window, window, fader, screens};
};

} // namespace velloq::testing
