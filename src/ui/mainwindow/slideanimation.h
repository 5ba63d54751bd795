#pragma once
// The main window's two slides between its parking strip and its screen
// edge. The slide home fades the window out, slides it into its edge until
// only 5 + slideFactor pixels are left on the screen and collapses it to the
// 5-pixel strip; the slide out gives the window its full size behind the
// edge, slides it out until it touches the edge from inside and fades it in.
// Both step on a repeating 1 ms timer by slideFactor pixels per millisecond
// times the time since the previous tick (the first step is exactly
// slideFactor), stop slideFactor short of the end and land there, collapsing
// for the slide home, on the following tick.
//
// A window that somebody else moves between two ticks is given up where it
// stands: it keeps its place and size, fades back in, and the parking is
// told. The slides decide nothing about the parking state; the parking
// (edgeparking.h), which holds them, does, and hears what they report
// through the face below.
#include "platform/clock.h"
#include "settings/windowstate.h"
#include "settings/windowstatemain.h"
#include "ui/controls/windowfading.h"

#include <cstdint>
#include <optional>

namespace velloq {

// What a slide reports to the parking that holds it.
class SlideReports {
public:
    // The user moved the window during a slide or while its fade-out ran;
    // the slide is given up and the window fades in where it stands.
    virtual void slideGivenUp() = 0;
    // The fade-in after a pop-out has ended.
    virtual void popOutShown() = 0;
    // The list is shown again and wants one redraw while it slides out.
    virtual void redrawList() = 0;

protected:
    ~SlideReports() = default;
};

// The state both slides keep: the window and where they last left it.
class Slide {
public:
    Slide(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader, SlideReports& reports);
    virtual ~Slide() = default;
    Slide(const Slide&) = delete;
    Slide& operator=(const Slide&) = delete;

    // Off at once; a fade already begun goes on.
    void stop();
    // True while the window stands within 1 pixel, each way, of where this
    // slide last put it; also long after the slide has ended.
    bool movedByMe() const;
    // A slide has been asked for and has not ended (for the slide out: its
    // closing fade-in has not been reported yet).
    bool active() const { return isActive; }
    bool sliding() const { return timer.mode() != Timer::Off; }

protected:
    void recordPosition();
    bool standsWhereLeft() const;
    // Milliseconds since the previous tick, 1 on the first.
    double takeTimeFactor();
    void startTicking();
    // The coordinate distance pixels further on, clamped to the target.
    std::int32_t towards(std::int32_t from, double distance, bool growing) const;
    // The direction is an edge a window parks on: left, bottom or right.
    bool parksOnAnEdge() const;
    // The slide moves the window's top (toward the bottom edge) or its left
    // (toward a side edge).
    bool alongTopAxis() const;
    void placeAlong(std::int32_t position);
    // Moves the window distance pixels on toward targetPosition, rightwards
    // or downwards when growing; false, moving nothing, once it stands at the
    // target or beyond.
    bool stepOn(double distance, bool growing);

    StateWindow& window;
    ParkingWindow& home;
    TransparencyFader& fader;
    SlideReports& parking;
    Timer timer;
    double slideFactor = 0;
    std::int32_t targetPosition = 0;
    std::int32_t finalPosition = 0;
    std::int32_t direction = 0;
    std::int32_t myTop = 0;
    std::int32_t myLeft = 0;
    bool isActive = false;
    std::optional<std::int64_t> lastMilliseconds;
};

class slideToHomeTimer : public Slide {
public:
    slideToHomeTimer(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
                     SlideReports& reports);

    // Records where the window stands and fades it out; the slide begins when
    // the fade-out is reported (fadingDone). availableLeft is where a strip on
    // the left edge ends up.
    void start(std::int32_t finalPosition, double slideFactor, std::int32_t direction, std::int32_t availableLeft);
    // The window's fade-out has ended: slide, unless it was moved meanwhile.
    void fadingDone();

private:
    void tick();
    void finishUp();

    std::int32_t availableLeft = 0;
    bool flag = false; // left edge: collapsed, placed on the next tick
};

class slideToEdgeTimer : public Slide {
public:
    slideToEdgeTimer(StateWindow& parkedWindow, ParkingWindow& homeWindow, TransparencyFader& windowFader,
                     SlideReports& reports);

    // Shows the list look, gives the window its full size behind the edge
    // and starts sliding at once. popping: the window comes out for a while
    // only. availableLeft is the left of the screen the strip stands on.
    void start(std::int32_t finalPosition, double slideFactor, std::int32_t direction, bool popping,
               std::int32_t availableLeft);
    // The window's fade-in has ended.
    void fadingDone();

private:
    void tick();
    void finishUp();

    bool popping = false;
    int flag = 0; // ticks seen since start, up to 2
};

} // namespace velloq
